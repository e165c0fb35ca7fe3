#pragma once
// The receiver's side of the RTSP-style heart-beat: a TCP server that reads
// each OPTIONS request (up to its empty line and Content-Length body),
// records it and answers with a scripted reply.
//
// All methods may be called from the test's thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace fake {

class HeartbeatSide : public QObject {
    Q_OBJECT
public:
    // One answer: written in the given pieces, delayMs apart.
    struct Reply {
        QList<QByteArray> pieces;
        int delayMs = 0;
    };

    explicit HeartbeatSide(FakeReceiver *rx, quint16 port = 0);
    ~HeartbeatSide() override;

    quint16 port() const { return m_port; }

    // Every request: what = "request", bytes = the whole request.
    Recorder requests;
    // "connect" and "disconnect" of client connections.
    Recorder events;

    // Answers for the next requests, in order; afterwards the default answer.
    void queueReply(const Reply &reply);
    void queueReply(const QByteArray &bytes) { queueReply(Reply{{bytes}, 0}); }
    // The answer once the queue is empty; an empty one means silence.
    void setDefaultReply(const QByteArray &bytes);
    void closeClients();

    // "RTSP/1.0 200 OK" with a Content-Length body.
    static QByteArray okReply(const QByteArray &body);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *s);
    void answer(QTcpSocket *s);

    FakeReceiver *m_rx;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QMutex m_scriptMutex;
    QList<Reply> m_queue;
    QByteArray m_default;
};

} // namespace fake
