/*
 * Holds a control session with one receiver as JSON lines over TCP. A worker loop in SocketOwner
 * connects, writes queued lines, reads replies and connects again until it is stopped; Messenger
 * builds the outgoing objects and turns incoming ones into signalCmd codes. An outgoing message
 * passes from a template through the send signal into the locked queue, in the caller's thread,
 * and the worker takes it from there. Replies are parsed on the worker thread, so templates,
 * caches and heartbeat counters are guarded by m_lock and the flags are atomic, while the timers
 * stay with Messenger's own thread.
 */
#include "connection/Messenger.h"

#include "app/clientversion.h"
#include "app/settings.h"
#include "connection/receivername.h"
#include "connection/socketPortTool.h"
#include "kits/jsonreader.h"
#include "kits/logger.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <limits>

namespace {
const int kConnectWaitMs = 3000;
std::atomic<int> g_connectWaitForTests{0};
const int kIoWaitMs = 100;
// A receiver that refuses at once must not turn the loop into a SYN flood.
const int kMinAttemptGapMs = 1000;
// A receiver that stops reading must not make us buffer without end: no new
// line goes to the socket while the last one is not yet with the system, and
// at most this many lines wait behind it.
const int kMaxQueuedLines = 64;
// A flooding receiver must not make one read take in megabytes at once: the
// socket holds at most this much, and lines are handled a piece at a time.
const qint64 kReadBufferBytes = 64 * 1024;
const qint64 kReadPieceBytes = 16 * 1024;
const int kConnectTimeoutMs = 9000;
const int kHeartbeatIntervalMs = 1000;
// Both retry times count from the moment the socket connected, not from each other.
const int kClientInfoRetry1Ms = 3000;
const int kClientInfoRetry2Ms = 6000;

// Tells an absent or null key from a real value: 0, false and an empty string all count as
// present.
bool present(const QJsonObject &o, const char *key)
{
    const auto it = o.constFind(QLatin1String(key));
    return it != o.constEnd() && !it.value().isNull() && !it.value().isUndefined();
}

// Narrowed to short because the cached fields and the signal values built from it are short.
short value16(const QJsonObject &o, const char *key)
{
    return static_cast<short>(jsonValueToInt(o.value(QLatin1String(key))));
}

// Going through QVariant also accepts a number where text is expected, so 5 becomes "5"; a missing
// key gives an empty string.
QString text(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toVariant().toString();
}
} // namespace

// ---------------------------------------------------------------- SocketOwner

SocketOwner::SocketOwner(QString ip_) : ip(std::move(ip_))
{
    setObjectName(QStringLiteral("Messenger"));
    m_port = socketPortTool::instance()->getMessengerPort();
}

SocketOwner::~SocketOwner() = default;

// Zero or a negative value brings back the normal wait.
void SocketOwner::setConnectWaitForTests(int ms)
{
    g_connectWaitForTests.store(ms > 0 ? ms : 0);
}

// Returns a copy made under the lock, since connectServer may replace the address while the worker
// is about to use it.
QString SocketOwner::currentIp()
{
    QMutexLocker lock(&queueMutex);
    return ip;
}

// Only stores the address. The current connection stays up, and run() uses the new address at its
// next attempt.
void SocketOwner::connectServer(QString ip_)
{
    QMutexLocker lock(&queueMutex);
    ip = std::move(ip_);
}

// Drops the connection without ending the worker: run() leaves its inner loop at the next queued
// line and then connects again, to whatever address is stored by then.
void SocketOwner::disconnectServer()
{
    if (QThread::currentThread() == thread() && socket) {
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->disconnectFromHost();
        } else {
            LOG_DEBUG() << "socketOwner is disconnect";
        }
        return;
    }
    // The socket belongs to the worker thread; let it act there.
    dropRequested.store(true);
}

// Runs in the caller's thread and only queues, so it returns before anything reaches the network.
// When the queue is full the new line is the one discarded; those already waiting keep their
// order.
void SocketOwner::write(QByteArray data)
{
    QByteArray line = toJsonLine(data);
    QMutexLocker lock(&queueMutex);
    // A line that already waits says the same (a reply to a repeated request).
    const bool merged = sendQueue.contains(line);
    if (!merged && sendQueue.size() < kMaxQueuedLines) {
        sendQueue.append(std::move(line));
        return;
    }
    lock.unlock();
    noteBacklog();
}

