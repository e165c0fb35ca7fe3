#pragma once
// The local control API's request handling: every connection gets an
// ApiMessageHandler of its own, made and deleted in the connection's thread.
// It collects the connection's bytes into lines, reads each line as a
// request and passes its commands, in list order, to the command target
// (queued into the target's thread, one after another); the target's reply
// lines come back to the handler of the client they are for, or to all.
//
// Lines that are not JSON objects are logged and dropped; a line that starts
// an HTTP request closes the connection (a web page in a browser can post to
// a loopback port, but it cannot send a line without the request before it).

#include "connection/jsonline.h"
#include "connection/localapi/ApiCommandTarget.h"
#include "connection/localapi/tcprequesthandler.h"

#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QTcpSocket>

class ApiMessageHandler : public QObject {
    Q_OBJECT
public:
    ApiMessageHandler(ApiCommandTarget *controller, QTcpSocket *socket, QString peer);
    ~ApiMessageHandler() override;

    // Bytes read from the client.
    void parseMessage(QTcpSocket *socket, QByteArray data);
    // The id under which the target addresses this client.
    quint64 clientId() const { return m_id; }
    // Called before the handler goes: writes nothing more.
    void detach();

public slots:
    // One reply line, written when it is for this client (or for all).
    void write(QByteArray data, quint64 client);

private:
    void closeConnection();

    ApiCommandTarget *controller;
    QPointer<QTcpSocket> socket;
    QString peer;
    quint64 m_id;
    JsonLineReader m_reader;
    int m_droppedLogged = 0;
    bool m_closing = false;
};

class ApiMessageHandlers : public tcprequesthandler {
    Q_OBJECT
public:
    explicit ApiMessageHandlers(ApiCommandTarget *controller, QObject *parent = nullptr);
    ~ApiMessageHandlers() override;

    void handleMessage(QTcpSocket *socket, QByteArray data) override;
    void resetHandler(QTcpSocket *socket) override;
    void releaseHandler(QTcpSocket *socket) override;

private:
    ApiCommandTarget *controller;
    QMap<QTcpSocket *, ApiMessageHandler *> messageHandlers; // one per connection
    QMutex mutex;
};
