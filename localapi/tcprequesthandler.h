#pragma once
// The local control API's transport hands every connection's bytes to one
// request handler through this interface; the handler's operations are called
// in the connection's own thread, so they touch the socket only there.

#include <QByteArray>
#include <QObject>

class QTcpSocket;

// The platform's socket descriptor, under its own name for queued signals.
typedef qintptr tSocketDescriptor;
Q_DECLARE_METATYPE(tSocketDescriptor)

class tcprequesthandler : public QObject {
    Q_OBJECT
public:
    explicit tcprequesthandler(QObject *parent = nullptr);
    ~tcprequesthandler() override;

    // Bytes read from the connection (any amount: part of a line or several).
    virtual void handleMessage(QTcpSocket *socket, QByteArray data);
    // A connection was taken over.
    virtual void resetHandler(QTcpSocket *socket);
    // The connection is closing; forget what belongs to it.
    virtual void releaseHandler(QTcpSocket *socket);
    // Whether the connection's requests so far are still being carried out or
    // their answers still wait to be sent. Meanwhile the transport reads no
    // more of it: a client that floods is held back by its own socket, and a
    // client that has shut down its sending side is not closed (at the end of
    // its stream) before its answers are out. The base is never busy.
    virtual bool isConnectionBusy(QTcpSocket *socket);

signals:
    // The connection has stopped being busy: its transport reads on.
    void connectionIdle(QTcpSocket *socket);

public:

    // The listening port, set by VimblyTCPServer::listen (for the log).
    int port = 0;
};
