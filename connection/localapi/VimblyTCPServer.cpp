/*
 * Accepts connections on the loopback interface and gives each one to a handler thread taken from
 * the pool. listen makes the pool before it binds, incomingConnection passes the socket descriptor
 * on by a signal, and close stops the listening before it deletes the pool, which
 * incomingConnection uses without a check.
 */
#include "connection/localapi/VimblyTCPServer.h"

#include "connection/localapi/tcpConnectionHandler.h"
#include "connection/localapi/tcpconnectionhandlerpool.h"
#include "kits/logger.h"

#include <QHostAddress>

VimblyTCPServer::VimblyTCPServer(tcprequesthandler *handler, QObject *parent)
    : QTcpServer(parent), requestHandler(handler)
{
    // A queued signal copies its argument by type name, so the name must be registered before the
    // first emit.
    qRegisterMetaType<tSocketDescriptor>("tSocketDescriptor");
}

VimblyTCPServer::~VimblyTCPServer()
{
    close();
}

bool VimblyTCPServer::listen(int listenPort)
{
    port = listenPort;
    if (!pool)
        pool = new tcpconnectionhandlerpool(requestHandler);
    requestHandler->port = port;
    // Loopback only: the API drives the user's desktop.
    const bool ok = QTcpServer::listen(QHostAddress::LocalHost, quint16(port));
    if (ok)
        debugPrintf("HttpListener: Listening on port %i", int(serverPort()));
    else
        debugPrintf("HttpListener: Cannot bind on port %i: %s", port, qPrintable(errorString()));
    return ok;
}

void VimblyTCPServer::close()
{
    QTcpServer::close();
    delete pool;
    // Null again, so a second close deletes nothing and a later listen makes a new pool.
    pool = nullptr;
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
    tcpConnectionHandler *handler = pool->getConnectionHandler();
    // Delivered queued into the handler's thread; the event stays posted after the disconnect.
    connect(this, SIGNAL(handleConnection(tSocketDescriptor)), handler, SLOT(handleConnection(tSocketDescriptor)));
    emit handleConnection(socketDescriptor);
    // If it stayed connected, this handler would also get the descriptor of the next connection.
    disconnect(this, SIGNAL(handleConnection(tSocketDescriptor)), handler,
               SLOT(handleConnection(tSocketDescriptor)));
    pool->limitConnectionsPerAddress();
}