void SocketOwner::noteBacklog()
{
    // The exchange lets one warning through per connection; run() clears the flag after each
    // successful connect.
    if (!backlogLogged.exchange(true)) {
        LOG_WARN() << "SocketOwner: the receiver is not keeping up; repeated lines are merged, at most"
                   << kMaxQueuedLines << "wait";
    }
}

// Never waits: an empty queue returns false and leaves *line untouched.
bool SocketOwner::takeLine(QByteArray *line)
{
    QMutexLocker lock(&queueMutex);
    if (sendQueue.isEmpty())
        return false;
    *line = sendQueue.takeFirst();
    return true;
}

void SocketOwner::read()
{
    LOG_DEBUG() << "SocketOwner::read" << " currentThreadId" << QThread::currentThreadId();
    if (!socket)
        return;
    while (socket->bytesAvailable() > 0) {
        // droppedLines() is a running count, so only a difference across this append shows that
        // this piece lost a line.
        const int droppedBefore = reader.droppedLines();
        // With 40 KiB waiting, the loop reads 16, 16 and 8 KiB, passing on the lines each piece
        // completes before reading more.
        const QList<QByteArray> lines = reader.append(socket->read(kReadPieceBytes));
        if (reader.droppedLines() != droppedBefore) {
            LOG_WARN() << "SocketOwner::read dropped an over-long line";
        }
        // Lines that arrive together travel as one string; dealStateMessage splits it at the same
        // newline.
        if (!lines.isEmpty())
            emit receCmd(QString::fromUtf8(lines.join('\n')));
    }
}

void SocketOwner::run()
{
    LOG_DEBUG() << "SocketOwner::run" << QThread::currentThreadId();
    QElapsedTimer attempt;
    // Each pass is one attempt with a fresh socket, including the whole life of the connection if
    // it succeeds.
    while (isWorking()) {
        attempt.start();
        const QString address = currentIp();
        LOG_DEBUG() << "SocketOwner::run" << "current_ip " << address;
        // Created here rather than in the constructor so that the socket belongs to the thread
        // that waits on it.
        socket = new QTcpSocket(this);
        // Without this, a half line left from the previous connection would be joined to the first
        // bytes of the new one.
        reader.clear();
        // A drop asked for during the previous connection must not close this one.
        dropRequested.store(false);
        socket->connectToHost(address, quint16(m_port), QIODevice::ReadWrite);
        const int connectWaitMs = g_connectWaitForTests.load() > 0 ? g_connectWaitForTests.load() : kConnectWaitMs;
        // A stop request ends the wait at once (the session's end waits for this thread).
        if (waitConnected(socket, connectWaitMs)) {
            LOG_DEBUG() << "SocketOwner::run" << "connected " << address;
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            socket->setReadBufferSize(kReadBufferBytes);
            // No event loop runs here. The waitFor calls below emit readyRead themselves, and the
            // direct connection runs read() inside them on this thread.
            connect(socket, &QTcpSocket::readyRead, this, &SocketOwner::read, Qt::DirectConnection);
            backlogLogged.store(false);
            emit socketConnectSignal();
            for (;;) {
                if (dropRequested.exchange(false))
                    socket->disconnectFromHost();
                // Bytes the system has not accepted yet hold back the next line, which stays in
                // the queue where repeats can still be merged with it.
                const bool backedUp = socket->bytesToWrite() > 0;
                if (backedUp)
                    noteBacklog();
                QByteArray line;
                const bool haveLine = !backedUp && takeLine(&line);
                // A stop request still lets every queued line go out first.
                if (!haveLine && !isWorking())
                    break;
                if (haveLine) {
                    // The loss shows only when there is a line to send. While heartbeats run that
                    // takes about a second; the line just taken is given up together with the rest
                    // of the queue.
                    if (socket->state() != QAbstractSocket::ConnectedState) {
                        LOG_DEBUG() << " break socket disconnect";
                        break;
                    }
                    LOG_DEBUG() << "write pkt data" << line;
                    socket->write(line);
                    socket->flush();
                    // Waits at most 100 ms; whatever is still unsent then shows up as
                    // bytesToWrite() on the next turn.
                    socket->waitForBytesWritten(kIoWaitMs);
                } else if (socket->state() == QAbstractSocket::ConnectedState) {
                    // Waiting for either still reads what arrives.
                    if (backedUp)
                        socket->waitForBytesWritten(kIoWaitMs);
                    else
                        socket->waitForReadyRead(kIoWaitMs);
                } else {
                    // Lost while idle: noticed at the next line, as for a live socket,
                    // but without spinning on a dead one meanwhile.
                    QThread::msleep(kIoWaitMs);
                }
            }
            // Keeps read() from running during the closing wait below.
            disconnect(socket, &QTcpSocket::readyRead, this, &SocketOwner::read);
        } else if (isWorking()) {
            LOG_DEBUG() << "Connect 57395 failed!";
        }
        {
            QMutexLocker lock(&queueMutex);
            // Lines meant for the old connection must not open the next one, which starts with the
            // client info sent by slotSocketConnect. This also empties the queue after a failed
            // attempt.
            sendQueue.clear();
        }
        if (socket->state() == QAbstractSocket::ConnectedState) {
            socket->disconnectFromHost();
            if (socket->state() != QAbstractSocket::UnconnectedState)
                socket->waitForDisconnected(kIoWaitMs);
        } else {
            LOG_DEBUG() << "socketOwner is disconnect";
        }
        delete socket;
        // read() and disconnectServer() test this pointer, so it must not keep pointing at the
        // deleted socket.
        socket = nullptr;
        // An attempt refused after 20 ms sleeps about 980 ms more, in steps of at most 100 ms so
        // that a stop request is noticed. The lower bound of 1 covers the second running out
        // between the test and the sleep. A connection that lasted longer than a second is retried
        // at once.
        while (isWorking() && attempt.elapsed() < kMinAttemptGapMs)
            QThread::msleep(qBound<qint64>(1, kMinAttemptGapMs - attempt.elapsed(), kIoWaitMs));
    }
    LOG_DEBUG() << "desktop_event thread exit.";
}

