/*
 * Runs a single loop that alternates between draining fragments from a UDP socket and sending the
 * next screenshot request. Each accepted datagram goes to the assembler, which keeps its state
 * between calls until a picture is whole. The socket is created, used and deleted inside run(), so
 * it stays on the worker thread.
 */
#include "preview/ImageLoader.h"

#include "kits/logger.h"
#include "platform/clock.h"

#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

ImageLoader::ImageLoader(QString receiverIp, quint16 port) : m_receiverIp(std::move(receiverIp)), m_port(port)
{
    setObjectName(QStringLiteral("ImageLoader"));
}

ImageLoader::~ImageLoader() = default;

void ImageLoader::sendScreenCapRequest(QUdpSocket *socket)
{
    // Send errors are not checked: the next request follows in 200 ms.
    socket->write(screencap::requestDatagram());
    socket->flush();
}

// Runs on the worker thread, so imageLoadSuccess is emitted there too; a window has to receive it
// through a queued connection.
void ImageLoader::onScreenCapDatagram(const QByteArray &datagram)
{
    QByteArray picture;
    if (m_assembler.feed(datagram, &picture))
        emit imageLoadSuccess(picture);
}

void ImageLoader::run()
{
    const QHostAddress receiver(m_receiverIp);
    if (receiver.isNull()) {
        LOG_WARN() << "ImageLoader: no receiver address to ask for screenshots";
        // Without a usable address the worker idles until it is stopped, instead of ending early
        // by itself.
        while (isWorking())
            QThread::msleep(20);
        return;
    }
    auto *socket = new QUdpSocket;
    const auto open = [&] {
        // Connected, so that the system hands us only what the receiver's port sends.
        socket->connectToHost(receiver, m_port, QIODevice::ReadWrite);
        socket->waitForConnected(1000);
        socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // Fragments that come during a pause wait here.
        socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    };
    open();

    bool requested = false;
    quint32 lastRequest = 0;
    QByteArray datagram;
    while (isWorking()) {
        bool busy = false;
        while (isWorking() && socket->hasPendingDatagrams()) {
            const qint64 size = socket->pendingDatagramSize();
            // Leaves only the draining loop; the outer loop goes on and may still send a request.
            if (size < 0)
                break;
            datagram.resize(int(size));
            QHostAddress from;
            quint16 fromPort = 0;
            const qint64 got = socket->readDatagram(datagram.data(), size, &from, &fromPort);
            if (got < 0)
                break;
            datagram.truncate(int(got));
            // A second guard besides the connected socket.
            if (fromPort == m_port && from.isEqual(receiver, QHostAddress::ConvertV4MappedToIPv4))
                onScreenCapDatagram(datagram);
            busy = true;
            // At 5 ms a datagram, this loop reads at most about 200 datagrams a second.
            QThread::msleep(kPauseMs);
        }
        // A stop that arrived while draining must not cause one more request.
        if (!isWorking())
            break;
        const quint32 now = platform::tickCount();
        // The unsigned difference survives a wrap of the tick counter: from 0xFFFFFFF0 to
        // 0x000000B8 it gives 16 + 184 = 200, so a request is due. The requested flag lets the
        // first one go out at once, whatever the counter holds.
        if (!requested || quint32(now - lastRequest) >= quint32(kRequestIntervalMs)) {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                // A refused request (nobody on the port yet) may cost the connection.
                socket->abort();
                open();
            }
            sendScreenCapRequest(socket);
            requested = true;
            lastRequest = now;
            // Skips the pause below, so the socket is looked at again straight after a request.
            busy = true;
        }
        if (!busy)
            QThread::msleep(kPauseMs);
    }
    delete socket;
}
