#pragma once
// The listener of the local control API. It serves programs of this user on
// this machine only: it listens on 127.0.0.1, takes a connection only when
// the kernel's socket table shows the peer's socket as this user's, and runs
// each connection on a thread of its own (tcpConnectionHandler). Nothing
// in the program starts it; a build that wants the API creates one with the
// API's request handler and calls listen.

#include "localapi/tcprequesthandler.h"

#include <QTcpServer>

class tcpconnectionhandlerpool;

class VimblyTCPServer : public QTcpServer {
    Q_OBJECT
public:
    explicit VimblyTCPServer(tcprequesthandler *requestHandler, QObject *parent = nullptr);
    ~VimblyTCPServer() override;

    // Listens on 127.0.0.1:port (0: a free port, see serverPort). The first call makes the pool.
    bool listen(int port);
    // Stops listening and closes every connection.
    void close();
    void deleteHandlers(QString peerAddress);
    void forceCleanup();

    tcpconnectionhandlerpool *connectionPool() const { return pool; }

signals:
    void handleConnection(tSocketDescriptor socketDescriptor);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    // Whether the accepted connection's peer is a socket of this user; a
    // refused one is closed here and logged.
    bool isPeerOfThisUser(qintptr socketDescriptor);

    tcprequesthandler *requestHandler;
    tcpconnectionhandlerpool *pool = nullptr;
    int port = 0;
};
