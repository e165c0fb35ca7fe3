/*
 * Hands out connection handlers and ends them, with one mutex guarding the list that all these
 * methods share. Handlers are appended as they are made, so the front of the list is the oldest. A
 * method that ends handlers first takes them out of the list under the lock and deletes them after
 * releasing it, so no two callers can delete the same one. A timer drives the regular cleanup.
 */
#include "localapi/tcpconnectionhandlerpool.h"

#include "localapi/tcpConnectionHandler.h"
#include "kits/logger.h"

#include <QMap>
#include <QMutexLocker>

namespace {
const int kMaxConnectionsPerAddress = 4;
}

tcpconnectionhandlerpool::tcpconnectionhandlerpool(tcprequesthandler *handler, PeerOwnerCheck *check)
    : requestHandler(handler), peerCheck(check)
{
    cleanupTimer.setInterval(1000);
    // The signature in SLOT picks the overload without arguments, so a tick never forces out a
    // busy handler.
    connect(&cleanupTimer, SIGNAL(timeout()), this, SLOT(cleanup()));
    cleanupTimer.start();
}

tcpconnectionhandlerpool::~tcpconnectionhandlerpool()
{
    QList<tcpConnectionHandler *> all;
    {
        QMutexLocker lock(&mutex);
        all.swap(handlers);
    }
    qDeleteAll(all); // each waits for its thread
    qDebug("HttpConnectionHandlerPool (%p): destroyed", static_cast<void *>(this));
}

tcpConnectionHandler *tcpconnectionhandlerpool::getConnectionHandler()
{
    QMutexLocker lock(&mutex);
    auto *handler = new tcpConnectionHandler(requestHandler, peerCheck);
    // Marked busy before the lock is released; otherwise a cleanup in between could take the new
    // handler for a finished one and delete it.
    handler->setBusy();
    handlers.append(handler);
    return handler;
}

void tcpconnectionhandlerpool::limitConnectionsPerAddress()
{
    QList<tcpConnectionHandler *> doomed;
    {
        QMutexLocker lock(&mutex);
        QMap<QString, int> counts;
        const QList<tcpConnectionHandler *> copy = handlers;
        // A refused connection is gone already: counted under "", it could
        // push out a connection still being taken over.
        for (tcpConnectionHandler *h : copy)
            if (!h->isRefused())
                ++counts[h->peer()];
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() <= kMaxConnectionsPerAddress)
                continue;
            // The first match is the oldest. One call removes at most one handler per address: six
            // from one peer become five.
            for (int i = 0; i < handlers.size(); ++i) {
                if (!handlers.at(i)->isRefused() && handlers.at(i)->peer() == it.key()) {
                    doomed.append(handlers.takeAt(i));
                    break;
                }
            }
        }
    }
    // Deleting waits for the thread, which may call into the request handler: not under the lock.
    qDeleteAll(doomed);
}

void tcpconnectionhandlerpool::cleanup(bool force)
{
    tcpConnectionHandler *doomed = nullptr;
    {
        QMutexLocker lock(&mutex);
        for (int i = 0; i < handlers.size(); ++i) {
            if (force || !handlers.at(i)->isBusy()) {
                doomed = handlers.takeAt(i);
                break;
            }
        }
    }
    // Still null when no handler qualified, and deleting null does nothing.
    delete doomed;
}

void tcpconnectionhandlerpool::deleteHandlers(QString peerAddress)
{
    QList<tcpConnectionHandler *> doomed;
    {
        QMutexLocker lock(&mutex);
        // Walking backwards keeps the indexes still to be visited valid after takeAt; prepend
        // restores the oldest-first order.
        for (int i = handlers.size() - 1; i >= 0; --i) {
            if (handlers.at(i)->peer() == peerAddress)
                doomed.prepend(handlers.takeAt(i));
        }
    }
    for (tcpConnectionHandler *h : doomed) {
        LOG_INFO() << "delete handler " << peerAddress;
        delete h;
    }
}

QList<tcpConnectionHandler *> tcpconnectionhandlerpool::handlerList()
{
    QMutexLocker lock(&mutex);
    // The copy shares its pointers with the pool, which may delete those handlers once the lock is
    // gone.
    return handlers;
}
