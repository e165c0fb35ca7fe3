/*
 * Serves one connection on its own thread, from the descriptor's arrival to the deletion of the
 * socket. handleConnection checks the peer and announces the socket to the request handler, read
 * passes the bytes on, and the end of the event loop lets run release and close everything. A
 * non-empty peerAddress marks a connection that was announced with resetHandler, and only then is
 * releaseHandler called.
 */
#include "connection/localapi/tcpConnectionHandler.h"

#include "kits/logger.h"
#include "platform/socketowner.h"

#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpSocket>

#include <exception>

tcpConnectionHandler::tcpConnectionHandler(tcprequesthandler *handler) : requestHandler(handler)
{
    socket = new QTcpSocket;
    // A QThread object belongs to the thread that created it; without the move its slots would run
    // there. The socket is made without a parent because an object with a parent cannot be moved.
    moveToThread(this);
    socket->moveToThread(this);
    connect(socket, SIGNAL(readyRead()), this, SLOT(read()));
    connect(socket, SIGNAL(disconnected()), this, SLOT(disconnectSocket()));
    start(QThread::InheritPriority);
}

tcpConnectionHandler::~tcpConnectionHandler()
{
    LOG_DEBUG() << "tcpConnectionHandler::~tcpConnectionHandler" << " Begin" << static_cast<void *>(this);
    // The thread's own close (end of run) takes the socket's signals off and deletes it.
    quit();
    // run still uses the mutex, the socket and the request handler, so the members must outlive
    // it.
    wait();
    LOG_DEBUG() << "tcpConnectionHandler::~tcpConnectionHandler" << " Over" << static_cast<void *>(this);
}

QString tcpConnectionHandler::peer() const
{
    // Not the other mutex: disconnectSocket and run call peer() while they hold that one, and a
    // QMutex locked twice by one thread deadlocks.
    QMutexLocker lock(&peerMutex);
    return peerAddress;
}

bool tcpConnectionHandler::isPeerAllowed()
{
    if (!socket->peerAddress().isLoopback()) {
        LOG_WARN() << "local API: refused a connection from" << socket->peerAddress().toString()
                   << "(not this machine)";
        return false;
    }
    // The peer's socket is the one whose local end is our remote end.
    const long owner = platform::tcpSocketOwner(socket->peerAddress(), socket->peerPort(), socket->localAddress(),
                                                socket->localPort());
    if (owner != platform::currentUserId()) {
        LOG_WARN() << QStringLiteral("local API: refused a connection from port %1 of another user (uid %2)")
                          .arg(socket->peerPort())
                          .arg(owner);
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
    if (!isPeerAllowed()) {
        // Closed before any byte of it is read; disconnected() finds no peer and calls no handler.
        socket->abort();
        busy.store(false);
        return;
    }
    // Comes before peerAddress is set, so that a visible peer implies a finished resetHandler.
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
    // Reads until the buffer is empty, as readyRead is not repeated for bytes already reported.
    while (socket->bytesAvailable() > 0)
        requestHandler->handleMessage(socket, socket->readAll());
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
    LOG_DEBUG() << "tcpConnectionHandler run close begin";
    disconnect(socket, SIGNAL(readyRead()), this, SLOT(read()));
    // close() below can emit disconnected(); a direct call of disconnectSocket would then wait
    // forever for the mutex held here.
    disconnect(socket, SIGNAL(disconnected()), this, SLOT(disconnectSocket()));
    // The address is kept after a disconnect, so releaseHandler can come a second time for the
    // same socket and must bear that.
    if (requestHandler && !peer().isEmpty())
        requestHandler->releaseHandler(socket);
    socket->close();
    // Deleted here because the socket lives in this thread.
    delete socket;
    socket = nullptr;
    busy.store(false);
    LOG_DEBUG() << "tcpConnectionHandler run close over";
}
