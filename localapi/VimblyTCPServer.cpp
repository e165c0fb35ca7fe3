#include "localapi/VimblyTCPServer.h"

#include "localapi/peerownercheck.h"
#include "localapi/tcpConnectionHandler.h"
#include "localapi/tcpconnectionhandlerpool.h"
#include "kits/logger.h"
#include "platform/socketaccept.h"

#include <QHostAddress>

VimblyTCPServer::VimblyTCPServer(tcprequesthandler *handler, QObject *parent)
    : QTcpServer(parent), requestHandler(handler)
{
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
}

VimblyTCPServer::~VimblyTCPServer()
{
    close();
}

bool VimblyTCPServer::listen(int listenPort)
{
    port = listenPort;
    if (!pool) {
        peerCheck = new PeerOwnerCheck([this](qintptr descriptor) { handOver(descriptor); });
        pool = new tcpconnectionhandlerpool(requestHandler, peerCheck);
    }
    requestHandler->port = port;
    // Loopback only: the API drives the user's desktop.
    const bool ok = QTcpServer::listen(QHostAddress::LocalHost, quint16(port));
    if (ok) {
        // The check accepts, off this thread; what waits meanwhile is queued
        // by the kernel, in a queue long enough for a flood's worth.
        pauseAccepting();
        platform::widenListenQueue(socketDescriptor());
        peerCheck->watch(socketDescriptor());
        debugPrintf("HttpListener: Listening on port %i", int(serverPort()));
    } else
        debugPrintf("HttpListener: Cannot bind on port %i: %s", port, qPrintable(errorString()));
    return ok;
}

void VimblyTCPServer::close()
{
    // The handlers first (they stop asking the check), then the check (it
    // closes what it had not handed over yet), then the listening socket
    // it accepted from.
    delete pool;
    pool = nullptr;
    delete peerCheck;
    peerCheck = nullptr;
    QTcpServer::close();
}

void VimblyTCPServer::deleteHandlers(QString peerAddress)
{
    if (pool)
        pool->deleteHandlers(peerAddress);
}

void VimblyTCPServer::forceCleanup()
{
    if (pool)
        pool->cleanup(true);
}

void VimblyTCPServer::incomingConnection(qintptr socketDescriptor)
{
    // Any local account can reach a loopback port: nothing is served before
    // the check has found the peer's socket to be this user's.
    if (peerCheck)
        peerCheck->check(socketDescriptor);
    else
        platform::closeConnection(socketDescriptor);
}

void VimblyTCPServer::handOver(qintptr socketDescriptor)
{
    // A refused connection got no handler, so it neither cost a thread nor
    // counted towards the limit.
    if (!pool) {
        platform::closeConnection(socketDescriptor);
        return;
    }
    tcpConnectionHandler *handler = pool->getConnectionHandler();
    // Delivered queued into the handler's thread; the event stays posted after the disconnect.
    connect(this, SIGNAL(handleConnection(tSocketDescriptor)), handler, SLOT(handleConnection(tSocketDescriptor)));
    emit handleConnection(socketDescriptor);
    disconnect(this, SIGNAL(handleConnection(tSocketDescriptor)), handler,
               SLOT(handleConnection(tSocketDescriptor)));
    pool->limitConnectionsPerAddress();
}
