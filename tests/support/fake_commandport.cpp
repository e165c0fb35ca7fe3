/*
 * Plays a text command port over TCP: incoming bytes gather in a buffer per socket, are cut into
 * requests, and each request is matched to a scripted reply. onReadyRead records and cuts, answer
 * picks the reply and queues its pieces, and pump writes them out with timers in between. The
 * script (replies, responders, line count, close flag) is shared with other threads under m_mutex.
 * Sockets, buffers and queues have no lock and must stay on the side's own thread, which is why
 * closeClients goes through run.
 */
#include "tests/support/fake_commandport.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace fake {

// A given address wins; otherwise it is the receiver's, or the PC's when rx is null. A port that
// cannot be opened ends the whole program through qFatal.
CommandPortSide::CommandPortSide(FakeReceiver *rx, quint16 port, const QString &address)
    : m_rx(rx), m_address(address.isEmpty() ? (rx ? rx->address() : pcAddress()) : address)
{
    m_clock.start();
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress(m_address), port))
        qFatal("fake command port: cannot listen on %s:%u", qPrintable(m_address), unsigned(port));
    // Read back from the server, because port 0 lets the system choose one.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &CommandPortSide::onNewConnection);
}

CommandPortSide::~CommandPortSide() = default;

// With a receiver the times come from its clock, so they can be compared with the request times of
// its other sides.
qint64 CommandPortSide::now() const
{
    return m_rx ? m_rx->elapsedMs() : m_clock.elapsed();
}

void CommandPortSide::run(const std::function<void()> &fn)
{
    // Without a receiver the call must not be queued when it already comes from the side's own
    // thread: a blocking queued call to oneself would deadlock.
    if (m_rx)
        m_rx->runOnThread(fn);
    else if (QThread::currentThread() == thread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

void CommandPortSide::setReply(const QString &command, const Reply &reply)
{
    QMutexLocker lock(&m_mutex);
    m_replies.insert(command, reply);
}

void CommandPortSide::setResponder(const QString &command, const Responder &responder)
{
    QMutexLocker lock(&m_mutex);
    m_responders.insert(command, responder);
}

// Each queued reply serves one request and is then gone; setReply's answer stays.
void CommandPortSide::queueReply(const QString &command, const Reply &reply)
{
    QMutexLocker lock(&m_mutex);
    m_queued[command].append(reply);
}

void CommandPortSide::setLinesPerRequest(int lines)
{
    QMutexLocker lock(&m_mutex);
    m_linesPerRequest = lines;
}

void CommandPortSide::setCloseOnConnect(bool close)
{
    QMutexLocker lock(&m_mutex);
    m_closeOnConnect = close;
}

QByteArray CommandPortSide::allBytes() const
{
    QByteArray out;
    for (const Record &r : received.all())
        out += r.bytes;
    return out;
}

void CommandPortSide::onNewConnection()
{
    // One signal can stand for several waiting connections, so the loop empties the queue.
    while (QTcpSocket *s = m_server->nextPendingConnection()) {
        s->setParent(this);
        // Turns off the gathering of small writes, so short reply pieces are not held back to be
        // merged.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_clients.append(s);
        events.add({QStringLiteral("connect"), QByteArray(), s->peerAddress().toString(), s->peerPort(), now()});
        connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadyRead(s); });
        // The maps are keyed by the socket's address, so its entries must go before the socket
        // does. onReadyRead and pump also take a missing entry as the sign that the connection has
        // ended.
        connect(s, &QTcpSocket::disconnected, this, [this, s] {
            events.add({QStringLiteral("disconnect"), QByteArray(), QString(), 0, now()});
            m_clients.removeAll(s);
            m_buffers.remove(s);
            m_pending.remove(s);
            s->deleteLater();
        });
        bool closeNow;
        {
            QMutexLocker lock(&m_mutex);
            closeNow = m_closeOnConnect;
        }
        if (closeNow)
            s->disconnectFromHost();
    }
}

