/*
 * Turns each connection's bytes into commands for the target and the target's replies into socket
 * writes, holding back clients that send faster than they read. Bytes pass through parseMessage
 * into m_queue, and pump posts the commands to the target's thread. Replies come back through
 * write, while onCommandDone, onResultsAwaited and bytesWritten run pump again, the one place that
 * posts commands and reports idleness. m_inFlight and m_awaited need no lock, as the signals that
 * change them arrive in the thread the handler lives in; the mutex guards just the map from
 * sockets to handlers.
 */
#include "localapi/ApiMessageHandlers.h"

#include "localapi/apirequest.h"
#include "kits/logger.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTimer>

#include <atomic>

namespace {
// Counts from 1, because the controller uses 0 outside a request. An id is not reused, so a late
// reply cannot reach a newer connection.
std::atomic<quint64> nextClientId{1};
}

ApiMessageHandler::ApiMessageHandler(ApiCommandTarget *target, QTcpSocket *clientSocket, QString peerText,
                                     std::function<void()> onIdle)
    : controller(target), socket(clientSocket), peer(std::move(peerText)), m_id(nextClientId.fetch_add(1)),
      m_onIdle(std::move(onIdle))
{
    connect(controller, &ApiCommandTarget::sendMsg, this, &ApiMessageHandler::write);
    connect(controller, &ApiCommandTarget::commandDone, this, &ApiMessageHandler::onCommandDone);
    connect(controller, &ApiCommandTarget::resultsAwaited, this, &ApiMessageHandler::onResultsAwaited);
    if (socket)
        connect(socket, &QTcpSocket::bytesWritten, this, &ApiMessageHandler::pump);
    LOG_INFO() << "ApiMessageHandler::ApiMessageHandler" << static_cast<void *>(this);
}

ApiMessageHandler::~ApiMessageHandler()
{
    detach();
}

// May run twice, from releaseHandler and again from the destructor: the first call clears
// controller, so the target is told to forget the client once.
void ApiMessageHandler::detach()
{
    if (controller) {
        disconnect(controller, &ApiCommandTarget::sendMsg, this, &ApiMessageHandler::write);
        disconnect(controller, &ApiCommandTarget::commandDone, this, &ApiMessageHandler::onCommandDone);
        disconnect(controller, &ApiCommandTarget::resultsAwaited, this, &ApiMessageHandler::onResultsAwaited);
        ApiCommandTarget *target = controller;
        const quint64 id = m_id;
        // Posted after the client's commands, so those already handed over run first. It captures
        // the target and the id by value, since the handler may be gone by then.
        QMetaObject::invokeMethod(target, [target, id] { target->forgetApiClient(id); }, Qt::QueuedConnection);
        controller = nullptr;
    }
    if (socket)
        disconnect(socket, &QTcpSocket::bytesWritten, this, &ApiMessageHandler::pump);
    socket = nullptr;
    m_queue.clear();
}

// Asking has an effect: a true answer records that the caller waits, and pump then calls m_onIdle
// once. After detach the answer is false, whatever the counters say.
bool ApiMessageHandler::isBusy()
{
    QTcpSocket *s = socket;
    const bool busy = controller
        && (!m_queue.isEmpty() || m_inFlight > 0 || m_awaited > 0 || (s && s->state() == QAbstractSocket::ConnectedState
                                                     && s->bytesToWrite() > 0));
    if (busy)
        m_idleWanted = true;
    return busy;
}

// Runs after each change that could free a place or finish the work. With 40 commands queued, none
// running and little unsent, 32 are posted and 8 stay until commandDone frees places, one at a
// time.
void ApiMessageHandler::pump()
{
    ApiCommandTarget *target = controller;
    while (target && !m_closing && !m_queue.isEmpty() && m_inFlight < kMaxCommandsInFlight
           && (!socket || socket->bytesToWrite() < kMaxUnsentBytes)) {
        const QPair<QString, QJsonObject> next = m_queue.takeFirst();
        const quint64 id = m_id;
        ++m_inFlight;
        QMetaObject::invokeMethod(
            target,
            [target, command = next.first, object = next.second, id] {
                // A reply emitted during the run reaches the handler before commandDone, so the
                // client does not look idle while that reply is still on its way.
                target->runApiCommand(command, object, id);
                emit target->commandDone(id);
            },
            Qt::QueuedConnection);
    }
    if (m_idleWanted && !isBusy()) {
        m_idleWanted = false;
        if (m_onIdle)
            m_onIdle();
    }
}

void ApiMessageHandler::onCommandDone(quint64 client)
{
    if (client != m_id || m_inFlight == 0)
        return;
    --m_inFlight;
    pump();
}

