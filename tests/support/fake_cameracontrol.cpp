/*
 * Plays the receiver's end of a TCP control channel for camera and microphone commands. Bytes from
 * each client gather in that client's own buffer, are cut into known commands, recorded, and
 * answered from a script the test can change. A mutex guards the script, while closing and
 * reopening are passed to the receiver's thread. The query methods at the end look only at the
 * recorded commands and events.
 */
#include "tests/support/fake_cameracontrol.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace fake {

namespace {
const QByteArray kAvailability("CameraAvailabilityCheck");
}

// The commands share no terminator, so the stream is cut by comparing with these exact bytes. None
// is a prefix of another, which keeps the first match unambiguous; an added command must keep to
// that.
const QList<QByteArray> &CameraControlSide::knownCommands()
{
    static const QList<QByteArray> commands{kAvailability, QByteArray("CameraStart\n1280x720"),
                                            QByteArray("MicrophoneStart"), QByteArray("CameraStop\r\n"),
                                            QByteArray("MicrophoneStop")};
    return commands;
}

CameraControlSide::CameraControlSide(FakeReceiver *rx, quint16 port) : m_rx(rx)
{
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress(rx->address()), port))
        qFatal("fake camera control: cannot listen on %s:%u", qPrintable(rx->address()), unsigned(port));
    // Remembered so that reopen() can listen on the same port again, even when the system chose
    // it.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &CameraControlSide::onNewConnection);
}

CameraControlSide::~CameraControlSide() = default;

void CameraControlSide::setSupport(const QByteArray &answer)
{
    QMutexLocker lock(&m_scriptMutex);
    m_support = answer;
}

// The key is the command's exact bytes, including the CR LF of CameraStop. An empty answer leaves
// the command unanswered. The availability command is not looked up here; setSupport() decides its
// answer.
void CameraControlSide::setReply(const QByteArray &command, const QByteArray &answer)
{
    QMutexLocker lock(&m_scriptMutex);
    m_replies.insert(command, answer);
}

void CameraControlSide::onNewConnection()
{
    acceptClients(
        m_server, this, m_rx, events, [this](QTcpSocket *s) { m_clients.append(s); },
        [this](QTcpSocket *s) { onReadyRead(s); },
        [this](QTcpSocket *s) {
            m_clients.removeAll(s);
            m_buffers.remove(s);
        });
}

void CameraControlSide::onReadyRead(QTcpSocket *s)
{
    QByteArray &buf = m_buffers[s];
    buf.append(s->readAll());
    // After "MicrophoneSt" both microphone commands are still possible, so it waits. If
    // "opCameraStop\r\n" follows, two commands are taken out in one call.
    while (!buf.isEmpty()) {
        QByteArray whole;
        bool partial = false;
        for (const QByteArray &c : knownCommands()) {
            if (buf.startsWith(c)) {
                whole = c;
                break;
            }
            if (c.startsWith(buf))
                partial = true;
        }
        if (whole.isEmpty()) {
            if (partial)
                return; // the rest of a command is still on its way
            // With no terminator there is no place to pick up again, so the whole buffer is
            // recorded as one unknown and dropped, without a reply. "CameraStart\n640x480" ends
            // here.
            commands.add({QStringLiteral("unknown"), buf, s->peerAddress().toString(), s->peerPort(),
                          m_rx->elapsedMs()});
            buf.clear();
            return;
        }
        buf.remove(0, whole.size());
        // Recorded before the answer goes out, so a client that has the reply can count on the
        // record being there.
        commands.add({QString::fromLatin1(whole), whole, s->peerAddress().toString(), s->peerPort(),
                      m_rx->elapsedMs()});
        answer(s, whole);
        // buf refers into m_buffers, and the disconnect handler removes that entry, so this must
        // be checked before the loop looks at buf again.
        if (!m_buffers.contains(s))
            return; // closed while answering
    }
}

void CameraControlSide::answer(QTcpSocket *s, const QByteArray &command)
{
    QByteArray reply;
    {
        QMutexLocker lock(&m_scriptMutex);
        reply = command == kAvailability ? m_support : m_replies.value(command, QByteArrayLiteral("ok"));
    }
    if (reply.isEmpty())
        return;
    s->write(reply);
    s->flush();
}

void CameraControlSide::closeClients()
{
    m_rx->runOnThread([this] { disconnectAll(m_clients); });
}

void CameraControlSide::close()
{
    m_rx->runOnThread([this] {
        // Listening stops first, so a client that reconnects as soon as it is dropped finds no
        // server.
        m_server->close();
        disconnectAll(m_clients);
    });
}

bool CameraControlSide::reopen()
{
    bool ok = false;
    m_rx->runOnThread([this, &ok] {
        ok = m_server->isListening() || m_server->listen(QHostAddress(m_rx->address()), m_port);
    });
    return ok;
}

QList<QByteArray> CameraControlSide::commandBytes() const
{
    QList<QByteArray> out;
    for (const Record &r : commands.all())
        out << r.bytes;
    return out;
}

// Counts every connect recorded so far, including clients that have since left.
int CameraControlSide::connections() const
{
    int n = 0;
    for (const Record &r : events.all())
        n += r.what == QLatin1String("connect");
    return n;
}

// The expected commands must come in order from index from on, but others may lie between: records
// A, X, B satisfy A, B, while B, A do not. An empty list is satisfied at once.
bool CameraControlSide::waitForSequence(int from, const QList<QByteArray> &expected, int timeoutMs) const
{
    return commands.waitFor(
        [from, &expected](const QList<Record> &records) {
            int next = 0;
            for (int i = from; i < records.size() && next < expected.size(); ++i)
                if (records.at(i).bytes == expected.at(next))
                    ++next;
            return next == expected.size();
        },
        timeoutMs);
}

} // namespace fake
