/*
 * Takes in a framed video stream and keeps it for tests to examine. Received bytes gather in one
 * buffer, from which whole packets are cut, stamped with their arrival, decoded if wanted and
 * stored together with their pictures. A single connection is current at a time, as a newer one
 * replaces it. The stored lists are guarded by a mutex, and a wait condition wakes tests that wait
 * for packets.
 */
#include "tests/support/fake_videosink.h"

#include "tests/support/h264_tools.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <ctime>

namespace fake {

namespace {
// The cast wraps after 2^32 ms, about 49.7 days of uptime, so take differences in unsigned 32-bit
// arithmetic.
quint32 bootTickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<quint32>(quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000);
}
} // namespace

FakeVideoSink::FakeVideoSink(FakeReceiver *rx, quint16 port) : m_rx(rx), m_decoder(new H264Decoder)
{
    m_server = new QTcpServer(this);
    m_listening = m_server->listen(QHostAddress(rx->address()), port);
    connect(m_server, &QTcpServer::newConnection, this, &FakeVideoSink::onNewConnection);
}

FakeVideoSink::~FakeVideoSink() = default;

bool FakeVideoSink::isListening() const { return m_listening; }

int FakeVideoSink::connections() const
{
    QMutexLocker lock(&m_mutex);
    return m_connections;
}

QList<VideoPacket> FakeVideoSink::packets() const
{
    QMutexLocker lock(&m_mutex);
    return m_packets;
}

QList<QImage> FakeVideoSink::pictures() const
{
    QMutexLocker lock(&m_mutex);
    return m_pictures;
}

int FakeVideoSink::decodeErrors() const
{
    QMutexLocker lock(&m_mutex);
    return m_decoder->errors();
}

void FakeVideoSink::clear()
{
    // Both lists go together, because a packet's picture is an index into the other one.
    QMutexLocker lock(&m_mutex);
    m_packets.clear();
    m_pictures.clear();
}

bool FakeVideoSink::waitFor(const std::function<bool(const QList<VideoPacket> &)> &pred,
                            int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // pred runs with the mutex held, so it must not call packets(), pictures() or other methods
    // that lock it. It is tested before the deadline, so a condition already met succeeds even
    // with a timeout of 0.
    while (!pred(m_packets)) {
        if (deadline.hasExpired())
            return false;
        m_changed.wait(&m_mutex, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
    }
    return true;
}

void FakeVideoSink::setDecoding(bool on)
{
    m_rx->runOnThread([this, on] { m_decoding = on; });
}

void FakeVideoSink::dropConnection()
{
    m_rx->runOnThread([this] {
        if (m_socket)
            m_socket->abort();
    });
}

void FakeVideoSink::onNewConnection()
{
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        if (m_socket) {
            // Cuts the old socket's signals first, so that its late data cannot get into the
            // buffer the new connection starts with.
            m_socket->disconnect(this);
            m_socket->deleteLater();
        }
        m_socket = s;
        m_buffer.clear();
        {
            QMutexLocker lock(&m_mutex);
            ++m_connections;
        }
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        m_changed.wakeAll();
    }
}

void FakeVideoSink::onReadyRead(QTcpSocket *s)
{
    m_buffer.append(s->readAll());
    // A message is whole only once its header and all of its payload are in.
    while (m_buffer.size() >= 128) {
        const auto *h = reinterpret_cast<const unsigned char *>(m_buffer.constData());
        VideoPacket p;
        p.length = quint32(h[0]) | quint32(h[1]) << 8 | quint32(h[2]) << 16 | quint32(h[3]) << 24;
        if (p.length > kMaxPayload) {
            // The next header could not be found after a refused length, so the connection and the
            // buffered bytes are given up.
            s->abort();
            m_buffer.clear();
            return;
        }
        if (quint32(m_buffer.size()) < 128 + p.length)
            return;
        p.type = quint16(h[4] | (h[5] << 8));
        for (int i = 0; i < 8; ++i)
            p.timestamp |= quint64(h[8 + i]) << (8 * i);
        p.header = m_buffer.left(128);
        p.payload = m_buffer.mid(128, int(p.length));
        p.atMs = m_rx->elapsedMs();
        p.arrivalTick = bootTickMs();
        m_buffer.remove(0, 128 + int(p.length));

        QList<QImage> got;
        if (m_decoding && (p.type == 0x100 || p.type == 0x101)) {
            m_decoder->decode(p.payload);
            got = m_decoder->takePictures();
        }
        QMutexLocker lock(&m_mutex);
        if (!got.isEmpty()) {
            // Points at the first new picture if the packet gave several: with 3 stored and 2 new
            // ones it is 3, and the list grows to 5.
            p.picture = m_pictures.size();
            m_pictures.append(got);
        }
        m_packets.append(p);
        m_changed.wakeAll();
    }
}

} // namespace fake