// ------------------------------------------------------------------ Messenger

Messenger::Messenger(QString ip_) : ip(std::move(ip_))
{
    const QString name = readClientName();
    clientInfo.object.insert(QStringLiteral("clientName"), name);
    clientInfo.object.insert(QStringLiteral("clientType"), 0);
    clientInfo.object.insert(QStringLiteral("reportClientInfo"), QStringLiteral("N"));
    clientInfo.object.insert(QStringLiteral("versionCode"), clientversion::kVersionCode);
    clientInfo.object.insert(QStringLiteral("versionName"), QLatin1String(clientversion::kVersionName));
    heartbeat.object.insert(QStringLiteral("heartbeat"), 0);
    // Three templates share one key, and the number alone tells the requests apart.
    requestCast.object.insert(QStringLiteral("requestCast"), 7);
    requestFullScreen.object.insert(QStringLiteral("requestCast"), 8);
    requestTVMirror.object.insert(QStringLiteral("requestCast"), 9);
    cancelRequest.object.insert(QStringLiteral("cancelCastRequest"), QStringLiteral("N"));
    exitFullscreen.object.insert(QStringLiteral("exitFullscreen"), QStringLiteral("N"));
    // The send methods change only replyCastInvite; this other key goes out as 1 with every reply.
    inviteReply.object.insert(QStringLiteral("replayInviteCast"), 1);
    inviteReply.object.insert(QStringLiteral("replyCastInvite"), 1);
    replyShareFile.object.insert(QStringLiteral("replyShareFile"), 0);
    shareFileStatus.object.insert(QStringLiteral("shareFileStatus"), 0);
    replyInfo.object.insert(QStringLiteral("replyInfo"), QStringLiteral("N"));
    goodbye.object.insert(QStringLiteral("disconnect"), QStringLiteral("N"));
    cancelCast.object.insert(QStringLiteral("cancelCast"), true);
    oathConnect.object.insert(QStringLiteral("oathConnect"), name);
    clientOsInfo.object.insert(QStringLiteral("clientName"), name);
    clientOsInfo.object.insert(QStringLiteral("clientOSType"), 0);
    for (Template *t : {&clientInfo, &heartbeat, &requestCast, &requestFullScreen, &requestTVMirror,
                        &cancelRequest, &exitFullscreen, &inviteReply, &replyShareFile, &shareFileStatus,
                        &replyInfo, &goodbye, &cancelCast, &oathConnect, &clientOsInfo})
        t->document.setObject(t->object);
    qDebug().noquote() << oathConnect.document.toJson(QJsonDocument::Compact);

    // Both timers belong to the thread that builds the Messenger, so code on the worker reaches
    // them through queued calls.
    heartbeatTimer = new QTimer(this);
    heartbeatTimer->setInterval(kHeartbeatIntervalMs);
    connectTimer = new QTimer(this);
    connectTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the time-out is a promise to the user.
    connectTimer->setTimerType(Qt::PreciseTimer);
    // Runs once from construction and covers both connecting and the first replyClientInfo. At up
    // to 3 s per attempt, about three attempts to an address that does not answer fit into it.
    connectTimer->setInterval(kConnectTimeoutMs);

    socketOwner = new SocketOwner(ip);
    // write() touches only the locked queue, so it can run directly in whichever thread emits
    // send.
    connect(this, &Messenger::send, socketOwner, &SocketOwner::write, Qt::DirectConnection);
    // Direct, so parsing and every signalCmd that comes from a reply happen on the worker thread.
    connect(socketOwner, &SocketOwner::receCmd, this, &Messenger::dealStateMessage, Qt::DirectConnection);
    // Emitted on the worker and therefore queued to this object's thread, whose event loop the
    // single-shot retries need.
    connect(socketOwner, &SocketOwner::socketConnectSignal, this, &Messenger::slotSocketConnect);
    socketOwner->startWork();
    connect(this, &Messenger::signalStartHeartbeat, this, &Messenger::startHeartbeatTimer);
    connect(heartbeatTimer, &QTimer::timeout, this, &Messenger::sendHeartbeat, Qt::QueuedConnection);
    connect(connectTimer, &QTimer::timeout, this, &Messenger::connectTimeout, Qt::QueuedConnection);
    connectTimer->start();
    LOG_DEBUG() << "Messenger::Messenger" << QThread::currentThreadId();
}