// The count is a total that replaces the old one. It does not hold back commands, but keeps the
// connection busy until it falls to zero.
void ApiMessageHandler::onResultsAwaited(quint64 client, int count)
{
    if (client != m_id)
        return;
    m_awaited = qMax(0, count);
    pump();
}

void ApiMessageHandler::closeConnection()
{
    m_closing = true;
    // Commands from earlier lines of the same read are dropped as well, since parseMessage queues
    // all lines before it pumps; those already posted still run.
    m_queue.clear();
    // Queued: aborting here would run the disconnect path inside this read.
    if (QTcpSocket *s = socket)
        QTimer::singleShot(0, s, [s] { s->abort(); });
}

void ApiMessageHandler::parseMessage(QTcpSocket *, QByteArray data)
{
    if (m_closing || !controller)
        return;
    const QList<QByteArray> lines = m_reader.append(data);
    if (m_reader.droppedLines() > m_droppedLogged) {
        m_droppedLogged = m_reader.droppedLines();
        LOG_WARN() << "local API: dropped a request line longer than" << JsonLineReader::kDefaultMaxLineBytes
                   << "bytes";
    }
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        const ApiRequestLine request = readApiRequestLine(line);
        switch (request.kind) {
        case ApiRequestLine::HttpRequest:
            LOG_WARN() << "local API: an HTTP request came in; connection closed";
            closeConnection();
            return;
        case ApiRequestLine::NotJson:
            LOG_ERROR().nospace() << "JsonParseError::" << int(request.error.error);
            LOG_ERROR().noquote() << apiLineForLog(line);
            continue;
        case ApiRequestLine::NotObject:
            LOG_ERROR() << "Json is Null";
            continue;
        case ApiRequestLine::Request:
            break;
        }
        for (const QString &command : request.commands) {
            LOG_INFO().noquote() << "Message: " << command;
            m_queue.append(qMakePair(command, request.object));
        }
    }
    pump();
}

void ApiMessageHandler::write(QByteArray data, quint64 client)
{
    if (client != ApiCommandTarget::kAllClients && client != m_id)
        return;
    QTcpSocket *s = socket;
    if (s && s->state() == QAbstractSocket::ConnectedState) {
        LOG_DEBUG() << "ApiMessageHandler::write" << " " << data;
        s->write(data);
        s->flush();
    } else {
        LOG_DEBUG() << "ApiMessageHandler::write" << "socket disconnect!";
    }
}

ApiMessageHandlers::ApiMessageHandlers(ApiCommandTarget *target, QObject *parent)
    : tcprequesthandler(parent), controller(target)
{
}

ApiMessageHandlers::~ApiMessageHandlers()
{
    QMutexLocker lock(&mutex);
    for (ApiMessageHandler *h : qAsConst(messageHandlers))
        h->detach();
}

void ApiMessageHandlers::handleMessage(QTcpSocket *socket, QByteArray data)
{
    ApiMessageHandler *handler = nullptr;
    {
        QMutexLocker lock(&mutex);
        handler = messageHandlers.value(socket);
        if (!handler) {
            // Made here, in the connection's thread, where it will write to the socket.
            handler = new ApiMessageHandler(controller, socket, socket->peerAddress().toString(),
                                            [this, socket] { emit connectionIdle(socket); });
            messageHandlers.insert(socket, handler);
        }
    }
    // Called with the mutex released: parsing can end in connectionIdle, and a receiver that asks
    // isConnectionBusy in the same thread would lock the mutex a second time.
    handler->parseMessage(socket, data);
}

// Only logs; the handler keeps its partial line, queue and counters.
void ApiMessageHandlers::resetHandler(QTcpSocket *socket)
{
    LOG_INFO() << "reset handler: " << socket->peerAddress().toString() << " socket: " << static_cast<void *>(socket);
}

bool ApiMessageHandlers::isConnectionBusy(QTcpSocket *socket)
{
    ApiMessageHandler *handler = nullptr;
    {
        QMutexLocker lock(&mutex);
        handler = messageHandlers.value(socket);
    }
    // The handler lives in the caller's thread (the connection's), where it is also deleted.
    return handler && handler->isBusy();
}

void ApiMessageHandlers::releaseHandler(QTcpSocket *socket)
{
    ApiMessageHandler *handler = nullptr;
    {
        QMutexLocker lock(&mutex);
        handler = messageHandlers.take(socket);
    }
    if (!handler)
        return;
    LOG_INFO() << "Release handler: " << static_cast<void *>(handler);
    handler->detach();
    // Later: this can run inside one of the handler's own calls (a write that found the peer gone).
    handler->deleteLater();
}
