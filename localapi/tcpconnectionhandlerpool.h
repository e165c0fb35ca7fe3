#pragma once
// The connection threads of the local control API. A new handler is made for
// every connection; about four connections per peer address stay open (the
// oldest beyond that is closed), and a handler whose thread has ended is
// reclaimed once a second.

#include "localapi/tcprequesthandler.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QTimer>

class PeerOwnerCheck;
class tcpConnectionHandler;

class tcpconnectionhandlerpool : public QObject {
    Q_OBJECT
public:
    // peerCheck (not owned) answers the handlers whether their peers are still there.
    tcpconnectionhandlerpool(tcprequesthandler *requestHandler, PeerOwnerCheck *peerCheck);
    ~tcpconnectionhandlerpool() override;

    // A new handler, busy at once, appended to the list.
    tcpConnectionHandler *getConnectionHandler();
    // Closes the oldest handler of each address that has more than four.
    void limitConnectionsPerAddress();
    // Closes every handler of the address.
    void deleteHandlers(QString peerAddress);

    // For tests: the handlers, oldest first.
    QList<tcpConnectionHandler *> handlerList();

public slots:
    // Deletes the oldest handler that is not busy, or the oldest at all when forced; one per call.
    void cleanup(bool force);
    void cleanup() { cleanup(false); }

private:
    tcprequesthandler *requestHandler;
    PeerOwnerCheck *peerCheck;
    QList<tcpConnectionHandler *> handlers;
    QTimer cleanupTimer;
    QMutex mutex;
};
