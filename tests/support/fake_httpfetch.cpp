/*
 * Sends one HTTP request from the receiver's thread and records the whole answer when the server
 * closes, an error comes or the time limit passes.
 */
#include "tests/support/fake_httpfetch.h"

#include <QTcpSocket>
#include <QTimer>

namespace fake {

HttpFetch::HttpFetch(FakeReceiver *rx) : m_rx(rx) {}

void HttpFetch::get(const QString &host, quint16 port, const QByteArray &path, const QByteArray &method)
{
    // From another thread this only queues the work, so get returns before the answer is there.
    QMetaObject::invokeMethod(this, [this, host, port, path, method] {
        auto *s = new QTcpSocket(this);
        auto *buffer = new QByteArray;
        auto *limit = new QTimer(s);
        limit->setSingleShot(true);
        // Disconnect, error and timeout can all lead here. The "done" property lets the first one
        // through, so there is one record and the buffer is deleted once.
        auto done = [this, s, buffer, path] {
            if (!s->property("done").toBool()) {
                s->setProperty("done", true);
                *buffer += s->readAll();
                answers.add({QString::fromLatin1(path), *buffer, peerOf(s), 0, m_rx->elapsedMs()});
                delete buffer;
                s->deleteLater();
            }
        };
        connect(s, &QTcpSocket::connected, s, [s, path, method] {
            s->write(method + ' ' + path + " HTTP/1.1\r\nHost: pc\r\nConnection: close\r\n\r\n");
        });
        connect(s, &QTcpSocket::readyRead, s, [s, buffer] { *buffer += s->readAll(); });
        connect(s, &QTcpSocket::disconnected, s, done);
        // A remote close reported while the socket is still connected is left to the disconnected
        // signal that follows.
        connect(s, &QAbstractSocket::errorOccurred, s, [s, done](QAbstractSocket::SocketError e) {
            if (e != QAbstractSocket::RemoteHostClosedError || s->state() != QAbstractSocket::ConnectedState)
                done();
        });
        connect(limit, &QTimer::timeout, s, done);
        limit->start(10000);
        s->connectToHost(host, port);
    });
}

QString HttpFetch::peerOf(QTcpSocket *s)
{
    return s->peerAddress().toString();
}

// Takes the three characters after the first space: "HTTP/1.1 200 OK" gives 200, and an empty
// answer gives 0.
int HttpFetch::status(const QByteArray &answer)
{
    const int sp = answer.indexOf(' ');
    return sp < 0 ? 0 : answer.mid(sp + 1, 3).toInt();
}

QByteArray HttpFetch::body(const QByteArray &answer)
{
    const int end = answer.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : answer.mid(end + 4);
}

} // namespace fake