Messenger::~Messenger()
{
    LOG_DEBUG() << "Messenger::~Messenger";
    // The worker calls dealStateMessage directly on this object, so it is stopped while the
    // members it uses still exist.
    socketOwner->stopWork();
    delete socketOwner;
}

// Serialises under the lock but emits outside it, so m_lock is never held while write() takes the
// queue's lock.
void Messenger::sendTemplate(Template &t)
{
    QByteArray bytes;
    {
        QMutexLocker lock(&m_lock);
        t.document.setObject(t.object);
        bytes = t.document.toJson(QJsonDocument::Indented);
    }
    emit send(bytes);
}

// The new value stays in the template for later sends. The lock is given up first because
// sendTemplate(t) takes it again.
void Messenger::sendTemplate(Template &t, const char *key, const QJsonValue &value)
{
    {
        QMutexLocker lock(&m_lock);
        t.object.insert(QLatin1String(key), value);
    }
    sendTemplate(t);
}

void Messenger::sendClientInfo() { sendTemplate(clientInfo); }

// Compares and stores under one lock, and returns true only for a change. From a cached 0, the
// values 1, 1, 0 give two signals.
bool Messenger::updateCache(short &cache, short v)
{
    QMutexLocker lock(&m_lock);
    if (cache == v)
        return false;
    cache = v;
    return true;
}

void Messenger::dealStateMessage(QString cmd)
{
    LOG_DEBUG() << "Messenger::dealStateMessage" << " currentThreadId" << QThread::currentThreadId();
    const QStringList pieces = cmd.split(QLatin1Char('\n'));
    for (const QString &piece : pieces) {
        LOG_DEBUG() << "dealStateMessage item: " << piece;
        if (piece.isEmpty())
            continue;
        // A line that does not parse, or is not an object, is skipped alone; the lines after it
        // are still handled.
        nvjson::ParseError error;
        const QJsonDocument doc = nvjson::parse(piece.toUtf8(), &error);
        if (error.error != nvjson::Error::None) {
            LOG_DEBUG() << " dealStateMessage QJsonParseError" << error.errorString();
            continue;
        }
        if (!doc.isObject())
            continue;
        handleObject(doc.object());
    }
}

