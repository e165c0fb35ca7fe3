/*
 * Plays the server end of a JSON session in which each message is one line of text over TCP.
 * Incoming bytes gather in a buffer per client, and every complete line is recorded and, for two
 * keys, answered. Public calls that touch sockets or client lists hand their work to the fake
 * receiver's thread, while the reading and flooding flags are atomics set directly. Tests can also
 * split output into timed pieces, flood clients, or stop reading so that the client's sends back
 * up.
 */
#include "tests/support/fake_jsonsession.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <sys/ioctl.h>
#include <sys/socket.h>

namespace fake {

JsonSessionSide::JsonSessionSide(FakeReceiver *rx, quint16 port) : m_rx(rx)
{
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress(rx->address()), port))
        qFatal("fake json session: cannot listen on %s:%u", qPrintable(rx->address()), unsigned(port));
    // With port 0 the system picks a free port, so the real one is read back after listening.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &JsonSessionSide::onNewConnection);
}

JsonSessionSide::~JsonSessionSide() = default;

void JsonSessionSide::onNewConnection()
{
    acceptClients(
        m_server, this, m_rx, events, [this](QTcpSocket *s) { m_clients.append(s); },
        [this](QTcpSocket *s) { onReadyRead(s); },
        [this](QTcpSocket *s) {
            // An unfinished line goes with its buffer and is never recorded.
            m_clients.removeAll(s);
            m_buffers.remove(s);
        });
}

void JsonSessionSide::onReadyRead(QTcpSocket *s)
{
    if (!m_reading.load())
        return;
    QByteArray &buf = m_buffers[s];
    buf.append(s->readAll());
    int nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
        // The record keeps its newline. After "{}\n{" arrives, "{}\n" is recorded and "{" waits
        // for more bytes.
        const QByteArray line = buf.left(nl + 1);
        buf.remove(0, nl + 1);
        lines.add({QStringLiteral("line"), line, s->peerAddress().toString(), s->peerPort(), m_rx->elapsedMs()});
        // A line that is not a JSON object parses to an empty object: recorded, but unanswered.
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(QLatin1String("reportClientInfo")) && m_replyClientInfo) {
            s->write("{\"replyClientInfo\":\"N\"}\n");
            if (!m_followUp.isEmpty())
                s->write(m_followUp);
        }
        if (o.contains(QLatin1String("heartbeat")) && m_replyHeartbeat)
            s->write("{\"replyHeartbeat\":\"N\"}\n");
        // buf refers into m_buffers, so it dangles once the disconnect handler has removed the
        // entry.
        if (!m_buffers.contains(s))
            return; // closed while answering
    }
}

void JsonSessionSide::setClientInfoFollowUp(const QByteArray &lines)
{
    m_rx->runOnThread([this, lines] { m_followUp = lines; });
}

void JsonSessionSide::sendRaw(const QList<QByteArray> &pieces, int delayMs)
{
    m_rx->runOnThread([this, pieces, delayMs] {
        for (int i = 0; i < pieces.size(); ++i) {
            const QByteArray piece = pieces.at(i);
            auto write = [this, piece] {
                for (QTcpSocket *s : qAsConst(m_clients)) {
                    s->write(piece);
                    s->flush();
                }
            };
            // Delays count from one moment: with delayMs 20, three pieces go out at 0, 20 and 40
            // ms, each to the clients connected by then.
            if (i == 0 || delayMs <= 0)
                write();
            else
                QTimer::singleShot(i * delayMs, this, write);
        }
    });
}

void JsonSessionSide::flood(const QByteArray &line, int durationMs)
{
    m_flooding.store(true);
    m_rx->runOnThread([this, line, durationMs] {
        // A 100-byte line is repeated 655 times (65500 bytes). The inner qMax avoids dividing by
        // zero for an empty line, the outer one keeps at least one copy.
        const int perChunk = qMax(1, 64 * 1024 / qMax(1, line.size()));
        const QByteArray chunk = line.repeated(perChunk);
        auto *timer = new QTimer(this);
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        connect(timer, &QTimer::timeout, this, [this, timer, clock, chunk, perChunk, durationMs] {
            if (clock->elapsed() >= durationMs) {
                timer->deleteLater();
                m_flooding.store(false);
                return;
            }
            for (QTcpSocket *s : qAsConst(m_clients)) {
                // A few chunks per turn, so the loop stays free for reading.
                for (int i = 0; i < 16 && s->state() == QAbstractSocket::ConnectedState
                                && s->bytesToWrite() < 256 * 1024;
                     ++i) {
                    s->write(chunk);
                    // Counts lines queued, once per client, not lines received.
                    m_floodedLines += perChunk;
                    s->flush();
                }
            }
        });
        timer->start(1);
    });
}

void JsonSessionSide::setReading(bool on)
{
    m_reading.store(on);
    m_rx->runOnThread([this, on] {
        for (QTcpSocket *s : qAsConst(m_clients)) {
            // A one-byte buffer makes the socket stop taking data from the
            // kernel, and a small kernel buffer makes the client's sends back up soon.
            s->setReadBufferSize(on ? 0 : 1);
            s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, on ? 256 * 1024 : 4096);
            // Bytes that arrived during the pause may bring no new readyRead, so they are read
            // here.
            if (on)
                onReadyRead(s);
        }
    });
}

void JsonSessionSide::setAcceptedBufferSize(int bytes)
{
    m_rx->runOnThread([this, bytes] {
        // Accepted sockets inherit these options from the listening one, so only later connections
        // are affected.
        const int fd = int(m_server->socketDescriptor());
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0
            || ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) != 0)
            qFatal("fake json session: cannot set the buffer size");
    });
}

qint64 JsonSessionSide::unreadBytes() const
{
    // Sums the kernel's queue, Qt's buffer and the unfinished line: 4096 + 1 + 10 gives 4107. The
    // reference capture needs runOnThread to finish the lambda before returning.
    qint64 total = 0;
    m_rx->runOnThread([this, &total] {
        for (QTcpSocket *s : qAsConst(m_clients)) {
            int queued = 0;
            if (::ioctl(int(s->socketDescriptor()), FIONREAD, &queued) == 0)
                total += queued;
            total += s->bytesAvailable() + m_buffers.value(s).size();
        }
    });
    return total;
}

void JsonSessionSide::closeClients()
{
    m_rx->runOnThread([this] { disconnectAll(m_clients); });
}

void JsonSessionSide::stopListening()
{
    // Connections already accepted stay open.
    m_rx->runOnThread([this] { m_server->close(); });
}

QList<Record> JsonSessionSide::linesWithKey(const QString &key) const
{
    QList<Record> out;
    for (const Record &r : lines.all()) {
        if (QJsonDocument::fromJson(r.bytes).object().contains(key))
            out.append(r);
    }
    return out;
}

} // namespace fake
