/*
 * Plays the server end of an RTSP-style heart-beat: it gathers bytes per connection, cuts out
 * whole requests, records them and answers each from a queue, then from a default. Requests are
 * handled on the sockets' thread, while m_scriptMutex guards the answers that the test's thread
 * sets.
 */
#include "tests/support/fake_heartbeat.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace fake {

HeartbeatSide::HeartbeatSide(FakeReceiver *rx, quint16 port) : m_rx(rx)
{
    // Until a test sets something else, requests get an empty 200 answer.
    m_default = okReply(QByteArray());
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress(rx->address()), port))
        qFatal("fake heartbeat: cannot listen on %s:%u", qPrintable(rx->address()), unsigned(port));
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &HeartbeatSide::onNewConnection);
}

HeartbeatSide::~HeartbeatSide() = default;

QByteArray HeartbeatSide::okReply(const QByteArray &body)
{
    return "RTSP/1.0 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

void HeartbeatSide::queueReply(const Reply &reply)
{
    QMutexLocker lock(&m_scriptMutex);
    m_queue.append(reply);
}

void HeartbeatSide::setDefaultReply(const QByteArray &bytes)
{
    QMutexLocker lock(&m_scriptMutex);
    m_default = bytes;
}

void HeartbeatSide::onNewConnection()
{
    acceptClients(
        m_server, this, m_rx, events, [this](QTcpSocket *s) { m_clients.append(s); },
        [this](QTcpSocket *s) { onReadyRead(s); },
        [this](QTcpSocket *s) {
            m_clients.removeAll(s);
            m_buffers.remove(s);
        });
}

void HeartbeatSide::onReadyRead(QTcpSocket *s)
{
    QByteArray &buf = m_buffers[s];
    buf.append(s->readAll());
    for (;;) {
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Without a Content-Length line the request ends at its empty line.
        int length = 0;
        for (const QByteArray &line : buf.left(end).split('\n')) {
            // The name with its colon is 15 characters long; trimming also removes the CR left by
            // the split.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        // A head of 40 bytes with length 5 needs 40 + 4 + 5 = 49 bytes in the buffer; with fewer,
        // the request waits.
        const int total = end + 4 + length;
        if (buf.size() < total)
            return;
        requests.add({QStringLiteral("request"), buf.left(total), s->peerAddress().toString(), s->peerPort(),
                      m_rx->elapsedMs()});
        buf.remove(0, total);
        answer(s);
        // Once the connection has ended its buffer is erased and buf may no longer be used.
        if (!m_buffers.contains(s))
            return; // closed while answering
    }
}

void HeartbeatSide::answer(QTcpSocket *s)
{
    Reply reply;
    {
        QMutexLocker lock(&m_scriptMutex);
        // The default goes out as a single piece without delay.
        reply = m_queue.isEmpty() ? Reply{{m_default}, 0} : m_queue.takeFirst();
    }
    writePieces(this, s, reply.pieces, reply.delayMs);
}

void HeartbeatSide::closeClients()
{
    m_rx->runOnThread([this] { disconnectAll(m_clients); });
}

} // namespace fake