// One object may carry several keys, and each is checked on its own. The order below is the order
// of the signals, so modes sent along with the first replyClientInfo are reported before
// MessengerConnected.
void Messenger::handleObject(const QJsonObject &o)
{
    if (present(o, "replyHeartbeat")) {
        QMutexLocker lock(&m_lock);
        // Any heartbeat reply clears the count and also takes back what addTimeOutCount added to
        // the limit.
        unansweredCount = 0;
        unansweredLimit = 10;
    }
    const struct {
        const char *key;
        short Messenger::*cache;
        short code;
    } cached[] = {
        {"castMode", &Messenger::castMode, MessengerCastMode},
        {"mirrorMode", &Messenger::mirrorMode, MessengerMirrorMode},
        {"multiScreen", &Messenger::multiScreen, MessengerMultiScreen},
        {"castState", &Messenger::castState, MessengerCastState},
    };
    // Only these four are filtered through a cache; the other numeric keys are signalled again on
    // every repeat.
    for (const auto &c : cached) {
        if (!present(o, c.key))
            continue;
        const short v = value16(o, c.key);
        if (updateCache(this->*(c.cache), v))
            emit signalCmd(c.code, v);
    }
    if (present(o, "disconnectClient"))
        emit signalCmd(short(MessengerDisconnectClient));
    if (present(o, "supportMirror")) {
        const short v = value16(o, "supportMirror");
        // Other values are ignored without a signal, as are rotations outside 0 to 360 below.
        if (v == 0 || v == 1)
            emit signalCmd(short(MessengerSupportMirror), v);
    }
    if (present(o, "rotation")) {
        const short v = value16(o, "rotation");
        if (v >= 0 && v <= 360)
            emit signalCmd(short(MessengerRotation), v);
    }
    if (present(o, "replyCastRequest"))
        emit signalCmd(short(MessengerReplyCastRequest), value16(o, "replyCastRequest"));
    if (present(o, "inviteCast"))
        emit signalCmd(short(MessengerInviteCast), text(o, "inviteCast"));
    if (present(o, "cancelCastInvite"))
        emit signalCmd(short(MessengerCancelCastInvite));
    if (present(o, "reportInfo"))
        sendReplyInfor();
    if (present(o, "deviceName")) {
        const QString name = cleanReceiverName(text(o, "deviceName"));
        bool changed = false;
        {
            QMutexLocker lock(&m_lock);
            // Compared after cleaning, so a name that cleans to the same text causes no signal.
            if (name != deviceName) {
                deviceName = name;
                changed = true;
            }
        }
        if (changed)
            emit signalCmd(short(MessengerDeviceName), name);
    }
    if (present(o, "replyClientInfo")) {
        bool expected = false;
        // Only the first reply wins this exchange. After a reconnect the flag is still set, so
        // MessengerConnected is not repeated and the heartbeat timer simply keeps running.
        if (connected.compare_exchange_strong(expected, true)) {
            // The timer belongs to the main thread.
            QMetaObject::invokeMethod(connectTimer, "stop", Qt::QueuedConnection);
            emit signalCmd(short(MessengerConnected));
            // The first heartbeat goes out at once from the worker; the timer, started through a
            // signal in its own thread, sends the rest.
            sendHeartbeat();
            emit signalStartHeartbeat();
        }
        // Set for every reply, not just the first, since each new connection clears it and waits
        // for its own answer.
        clientInfoAcked.store(true);
    }
    if (present(o, "replyExitFullscreen"))
        emit signalCmd(short(MessengerExitFullscreen));
    if (present(o, "requestShareFile"))
        emit signalCmd(short(MessengerRequestShareFile), text(o, "requestShareFile"));
}

void Messenger::connectTimeout()
{
    LOG_DEBUG() << "Messenger::connectTimeout";
    // The first reply may have stopped the timer only after it had already fired.
    if (connected.load())
        return;
    slotConnectFailed();
}

// Reports the failure and stops heartbeats, but the worker goes on trying until stopWork is
// called.
void Messenger::slotConnectFailed()
{
    LOG_DEBUG() << "Messenger::slotConnectFailed";
    emit signalCmd(short(MessengerConnectTimeout));
    heartbeatTimer->stop();
}

