/*
 * Accepts TCP connections on the receiver's address, keeps the newest one as the client and writes
 * scripted pieces to it. Socket work from the test's side goes through runOnThread, while
 * waitForClient only looks at the records in events. Connects, disconnects and incoming bytes are
 * recorded there with the receiver's elapsed time.
 */
#include "tests/support/fake_mirrorstate.h"
#include "tests/support/hangbound.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace fake {

MirrorStateSide::MirrorStateSide(FakeReceiver *rx, quint16 port) : m_rx(rx), m_server(new QTcpServer(this))
{
    m_listening = m_server->listen(QHostAddress(rx->address()), port);
    // Read back from the server because a requested port of 0 makes the system choose one.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            s->setParent(this);
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            // A newer connection replaces the older one, so pieces go to at most one client.
            delete m_client;
            m_client = s;
            events.add({QStringLiteral("connected"), {}, s->peerAddress().toString(), s->peerPort(), m_rx->elapsedMs()});
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                events.add({QStringLiteral("disconnected"), {}, QString(), 0, m_rx->elapsedMs()});
                // Cleared so that send and closeClient see null instead of a socket about to be
                // deleted.
                if (m_client == s)
                    m_client = nullptr;
                s->deleteLater();
            });
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                events.add({QStringLiteral("data"), s->readAll(), QString(), 0, m_rx->elapsedMs()});
            });
        }
    });
}

bool MirrorStateSide::waitForClient(int timeoutMs)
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

bool MirrorStateSide::send(const QList<QByteArray> &pieces, int delayMs)
{
    bool ok = true;
    for (int i = 0; i < pieces.size(); ++i) {
        // Sleeps on the calling thread, outside runOnThread, and not before the first piece: three
        // pieces with a delay of 20 ms take two sleeps.
        if (i > 0 && delayMs > 0)
            QThread::msleep(ulong(delayMs));
        m_rx->runOnThread([&] {
            if (!m_client) {
                ok = false;
                return;
            }
            const QByteArray &b = pieces.at(i);
            // After one failure ok stays false and the remaining writes are skipped. Waiting here
            // keeps a piece from being joined with the next one in Qt's write buffer.
            ok = ok && m_client->write(b) == b.size() && m_client->waitForBytesWritten(hang::kBoundMs);
        });
    }
    return ok;
}

void MirrorStateSide::closeClient()
{
    m_rx->runOnThread([&] {
        if (m_client)
            m_client->disconnectFromHost();
    });
}

} // namespace fake
