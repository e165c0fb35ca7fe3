/*
 * Listens on the receiver's address, keeps the newest connection as the client and sends it the
 * bytes a test passes. The static builders make 8-byte events for that, but send takes bytes of
 * any length and does not check them, so a test can also send part of an event. Connects and
 * disconnects are recorded in events.
 */
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/hangbound.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

namespace fake {

ReverseControl::ReverseControl(FakeReceiver *rx, quint16 port) : m_rx(rx), m_server(new QTcpServer(this))
{
    m_listening = m_server->listen(QHostAddress(rx->address()), port);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            s->setParent(this);
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // Only the newest connection is kept; deleting null is harmless for the first one.
            delete m_client;
            m_client = s;
            events.add({QStringLiteral("connected"), {}, s->peerAddress().toString(), s->peerPort(), m_rx->elapsedMs()});
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                events.add({QStringLiteral("disconnected"), {}, QString(), 0, m_rx->elapsedMs()});
                if (m_client == s)
                    m_client = nullptr;
                s->deleteLater();
            });
            // Input from the PC is read and dropped, so it does not pile up in the socket.
            connect(s, &QTcpSocket::readyRead, s, [s] { s->readAll(); });
        }
    });
}

bool ReverseControl::waitForClient(int timeoutMs)
{
    return events.waitFor(
        [](const QList<Record> &r) {
            for (const Record &x : r)
                if (x.what == QLatin1String("connected"))
                    return true;
            return false;
        },
        timeoutMs);
}

bool ReverseControl::send(const QByteArray &bytes)
{
    // Stays false when there is no client; the lambda sets it by reference, which relies on
    // runOnThread returning only after the lambda has run.
    bool ok = false;
    m_rx->runOnThread([&] {
        if (!m_client)
            return;
        ok = m_client->write(bytes) == bytes.size() && m_client->waitForBytesWritten(hang::kBoundMs);
    });
    return ok;
}

void ReverseControl::closeClient()
{
    m_rx->runOnThread([&] {
        if (m_client)
            m_client->disconnectFromHost();
    });
}

QByteArray ReverseControl::event(quint8 type, quint8 action, quint16 f1, quint16 f2, quint16 f3, bool littleEndian)
{
    QByteArray e(8, 0);
    auto *p = reinterpret_cast<uchar *>(e.data());
    p[0] = type;
    p[1] = action;
    // The byte order affects only the three 16-bit fields. With type 1, action 2 and fields
    // 0x0102, 3, 4 the bytes are 01 02 02 01 03 00 04 00 here and 01 02 01 02 00 03 00 04 below.
    if (littleEndian) {
        qToLittleEndian(f1, p + 2);
        qToLittleEndian(f2, p + 4);
        qToLittleEndian(f3, p + 6);
    } else {
        qToBigEndian(f1, p + 2);
        qToBigEndian(f2, p + 4);
        qToBigEndian(f3, p + 6);
    }
    return e;
}

QByteArray ReverseControl::keyEvent(quint8 type, bool down, quint32 value)
{
    // Bytes 2 and 3 stay zero and the value fills bytes 4 to 7, big-endian: type 5, down, value
    // 0x41 gives 05 01 00 00 00 00 00 41.
    QByteArray e(8, 0);
    auto *p = reinterpret_cast<uchar *>(e.data());
    p[0] = type;
    p[1] = down ? 1 : 0;
    qToBigEndian(value, p + 4);
    return e;
}

} // namespace fake