void Messenger::sendHeartbeat()
{
    // A paused beat is not counted either, so a pause by itself cannot lead to a time-out.
    if (paused.load())
        return;
    QByteArray bytes;
    qint16 count;
    bool timedOut;
    {
        QMutexLocker lock(&m_lock);
        heartbeat.object.insert(QStringLiteral("heartbeat"), heartbeatSequence);
        // Goes back to 0 after the largest 32-bit value instead of overflowing.
        heartbeatSequence = heartbeatSequence == std::numeric_limits<qint32>::max() ? 0 : heartbeatSequence + 1;
        heartbeat.document.setObject(heartbeat.object);
        bytes = heartbeat.document.toJson(QJsonDocument::Indented);
        count = unansweredCount;
        // Tested before counting this beat. With a limit of 10, beats that follow a reply see 0,
        // 1, 2 and so on, so the twelfth unanswered one sees 11 and reports the time-out. Each
        // further beat reports it again until a reply arrives.
        timedOut = unansweredCount > unansweredLimit;
        // Saturate: a wrapped count would silence code 10 on a long-dead receiver.
        if (unansweredCount < std::numeric_limits<qint16>::max())
            ++unansweredCount;
    }
    emit send(bytes);
    LOG_DEBUG() << "Messenger heartbeat:" << count;
    if (timedOut)
        emit signalCmd(short(MessengerHeartbeatTimeout));
}

void Messenger::startHeartbeatTimer()
{
    // Starting an active QTimer would restart its interval and delay the next beat.
    if (!heartbeatTimer->isActive())
        heartbeatTimer->start(kHeartbeatIntervalMs);
}

// These methods only queue their message; returning does not mean that the receiver got it.
void Messenger::sendRequestCast() { sendTemplate(requestCast); }
void Messenger::sendRequestFullScreenMsg() { sendTemplate(requestFullScreen); }
void Messenger::sendRequestTVMirrorMsg() { sendTemplate(requestTVMirror); }
void Messenger::senCancelRequestMsg() { sendTemplate(cancelRequest); }
void Messenger::sendCancelFullScreenMsg() { sendTemplate(exitFullscreen); }
void Messenger::sendDisconnect() { sendTemplate(goodbye); }
void Messenger::sendStopCast() { sendTemplate(cancelCast); }
void Messenger::sendReplyInfor() { sendTemplate(replyInfo); }
// The three answers share one template, so each sets its own value: 1 allows, 0 denies, 2 reports
// that the invitation timed out.
void Messenger::sendInviteCastAllowMsg() { sendTemplate(inviteReply, "replyCastInvite", 1); }
void Messenger::sendInviteCastDenyMsg() { sendTemplate(inviteReply, "replyCastInvite", 0); }
void Messenger::sendInviteCastTimeoutMsg() { sendTemplate(inviteReply, "replyCastInvite", 2); }
void Messenger::sendReplyShareFile(int sate) { sendTemplate(replyShareFile, "replyShareFile", sate); }
void Messenger::sendShareFileState(int sate) { sendTemplate(shareFileStatus, "shareFileStatus", sate); }

// Reads the name again so that a rename reaches the receiver; the template keeps it for the client
// info sent after later reconnects.
void Messenger::senClientInfor()
{
    sendTemplate(clientInfo, "clientName", readClientName());
}

void Messenger::dealDisconnect()
{
    // Stopped first so that the timer queues no more lines behind those run() still has to write.
    heartbeatTimer->stop();
    socketOwner->stopWork();
}

void Messenger::addTimeOutCount()
{
    LOG_DEBUG() << "Messenger::addTimeOutCount";
    QMutexLocker lock(&m_lock);
    // Calls add up: two of them raise a limit of 10 to 20, until the next heartbeat reply sets it
    // back to 10.
    unansweredLimit += 5;
}

// The timer keeps ticking during a pause; sendHeartbeat just returns early, so resume takes effect
// at the next tick.
void Messenger::pause() { paused.store(true); }
void Messenger::resume() { paused.store(false); }

void Messenger::slotSocketConnect()
{
    // Cleared before sending, or an answer from the previous connection would suppress both
    // retries.
    clientInfoAcked.store(false);
    LOG_DEBUG() << "Messenger::slotSocketConnect";
    sendClientInfo();
    // Without an answer, the info goes out at 0, 3 and 6 s after the connect. Passing this as
    // context cancels a pending retry when the Messenger is destroyed.
    QTimer::singleShot(kClientInfoRetry1Ms, Qt::PreciseTimer, this, [this] {
        LOG_DEBUG() << "Messenger::slotSocketConnect time 2";
        if (!clientInfoAcked.load())
            sendClientInfo();
    });
    QTimer::singleShot(kClientInfoRetry2Ms, Qt::PreciseTimer, this, [this] {
        LOG_DEBUG() << "Messenger::slotSocketConnect time 3";
        if (!clientInfoAcked.load())
            sendClientInfo();
    });
}
