#pragma once
// The local control API's request handling: every connection gets an
// ApiMessageHandler of its own, made and deleted in the connection's thread.
// It collects the connection's bytes into lines, reads each line as a
// request and passes its commands, in list order, to the command target
// (queued into the target's thread, one after another); the target's reply
// lines come back to the handler of the client they are for, or to all.
//
// A client is given at most kMaxCommandsInFlight commands at a time, and
// none while kMaxUnsentBytes of its replies wait to be sent; until all its
// commands have run and their replies are out, later results included, the
// transport reads no more of it. A client that writes and never reads is
// thus held back by its own connection instead of filling the target's
// queue, and one that has shut down its sending side keeps its connection
// until the last result it waits for has been sent (the commands' own
// time-outs bound that wait).
//
// Lines that are not JSON objects are logged and dropped; a line that starts
// an HTTP request closes the connection (a web page in a browser can post to
// a loopback port, but it cannot send a line without the request before it).

#include "connection/jsonline.h"
#include "localapi/ApiCommandTarget.h"
#include "localapi/tcprequesthandler.h"

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QTcpSocket>

#include <functional>

class ApiMessageHandler : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxCommandsInFlight = 32;
    static constexpr qint64 kMaxUnsentBytes = 64 * 1024;

    // onIdle: called (in this thread) when the handler stops being busy.
    ApiMessageHandler(ApiCommandTarget *controller, QTcpSocket *socket, QString peer,
                      std::function<void()> onIdle = {});
    ~ApiMessageHandler() override;

    // Bytes read from the client.
    void parseMessage(QTcpSocket *socket, QByteArray data);
    // The id under which the target addresses this client.
    quint64 clientId() const { return m_id; }
    // Called before the handler goes: writes nothing more.
    void detach();
    // Commands wait to be given or to be run, or replies to be sent.
    bool isBusy();

public slots:
    // One reply line, written when it is for this client (or for all).
    void write(QByteArray data, quint64 client);

private:
    void closeConnection();
    // Gives the target what the limits allow; tells when nothing is left.
    void pump();
    void onCommandDone(quint64 client);
    void onResultsAwaited(quint64 client, int count);

    ApiCommandTarget *controller;
    QPointer<QTcpSocket> socket;
    QString peer;
    quint64 m_id;
    JsonLineReader m_reader;
    int m_droppedLogged = 0;
    bool m_closing = false;
    QList<QPair<QString, QJsonObject>> m_queue; // commands not yet given to the target
    int m_inFlight = 0;
    int m_awaited = 0; // later results the target still owes this client
    bool m_idleWanted = false; // the transport paused on isBusy and waits for onIdle
    std::function<void()> m_onIdle;
};

class ApiMessageHandlers : public tcprequesthandler {
    Q_OBJECT
public:
    explicit ApiMessageHandlers(ApiCommandTarget *controller, QObject *parent = nullptr);
    ~ApiMessageHandlers() override;

    void handleMessage(QTcpSocket *socket, QByteArray data) override;
    void resetHandler(QTcpSocket *socket) override;
    void releaseHandler(QTcpSocket *socket) override;
    bool isConnectionBusy(QTcpSocket *socket) override;

private:
    ApiCommandTarget *controller;
    QMap<QTcpSocket *, ApiMessageHandler *> messageHandlers; // one per connection
    QMutex mutex;
};
