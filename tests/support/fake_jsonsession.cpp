#include "tests/support/fake_jsonsession.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace fake {

JsonSessionSide::JsonSessionSide(FakeReceiver *rx, quint16 port) : m_rx(rx)
{
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress(rx->address()), port))
        qFatal("fake json session: cannot listen on %s:%u", qPrintable(rx->address()), unsigned(port));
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
            m_clients.removeAll(s);
            m_buffers.remove(s);
        });
}

void JsonSessionSide::onReadyRead(QTcpSocket *s)
{
    QByteArray &buf = m_buffers[s];
    buf.append(s->readAll());
    int nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
        const QByteArray line = buf.left(nl + 1);
        buf.remove(0, nl + 1);
        lines.add({QStringLiteral("line"), line, s->peerAddress().toString(), s->peerPort(), m_rx->elapsedMs()});
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.contains(QLatin1String("reportClientInfo")) && m_replyClientInfo)
            s->write("{\"replyClientInfo\":\"N\"}\n");
        if (o.contains(QLatin1String("heartbeat")) && m_replyHeartbeat)
            s->write("{\"replyHeartbeat\":\"N\"}\n");
    }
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
            if (i == 0 || delayMs <= 0)
                write();
            else
                QTimer::singleShot(i * delayMs, this, write);
        }
    });
}

void JsonSessionSide::closeClients()
{
    m_rx->runOnThread([this] { disconnectAll(m_clients); });
}

void JsonSessionSide::stopListening()
{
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
