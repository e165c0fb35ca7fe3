#pragma once
// The JSON control session with a receiver: Messenger (main thread) holds the
// message templates, the timers and the session counters and parses what
// arrives; SocketOwner (a worker thread) owns the socket, connects and
// reconnects, writes the queued lines and hands complete received lines back.
//
// Every message is one JSON object on a line of its own (see jsonline.h).
// What the receiver says reaches the main window as MessengerCmd codes through
// the three signalCmd overloads.

#include "app/desktop_thread.h"
#include "connection/MessengerCmd.h"
#include "connection/jsonline.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

class QTcpSocket;
class QTimer;

class SocketOwner : public desktop_thread {
    Q_OBJECT
public:
    explicit SocketOwner(QString ip);
    ~SocketOwner() override;

    int port() const { return m_port; }
    // Tests only: how long each connect attempt waits (0 gives the 3000 ms back).
    static void setConnectWaitForTests(int ms);

signals:
    // One or more complete received lines, separated by line feeds.
    void receCmd(QString text);
    // A connection is up (emitted in the worker thread).
    void socketConnectSignal();

public slots:
    void read();
    // Queues one serialised object; it goes out as one line. Any thread. A line
    // equal to one still waiting is merged into it; beyond 64 waiting lines
    // (a receiver that does not read) new lines are dropped.
    void write(QByteArray data);
    // Only stores the address for the next connection attempt.
    void connectServer(QString ip);
    // Drops the current connection (the worker does it); the loop reconnects.
    void disconnectServer();

protected:
    void run() override;

private:
    bool takeLine(QByteArray *line);
    QString currentIp();
    // Says once per connection that lines are held back or merged.
    void noteBacklog();

    QTcpSocket *socket = nullptr;
    QMutex queueMutex;
    QString ip;
    QList<QByteArray> sendQueue;
    int m_port = 57395;
    JsonLineReader reader;
    std::atomic<bool> dropRequested{false};
    std::atomic<bool> backlogLogged{false};
};

class Messenger : public QObject {
    Q_OBJECT
public:
    explicit Messenger(QString ip);
    ~Messenger() override;

signals:
    void signalCmd(short code, QString text);
    void signalCmd(short code, short value);
    void signalCmd(short code);
    // One serialised object, still in the indented form.
    void send(QByteArray data);
    void signalConnect(QString ip);
    void disconnectServer();
    void connectFailed();
    void signalStartHeartbeat();

public slots:
    void dealStateMessage(QString cmd);
    void connectTimeout();
    void sendHeartbeat();
    void sendRequestCast();
    void sendDisconnect();
    void slotConnectFailed();
    void sendStopCast();
    void startHeartbeatTimer();
    void senCancelRequestMsg();
    void sendInviteCastTimeoutMsg();
    void sendInviteCastAllowMsg();
    void sendInviteCastDenyMsg();
    void sendRequestTVMirrorMsg();
    void sendRequestFullScreenMsg();
    void sendCancelFullScreenMsg();
    void dealDisconnect();
    void senClientInfor();
    void sendReplyInfor();
    void sendReplyShareFile(int sate);
    void sendShareFileState(int sate);
    void addTimeOutCount();
    void pause();
    void resume();
    void slotSocketConnect();

private:
    struct Template {
        QJsonObject object;
        QJsonDocument document;
    };
    // Serialises a template (after an optional change) under the lock and sends it.
    void sendTemplate(Template &t);
    void sendTemplate(Template &t, const char *key, const QJsonValue &value);
    void sendClientInfo();
    void handleObject(const QJsonObject &object);
    // Stores v in cache when it differs; returns whether it did.
    bool updateCache(short &cache, short v);

    QString ip;

    // Guards the templates, the counters and the caches: senders run in the
    // main thread, replies to the receiver in the socket thread.
    QMutex m_lock;
    Template clientInfo;
    Template heartbeat;
    Template requestCast;
    Template requestFullScreen;
    Template requestTVMirror;
    Template cancelRequest;
    Template exitFullscreen;
    Template inviteReply;
    Template replyShareFile;
    Template shareFileStatus;
    Template replyInfo;
    Template goodbye;
    Template cancelCast;
    Template oathConnect;  // only written to the debug output
    Template clientOsInfo; // never sent

    QTimer *heartbeatTimer = nullptr;
    SocketOwner *socketOwner = nullptr;
    qint16 unansweredCount = 0;
    qint32 heartbeatSequence = 0;
    short castMode = -1;
    short mirrorMode = -1;
    short multiScreen = -1;
    short castState = -1;
    QString deviceName;
    QTimer *connectTimer = nullptr;
    std::atomic<bool> connected{false};
    std::atomic<bool> clientInfoAcked{false};
    qint32 unansweredLimit = 10;
    std::atomic<bool> paused{false};
};
