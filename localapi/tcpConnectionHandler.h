#pragma once
// One connection of the local control API, on a thread of its own: the
// handler object lives in that thread, so its slots (taking the connection
// over, reading, the peer's disconnect) run there, and so does everything the
// request handler does with the socket.
//
// A connection is served only when it comes from this machine (the listener
// has checked, at accept, that the peer's socket is this user's).

#include "localapi/tcprequesthandler.h"
#include "platform/socketowner.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

class PeerOwnerCheck;
class QTcpSocket;
class QTimer;

class tcpConnectionHandler : public QThread {
    Q_OBJECT
public:
    // peerCheck (not owned, outlives the handler) answers whether the peer is still there.
    tcpConnectionHandler(tcprequesthandler *requestHandler, PeerOwnerCheck *peerCheck);
    // Ends the thread's event loop and waits for it; the socket is closed there.
    ~tcpConnectionHandler() override;

    bool isBusy() const { return busy.load(); }
    // The connection was closed unserved; such a handler holds no connection.
    bool isRefused() const { return refused.load(); }
    void setBusy() { busy.store(true); }
    // The peer's address once the connection is taken over, else empty (any thread).
    QString peer() const;

public slots:
    void handleConnection(tSocketDescriptor socketDescriptor);
    void disconnectSocket();
    void read();
    // The request handler has finished with the connection's work.
    void resumeReading(QTcpSocket *idleSocket);

protected:
    void run() override;

private:
    // Whether the connected peer may use the API: loopback.
    bool isPeerAllowed();
    // While the connection is held: a peer that has closed its socket (not
    // just shut down its sending side) has gone, and its connection goes
    // with it, so that its later results reach the other clients.
    void checkPeerGone();
    // The answer to checkPeerGone's question: whose the peer's socket is now.
    void peerOwnersKnown(const platform::SocketOwners &owners);

    QString peerAddress;
    mutable QMutex peerMutex; // peerAddress is read by the pool's thread
    QTcpSocket *socket = nullptr;
    QMutex mutex; // serialises read, disconnectSocket and the close at the end of run
    // Bytes at the front of the socket's buffer already handed over: one is
    // kept there while the connection is busy, so that the socket, its buffer
    // limited to what it holds, reads nothing further.
    qint64 heldBytes = 0;
    QTimer *peerWatch = nullptr; // runs while the connection is held
    platform::TcpConnectionEnds ends; // of the connection taken over
    bool askingOwners = false; // a question to peerCheck is on its way
    tcprequesthandler *requestHandler = nullptr;
    PeerOwnerCheck *peerCheck = nullptr;
    std::atomic<bool> busy{false};
    std::atomic<bool> refused{false};
};
