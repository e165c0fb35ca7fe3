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

    // The listening port, set by VimblyTCPServer::listen (for the log).
    int port = 0;
};
