#pragma once
// One connection of the local control API, on a thread of its own: the
// handler object lives in that thread, so its slots (taking the connection
// over, reading, the peer's disconnect) run there, and so does everything the
// request handler does with the socket.
//
// A connection is served only when it comes from this machine and from a
// socket of the user the client runs as; any local account can reach a
// loopback port, so the owner is looked up in the kernel's socket table.

#include "connection/localapi/tcprequesthandler.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

class QTcpSocket;

class tcpConnectionHandler : public QThread {
    Q_OBJECT
public:
    explicit tcpConnectionHandler(tcprequesthandler *requestHandler);
    // Ends the thread's event loop and waits for it; the socket is closed there.
    ~tcpConnectionHandler() override;

    bool isBusy() const { return busy.load(); }
    void setBusy() { busy.store(true); }
    // The peer's address once the connection is taken over, else empty (any thread).
    QString peer() const;

public slots:
    void handleConnection(tSocketDescriptor socketDescriptor);
    void disconnectSocket();
    void read();

protected:
    void run() override;

private:
    // Whether the connected peer may use the API: loopback, and the same user.
    bool isPeerAllowed();

    QString peerAddress;
    mutable QMutex peerMutex; // peerAddress is read by the pool's thread
    QTcpSocket *socket = nullptr;
    QMutex mutex; // serialises read, disconnectSocket and the close at the end of run
    tcprequesthandler *requestHandler = nullptr;
    std::atomic<bool> busy{false};
};