void CommandPortSide::onReadyRead(QTcpSocket *s)
{
    const QByteArray chunk = s->readAll();
    received.add({QStringLiteral("bytes"), chunk, s->peerAddress().toString(), s->peerPort(), now()});
    QByteArray &buf = m_buffers[s];
    buf.append(chunk);
    int linesPerRequest;
    {
        QMutexLocker lock(&m_mutex);
        linesPerRequest = m_linesPerRequest;
    }
    for (;;) {
        int end = -1;
        if (linesPerRequest > 0) {
            int at = 0;
            // With two lines per request, "a\r\nb\r\nc" moves at from 0 to 3 to 6, so six bytes
            // form the request and "c" stays. A missing line end gives -1, and the bytes wait for
            // more.
            for (int i = 0; i < linesPerRequest && at >= 0; ++i) {
                at = buf.indexOf("\r\n", at);
                if (at >= 0)
                    at += 2;
            }
            end = at;
        } else {
            const int blank = buf.indexOf("\r\n\r\n");
            end = blank < 0 ? -1 : blank + 4;
        }
        if (end < 0)
            return;
        const QByteArray req = buf.left(end);
        buf.remove(0, end);
        // Kept untrimmed, so the record shows a trailing space just as it was sent.
        const QString command = QString::fromLatin1(req.left(req.indexOf("\r\n")));
        requests.add({command, req, s->peerAddress().toString(), s->peerPort(), now()});
        answer(s, command, req);
        // The disconnected handler removes the buffer that buf refers to, so buf must not be
        // touched after that.
        if (!m_buffers.contains(s))
            return; // closed while answering
    }
}

// The exact command is tried first, queued reply before fixed one, then the trimmed command in the
// same way, and last a responder. A fixed reply for the exact line therefore wins over a queued
// one for the trimmed line.
void CommandPortSide::answer(QTcpSocket *s, const QString &command, const QByteArray &request)
{
    Reply reply;
    bool found = false;
    Responder responder;
    {
        QMutexLocker lock(&m_mutex);
        for (const QString &key : {command, command.trimmed()}) {
            auto q = m_queued.find(key);
            if (q != m_queued.end() && !q->isEmpty()) {
                reply = q->takeFirst();
                found = true;
                break;
            }
            auto r = m_replies.constFind(key);
            if (r != m_replies.constEnd()) {
                reply = *r;
                found = true;
                break;
            }
        }
        if (!found) {
            auto r = m_responders.constFind(command.trimmed());
            if (r != m_responders.constEnd())
                responder = *r;
        }
    }
    if (!found && responder) {
        // "cmd\r\na=1\r\n\r\n" splits into "cmd\r", "a=1\r", "\r" and "". Without the first, the
        // CRs and the empty tail, "a=1" is left; empty lines between arguments stay.
        QList<QByteArray> arguments = request.split('\n');
        arguments.removeFirst(); // the command line
        for (QByteArray &a : arguments)
            a = a.endsWith('\r') ? a.chopped(1) : a;
        while (!arguments.isEmpty() && arguments.last().isEmpty())
            arguments.removeLast(); // the closing empty line
        // Called with the mutex released, so a responder may itself change the script.
        reply = responder(arguments);
        found = true;
    }
    if (!found)
        return;
    // Pieces go out in order, one reply after the other on each connection.
    QList<Pending> &queue = m_pending[s];
    // A queue that still holds pieces already has a timer running for it; pumping again would send
    // its next piece too early.
    const bool idle = queue.isEmpty();
    for (int i = 0; i < reply.pieces.size(); ++i)
        queue.append({reply.pieces.at(i), i == 0 ? 0 : reply.delayMs, false});
    if (reply.closeAfter)
        queue.append({QByteArray(), 0, true});
    if (idle)
        pump(s);
}

void CommandPortSide::pump(QTcpSocket *s)
{
    auto it = m_pending.find(s);
    if (it == m_pending.end() || it->isEmpty())
        return;
    const Pending p = it->takeFirst();
    // Whatever was queued behind a close is dropped, while bytes already written still go out
    // before the connection ends.
    if (p.close) {
        m_pending.remove(s);
        s->disconnectFromHost();
        return;
    }
    QPointer<QTcpSocket> guard(s);
    if (!p.bytes.isEmpty()) {
        s->write(p.bytes);
        s->flush(); // may find the client gone and drop this connection's queue
    }
    it = m_pending.find(s);
    if (!guard || it == m_pending.end() || it->isEmpty())
        return;
    // The delay belongs to the piece about to be sent: two pieces with delayMs 50 are queued with
    // 0 and 50, so the second follows 50 ms after the first.
    const int delay = it->first().delayMs;
    if (delay <= 0)
        pump(s);
    else
        QTimer::singleShot(delay, this, [this, guard] {
            if (guard)
                pump(guard);
        });
}

void CommandPortSide::closeClients()
{
    run([this] { disconnectAll(m_clients); });
}

} // namespace fake
