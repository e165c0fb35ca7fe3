#include "localapi/tcpConnectionHandler.h"

#include "localapi/peerownercheck.h"
#include "kits/logger.h"
#include "platform/threadstack.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QTimer>

#include <exception>

#include <poll.h>

namespace {
// What a connection's socket buffers between two reads; with a request line
// at most 64 KiB, a whole one fits.
const qint64 kReadBufferBytes = 64 * 1024;
// How often a held connection looks whether its peer is still there.
const int kPeerWatchMs = 100;
} // namespace

tcpConnectionHandler::tcpConnectionHandler(tcprequesthandler *handler, PeerOwnerCheck *check)
    : requestHandler(handler), peerCheck(check)
{
    socket = new QTcpSocket;
    peerWatch = new QTimer(this);
    peerWatch->setInterval(kPeerWatchMs);
    connect(peerWatch, &QTimer::timeout, this, &tcpConnectionHandler::checkPeerGone);
    moveToThread(this);
    socket->moveToThread(this);
    connect(socket, SIGNAL(readyRead()), this, SLOT(read()));
    connect(socket, SIGNAL(disconnected()), this, SLOT(disconnectSocket()));
    // Queued: it may be emitted inside the request handler's own calls.
    if (requestHandler)
        connect(requestHandler, &tcprequesthandler::connectionIdle, this, &tcpConnectionHandler::resumeReading,
                Qt::QueuedConnection);
    platform::giveAlternateSignalStack(this);
    start(QThread::InheritPriority);
}

tcpConnectionHandler::~tcpConnectionHandler()
{
    LOG_DEBUG() << "tcpConnectionHandler::~tcpConnectionHandler" << " Begin" << static_cast<void *>(this);
    // The thread's own close (end of run) takes the socket's signals off and deletes it.
    quit();
    wait();
    LOG_DEBUG() << "tcpConnectionHandler::~tcpConnectionHandler" << " Over" << static_cast<void *>(this);
}

QString tcpConnectionHandler::peer() const
{
    QMutexLocker lock(&peerMutex);
    return peerAddress;
}

bool tcpConnectionHandler::isPeerAllowed()
{
    // The owner was checked at accept (VimblyTCPServer), while the peer's socket was open.
    if (!socket->peerAddress().isLoopback()) {
        LOG_WARN() << "local API: refused a connection from" << socket->peerAddress().toString()
                   << "(not this machine)";
        return false;
    }
    return true;
}

void tcpConnectionHandler::handleConnection(tSocketDescriptor socketDescriptor)
{
    busy.store(true);
    if (!socket->setSocketDescriptor(socketDescriptor)) {
        qCritical("HttpConnectionHandler (%p): cannot initialize socket: %s", static_cast<void *>(this),
                  qPrintable(socket->errorString()));
        return;
    }
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket->setReadBufferSize(kReadBufferBytes);
    if (!isPeerAllowed()) {
        // Closed before any byte of it is read; disconnected() finds no peer and calls no handler.
        socket->abort();
        refused.store(true);
        busy.store(false);
        return;
    }
    platform::tcpConnectionEnds(socketDescriptor, &ends);
    requestHandler->resetHandler(socket);
    {
        QMutexLocker lock(&peerMutex);
        peerAddress = socket->peerAddress().toString();
    }
    LOG_DEBUG() << "tcpConnectionHandler start";
}

void tcpConnectionHandler::read()
{
    QMutexLocker lock(&mutex);
    if (!socket)
        return;
    while (socket->bytesAvailable() > heldBytes || heldBytes > 0) {
        if (requestHandler->isConnectionBusy(socket)) {
            // A socket whose buffer is full reads nothing more from the
            // connection, not even its end (which would close it).
            socket->setReadBufferSize(qMax<qint64>(1, socket->bytesAvailable()));
            peerWatch->start();
            return;
        }
        peerWatch->stop();
        if (heldBytes > 0) {
            socket->skip(heldBytes);
            heldBytes = 0;
        }
        socket->setReadBufferSize(kReadBufferBytes);
        const qint64 available = socket->bytesAvailable();
        if (available <= 0)
            return;
        requestHandler->handleMessage(socket, socket->peek(available));
        heldBytes = requestHandler->isConnectionBusy(socket) ? 1 : 0;
        socket->skip(available - heldBytes);
    }
}

void tcpConnectionHandler::checkPeerGone()
{
    QMutexLocker lock(&mutex);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        peerWatch->stop();
        return;
    }
    // Its end of stream is not read while held: ask the kernel whether it has
    // come, and then whether a process still holds the peer's socket (a
    // half-closed client waits for its answers; a closed one is orphaned).
    if (askingOwners)
        return;
    pollfd p{int(socket->socketDescriptor()), POLLRDHUP, 0};
    if (::poll(&p, 1, 0) != 1 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        return;
    // Answered on the check's thread, with the other held connections'
    // questions where that costs a read of the socket tables.
    askingOwners = true;
    peerCheck->askOwners(this, ends, [this](const platform::SocketOwners &owners) { peerOwnersKnown(owners); });
}

void tcpConnectionHandler::peerOwnersKnown(const platform::SocketOwners &owners)
{
    QMutexLocker lock(&mutex);
    askingOwners = false;
    // Still held, and the peer's socket still has a process: it waits for its answers.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || !peerWatch->isActive() || owners.sole() >= 0)
        return;
    LOG_INFO() << "local API: the client has closed its connection; its answers go to the other clients";
    peerWatch->stop();
    // Queued: the disconnect path takes the mutex held here.
    QTimer::singleShot(0, socket, [s = socket] { s->abort(); });
}

void tcpConnectionHandler::resumeReading(QTcpSocket *idleSocket)
{
    if (idleSocket == socket)
        read();
}

void tcpConnectionHandler::disconnectSocket()
{
    QMutexLocker lock(&mutex);
    LOG_ERROR() << "tcpConnectionHandler::disconnectSocket" << "disconnect socket begin" << static_cast<void *>(this);
    if (!peer().isEmpty())
        requestHandler->releaseHandler(socket);
    LOG_ERROR() << "tcpConnectionHandler::disconnectSocket" << "disconnect socket over";
}

void tcpConnectionHandler::run()
{
    try {
        exec();
    } catch (...) {
        qCritical("HttpConnectionHandler (%p): an uncatched exception occured in the thread",
                  static_cast<void *>(this));
    }
    if (requestHandler) {
        LOG_DEBUG() << static_cast<void *>(this) << " close " << peer() << " " << requestHandler->port;
    }
    QMutexLocker lock(&mutex);
    peerWatch->stop();
    peerCheck->forget(this);
    LOG_DEBUG() << "tcpConnectionHandler run close begin";
    disconnect(socket, SIGNAL(readyRead()), this, SLOT(read()));
    disconnect(socket, SIGNAL(disconnected()), this, SLOT(disconnectSocket()));
    if (requestHandler && !peer().isEmpty())
        requestHandler->releaseHandler(socket);
    socket->close();
    delete socket;
    socket = nullptr;
    busy.store(false);
    LOG_DEBUG() << "tcpConnectionHandler run close over";
}
