#include "localapi/VimblyTCPServer.h"

#include "localapi/tcpConnectionHandler.h"
#include "localapi/tcpconnectionhandlerpool.h"
#include "kits/logger.h"
#include "platform/socketowner.h"

#include <QHostAddress>
#include <QTcpSocket>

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

bool VimblyTCPServer::isPeerOfThisUser(qintptr socketDescriptor)
{
    // Looked up at once, while the peer's socket is surely still open: a
    // socket closed since is listed without its owner.
    const long owner = platform::tcpPeerOwner(socketDescriptor);
    if (owner == platform::currentUserId())
        return true;
    QTcpSocket refused;
    refused.setSocketDescriptor(socketDescriptor);
    const quint16 peerPort = refused.peerPort();
    refused.abort();
    if (owner < 0)
        LOG_WARN().noquote() << QStringLiteral("local API: refused a connection from port %1, whose owner is not known "
                                     "(it closed before it was taken)")
                          .arg(peerPort);
    else
        LOG_WARN().noquote() << QStringLiteral("local API: refused a connection from port %1 of another user (uid %2)")
                          .arg(peerPort)
                          .arg(owner);
    return false;
}

void VimblyTCPServer::incomingConnection(qintptr socketDescriptor)
{
    // Any local account can reach a loopback port. A refused connection gets
    // no handler, so it neither costs a thread nor counts towards the limit.
    if (!isPeerOfThisUser(socketDescriptor))
        return;
    tcpConnectionHandler *handler = pool->getConnectionHandler();
    // Delivered queued into the handler's thread; the event stays posted after the disconnect.
    connect(this, SIGNAL(handleConnection(tSocketDescriptor)), handler, SLOT(handleConnection(tSocketDescriptor)));
    emit handleConnection(socketDescriptor);
    disconnect(this, SIGNAL(handleConnection(tSocketDescriptor)), handler,
               SLOT(handleConnection(tSocketDescriptor)));
    pool->limitConnectionsPerAddress();
}
