#pragma once
// The listener of the local control API. It serves programs of this user on
// this machine only: it listens on 127.0.0.1, takes a connection only when
// the kernel shows the peer's socket as this user's, and runs each
// connection on a thread of its own (tcpConnectionHandler). Nothing in the
// program starts it; a build that wants the API creates one with the API's
// request handler and calls listen.
//
// The connections are accepted and their peers' owners asked on a thread of
// the listener's own (PeerOwnerCheck), which hands those of this user back to
// the listener's thread: another account's flood of connections, or a large
// socket table, never holds that thread up.

#include "localapi/tcprequesthandler.h"

#include <QTcpServer>

class PeerOwnerCheck;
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
    // A connection the framework accepted (its own accepting is paused):
    // checked like the others before it is handed over.
    void incomingConnection(qintptr socketDescriptor) override;

private:
    // A connection whose peer is this user's: to a handler of the pool.
    void handOver(qintptr socketDescriptor);

    tcprequesthandler *requestHandler;
    tcpconnectionhandlerpool *pool = nullptr;
    PeerOwnerCheck *peerCheck = nullptr; // made and deleted with the pool
    int port = 0;
};
