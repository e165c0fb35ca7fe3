/*
 * Carries out the JSON commands of the local control API and turns later events of the cast, the
 * control session and the connect helper into reply lines. A command enters through runApiCommand,
 * which finds its handler in a table; the handler answers at once or notes in m_waiting which
 * client gets the later answer. Later results arrive by signal or timer and end in sendReply,
 * which fills a kept JSON template, picks the client and emits sendMsg. announceAwaited then tells
 * the transport how many results a client still waits for. No lock guards this shared state, so
 * commands and results must run in the object's own thread.
 */
#include "localapi/ApiController.h"

#include "app/settings.h"
#include "app/startup.h"
#include "connection/Messenger.h"
#include "connection/jsonline.h"
#include "localapi/ConnectDeviceHelper.h"
#include "localapi/DevicesManager.h"
#include "localapi/apipreview_v2.h"
#include "localapi/apirequest.h"
#include "kits/logger.h"
#include "mirror/stream/desktop_rtsp.h"
#include "mirror/input/pointercontrl.h"
#include "platform/extendscreensupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHostInfo>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace {

// Each of these names is a template's key and a member inside its reply, and for results that come
// later also the key in m_waiting. awaitReply and sendReply must therefore use the same constant,
// or the result goes to all clients while the wait stays open.
const QString kStartShare = QStringLiteral("replyStartShareScreen");
const QString kConnectDevice = QStringLiteral("replyConnectDevice");
const QString kCheckPassword = QStringLiteral("replyCheckPassword");
const QString kStartControl = QStringLiteral("replyStartControlServer");
const QString kControlState = QStringLiteral("replyControlServerState");
const QString kRequestCast = QStringLiteral("replyControlServerRequestCast");
const QString kCancelFullScreen = QStringLiteral("replyControlServerCancelFullScreen");
const QString kExtraInfo = QStringLiteral("replyGetExtraInfo");

bool isValidAddress(const QString &text)
{
    return !text.isEmpty() && isIpAddress(text);
}

// A name that goes into the receivers' line protocols may not break a line.
bool isSingleLine(const QString &text)
{
    return !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r'))
        && !text.contains(QLatin1Char('\0'));
}

// A parameter the conversions would misread fails its command, as a missing one does.
bool malformed(const QJsonObject &request, std::initializer_list<std::pair<const char *, ApiKind>> keys)
{
    // Handlers list optional parameters here too and test presence separately with hasApiValue. An
    // empty key means that nothing was found wrong; otherwise only the parameter's name is logged,
    // not its value.
    const QString key = malformedApiParameter(request, keys);
    if (key.isEmpty())
        return false;
    LOG_WARN().noquote() << "local API: the parameter" << key << "is malformed";
    return true;
}

// A parameter called "result" hides this helper, which is why the dealConnectResult overloads
// spell their objects out while the other result methods call their parameter "value".
QJsonObject result(int value)
{
    return QJsonObject{{QStringLiteral("result"), value}};
}

std::unique_ptr<ApiPreviewWindow> makeDefaultPreview()
{
    // Widgets need a QApplication; a process without one gets the stand-in.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return std::make_unique<ApiPreviewV2>();
    return makeLoggingApiPreview();
}

} // namespace

// The first load spares later callers the mutex. The second test, under the lock, keeps two
// threads that both saw null from building two controllers. The object and its timers belong to
// the thread of whichever caller comes first, so that thread needs a running event loop.
ApiController *ApiController::getInstance()
{
    static std::atomic<ApiController *> instance{nullptr};
    static QMutex creation;
    if (ApiController *c = instance.load())
        return c;
    QMutexLocker lock(&creation);
    if (!instance.load())
        instance.store(new ApiController(DevicesManager::getInstance()));
    return instance.load();
}

// Passes an empty maker on, which the other constructor replaces by makeDefaultPreview.
ApiController::ApiController(DevicesManager *devices, QObject *parent)
    : ApiController(devices, ApiPreviewMaker(), parent)
{
}

// A caller can supply its own preview maker; the maker is only stored here and first called by
// preview(). m_devicesManager may be null, which dealGetDeviceList allows for.
ApiController::ApiController(DevicesManager *devices, ApiPreviewMaker makePreview, QObject *parent)
    : ApiCommandTarget(parent),
      m_makePreview(makePreview ? std::move(makePreview) : ApiPreviewMaker(&makeDefaultPreview)),
      m_devicesManager(devices),
      m_quit([](int code) { QCoreApplication::exit(code); })
{
    // Must come before anything can reply: sendReply on a key without a template would create an
    // empty object and send a line that lacks the member naming the reply.
    buildReplyTemplates();
    gTouchAble.store(true);
    connect(this, &ApiController::signalStartTVMirror, this, &ApiController::startTVMirror);
    connect(this, &ApiController::signalStopTVMirror, this, &ApiController::stopTVMirror);

    // Owned through the QObject parent, so the destructor does not delete it.
    m_connectHelper = new ConnectDeviceHelper(this);
    // Signal and slot are both overloaded, so each pair has to be picked by its argument list: the
    // form with two arguments leads to a reply without an address, the one with three to a reply
    // with it.
    connect(m_connectHelper, QOverload<int, QString>::of(&ConnectDeviceHelper::connectResultSignal), this,
            QOverload<int, QString>::of(&ApiController::dealConnectResult));
    connect(m_connectHelper, QOverload<int, QString, QString>::of(&ConnectDeviceHelper::connectResultSignal), this,
            QOverload<int, QString, QString>::of(&ApiController::dealConnectResult));
    connect(m_connectHelper, &ConnectDeviceHelper::checkPsResultSignal, this,
            &ApiController::dealCheckPasswordResult);
    connect(m_connectHelper, &ConnectDeviceHelper::getExtraInfoSignal, this, &ApiController::dealGetExtraInfoResult);
    // Sender and receiver are the same object, so an emit in its own thread runs
    // updateControlState before it returns. The handlers rely on that: m_inRequest is still set,
    // so awaitReply and sendReply see the requesting client. With a queued connection awaitReply
    // would do nothing and the answers would go to every client.
    connect(this, &ApiController::signalNotifyStatus, this, &ApiController::updateControlState);

    m_delayedStart.setSingleShot(true);
    // Reads m_castIp when the timer fires, not when it is armed, so the address of the latest
    // startShareScreen counts.
    connect(&m_delayedStart, &QTimer::timeout, this, [this] { startMirror(m_castIp); });
    m_lossWatch.setInterval(20);
    // The session drops what a replaced cast or heart-beat still has queued;
    // the control session's reports are queued, and act only while theirs is current.
    connect(&m_receiver, &ReceiverSession::castStatus, this, &ApiController::mirroringStatus);
    connect(&m_receiver, &ReceiverSession::heartbeatState, this, &ApiController::updateLayoutStatus);
    connect(&m_receiver, &ReceiverSession::report, this, [this](const ReceiverReport &r) {
        if (m_receiver.isCurrent(r))
            receiverReport(r);
    }, Qt::QueuedConnection);
    connect(&m_lossWatch, &QTimer::timeout, this, &ApiController::checkLostCast);

    // Only a missing name is filled in, with at most the first 13 characters of the host name; a
    // saved one is kept.
    if (readClientName().isEmpty())
        saveClientName(QHostInfo::localHostName().left(13));
    // Written at each construction, so a differing saved value does not survive a new controller.
    saveVirtualAudioEnable(true);
    resetSessionInfo();
}

ApiController::~ApiController()
{
    // The timers go first, so that neither can start a cast again after stopMirror.
    cancelPendingStart();
    stopMirror();
    m_preview.reset();
}

// Maps the command names to member functions. The table is built once, on first use; a new command
// needs an entry here and, if it replies, a template in buildReplyTemplates.
const QHash<QString, ApiController::Handler> &ApiController::commandTable()
{
    static const QHash<QString, Handler> table{
        {QStringLiteral("startShareScreen"), &ApiController::dealStartShareScreen},
        {QStringLiteral("stopShareScreen"), &ApiController::dealStopShareScreen},
        {QStringLiteral("startTVMirror"), &ApiController::dealStartTVMirror},
        {QStringLiteral("stopTVMirror"), &ApiController::dealStopTVMirror},
        {QStringLiteral("stopRunning"), &ApiController::dealStopRunning},
        {QStringLiteral("getShareScreenState"), &ApiController::dealGetShareScreenState},
        {QStringLiteral("setShareScreenTouchable"), &ApiController::dealSetShareScreenTouchable},
        {QStringLiteral("setTVMirrorTitle"), &ApiController::dealSetTVMirrorTitle},
        {QStringLiteral("setTVMirrorIcon"), &ApiController::dealSetTVMirrorIcon},
        {QStringLiteral("getDeviceList"), &ApiController::dealGetDeviceList},
        {QStringLiteral("connectDevice"), &ApiController::dealConnectDevice},
        {QStringLiteral("disconnectDevice"), &ApiController::dealDisconnectDevice},
        {QStringLiteral("checkPassword"), &ApiController::dealCheckPasswod},
        {QStringLiteral("startControlServer"), &ApiController::dealStartControlServer},
        {QStringLiteral("stopControlServer"), &ApiController::dealStopControlServer},
        {QStringLiteral("controlServerRequestCast"), &ApiController::dealControlServerRequestCast},
        {QStringLiteral("setShareScreenVolume"), &ApiController::dealSetShareScreenVolume},
        {QStringLiteral("pauseShareScreen"), &ApiController::dealPauseCast},
        {QStringLiteral("resumeShareScreen"), &ApiController::dealResumeCast},
        {QStringLiteral("setClientName"), &ApiController::dealSetClientName},
        {QStringLiteral("getClientName"), &ApiController::dealGetClientName},
        {QStringLiteral("controlServerCancelFullScreen"), &ApiController::dealControlServerCancelFullScreen},
        {QStringLiteral("getExtraInfo"), &ApiController::dealGetExtraInfo},
    };
    return table;
}

void ApiController::runApiCommand(const QString &command, const QJsonObject &request, quint64 client)
{
    // An unknown name yields a null member pointer, and the command is dropped without a reply.
    const Handler handler = commandTable().value(command);
    if (!handler)
        return;
    // While this flag is set, sendReply answers m_client directly and awaitReply can register it.
    // Both fields are reset after the handler, so that a result arriving later is not taken for an
    // answer to this request.
    m_inRequest = true;
    m_client = client;
    (this->*handler)(request);
    m_inRequest = false;
    m_client = kAllClients;
    // Runs after the handler, so the new count goes out before control returns to the transport
    // and it emits commandDone. A wait that was added and removed within the handler causes no
    // signal.
    announceAwaited();
}

// Removes every wait of the client. A result that then arrives finds no entry in m_waiting, and
// sendReply falls back to kAllClients.
void ApiController::forgetApiClient(quint64 client)
{
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (it.value() == client)
            it = m_waiting.erase(it);
        else
            ++it;
    }
    announceAwaited();
}

// Compares the waits counted now with the counts last announced and emits only the differences. If
// client 5 waits for two results and one arrives, its count goes from 2 to 1 and resultsAwaited(5,
// 1) is sent; after the second, the first loop sends 0 and forgets the client.
void ApiController::announceAwaited()
{
    QHash<quint64, int> counts;
    for (const quint64 client : qAsConst(m_waiting))
        if (client != kAllClients)
            ++counts[client];
    // Clients without any wait left are absent from counts, so they need this separate pass to be
    // told 0.
    for (auto it = m_announced.begin(); it != m_announced.end();) {
        if (counts.contains(it.key())) {
            ++it;
            continue;
        }
        emit resultsAwaited(it.key(), 0);
        it = m_announced.erase(it);
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // A client not announced before reads as 0 here, which never equals a counted value, since
        // counts holds only clients with at least one wait.
        if (m_announced.value(it.key()) == it.value())
            continue;
        m_announced.insert(it.key(), it.value());
        emit resultsAwaited(it.key(), it.value());
    }
}

void ApiController::dropSessionWaits()
{
    // Their answers come over the control session only.
    m_waiting.remove(kRequestCast);
    // Once the session is gone no answer can end these two waits, and the clients would be counted
    // as waiting for good.
    m_waiting.remove(kCancelFullScreen);
    // Within a request runApiCommand announces the change itself once the handler is done.
    if (!m_inRequest)
        announceAwaited();
}

// Gives each reply a lasting object that starts with its own name as a member. sendReply adds
// members to it and sends the whole, so a line also carries what earlier replies of the same name
// left there.
void ApiController::buildReplyTemplates()
{
    const QStringList keys{QStringLiteral("replyShareScreenState"),
                           QStringLiteral("replyGetDeviceList"),
                           kConnectDevice,
                           QStringLiteral("replyDisconnectDevice"),
                           kCheckPassword,
                           QStringLiteral("replyStopShareScreen"),
                           QStringLiteral("replyResumeShareScreen"),
                           QStringLiteral("replyPauseShareScreen"),
                           QStringLiteral("replySetShareScreenTouchable"),
                           kStartShare,
                           QStringLiteral("replyShareScreenVolume"),
                           kStartControl,
                           kControlState,
                           QStringLiteral("replyStopControlServer"),
                           kRequestCast,
                           QStringLiteral("replySetClientName"),
                           QStringLiteral("replyGetClientName"),
                           kExtraInfo,
                           kCancelFullScreen};
    for (const QString &key : keys)
        m_templates.insert(key, QJsonObject{{key, QStringLiteral("N")}});
    // These three replies report success without a member list from the caller, so their result is
    // set once and stays.
    for (const char *fixed : {"replyDisconnectDevice", "replyStopShareScreen", "replyStopControlServer"})
        m_templates[QLatin1String(fixed)].insert(QStringLiteral("result"), 1);
}

// Registers the requesting client for a result that comes after the handler. There is one entry
// for each reply name: if client 2 asks while client 1 still waits for the same reply, client 2
// takes its place. Outside a request it does nothing, and the result goes to all.
void ApiController::awaitReply(const QString &replyKey)
{
    if (m_inRequest)
        m_waiting.insert(replyKey, m_client);
}

// Merges the members into the stored template and sends the whole object as one line. Inside a
// request it leaves m_waiting untouched, so a refusal sent to one client does not end another
// client's wait for the same reply. Outside, take() removes the wait and gives 0, which is
// kAllClients, if there was none.
void ApiController::sendReply(const QString &replyKey, const QJsonObject &members)
{
    // A reference, not a copy: members that this call does not mention keep their last value.
    // dealConnectResult has to remove "IP" for that reason.
    QJsonObject &object = m_templates[replyKey];
    for (auto it = members.begin(); it != members.end(); ++it)
        object.insert(it.key(), it.value());
    // An answer within the request goes to its client; a later one to whoever
    // waits for it, else to all.
    const quint64 client = m_inRequest ? m_client : m_waiting.take(replyKey);
    emit sendMsg(toJsonLine(object), client);
    // Must follow sendMsg, because the transport expects the result before the count that ends the
    // wait.
    if (!m_inRequest)
        announceAwaited();
}

// ---- the request handlers ----

void ApiController::dealStartShareScreen(const QJsonObject &request)
{
    // The results of this reply are 0 for a bad request or a cast that never got going, 1 for the
    // first frame sent, 2 for a cast lost after a result was reported, 3 for an end by the
    // receiver or the desktop, and 4 for an unsupported extended screen.
    if (!hasApiValue(request, QStringLiteral("IP"))) {
        sendReply(kStartShare, result(0));
        return;
    }
    if (malformed(request, {{"IP", ApiKind::Text}, {"touchAble", ApiKind::Bool}, {"extendScreen", ApiKind::Bool}})) {
        sendReply(kStartShare, result(0));
        return;
    }
    m_castIp = apiText(request, QStringLiteral("IP"));
    // A fresh request begins with no restarts counted and its result still owed. With the count at
    // 0, mirroringStatus reports a failed first attempt at once instead of retrying, unless the
    // connection was lost.
    m_reconnectCount = 0;
    m_resultReported = false;
    if (hasApiValue(request, QStringLiteral("touchAble")))
        gTouchAble.store(apiBool(request, QStringLiteral("touchAble")));
    const bool extend = apiBool(request, QStringLiteral("extendScreen"));
    if (extend && !isExtendScreenSupported()) {
        sendReply(kStartShare, result(4));
        return;
    }
    saveExtendScreenEnable(extend);
    // Only after the refusals above, which answer at once; registered earlier, they would leave a
    // wait that nothing ends.
    awaitReply(kStartShare);
    // Stops a start or loss watch left from an earlier request; otherwise it could start a second
    // cast beside this one.
    cancelPendingStart();
    // A running cast is stopped first and the new one follows after m_restartDelayMs through
    // m_delayedStart. The client's wait spans that pause.
    if (m_receiver.isCasting()) {
        stopMirror();
        m_delayedStart.start(m_restartDelayMs);
    } else {
        startMirror(m_castIp);
    }
}

void ApiController::dealStopShareScreen(const QJsonObject &)
{
    cancelPendingStart();
    stopMirror();
    sendReply(QStringLiteral("replyStopShareScreen"));
}

// This command has no reply: a missing, malformed or invalid address ends in the log at most.
void ApiController::dealStartTVMirror(const QJsonObject &request)
{
    if (!hasApiValue(request, QStringLiteral("IP")) || malformed(request, {{"IP", ApiKind::Text}}))
        return;
    const QString ip = apiText(request, QStringLiteral("IP"));
    LOG_DEBUG().noquote() << "start TVMirror " << ip;
    if (isValidAddress(ip)) {
        emit signalStartTVMirror(ip);
        LOG_DEBUG() << "ApiController::dealStartTVMirror" << " over";
    } else {
        LOG_DEBUG() << "start TVMirror ip is not format !";
    }
}

void ApiController::dealStopTVMirror(const QJsonObject &)
{
    emit signalStopTVMirror();
    LOG_DEBUG() << "ApiController::dealStopTVMirror" << " over";
}

// Ends the cast before asking the application to quit. There is no reply, so a client sees only
// its connection go.
void ApiController::dealStopRunning(const QJsonObject &)
{
    cancelPendingStart();
    stopMirror();
    m_quit(0);
}

void ApiController::dealGetShareScreenState(const QJsonObject &)
{
    // "sharing" comes from the receiver session alone; a cast that waits in m_delayedStart is not
    // taken into account.
    sendReply(QStringLiteral("replyShareScreenState"),
              QJsonObject{{QStringLiteral("sharing"), m_receiver.isCasting()},
                          {QStringLiteral("touchAble"), gTouchAble.load()},
                          {QStringLiteral("supportExtendScreen"), isExtendScreenSupported()},
                          {QStringLiteral("installExtendScreenDrive"), isExtendScreenDriverInstalled()},
                          {QStringLiteral("volume"), readVolumeSetting()}});
}

void ApiController::dealSetShareScreenTouchable(const QJsonObject &request)
{
    if (!hasApiValue(request, QStringLiteral("touchAble")) || malformed(request, {{"touchAble", ApiKind::Bool}})) {
        sendReply(QStringLiteral("replySetShareScreenTouchable"), result(0));
        return;
    }
    gTouchAble.store(apiBool(request, QStringLiteral("touchAble")));
    sendReply(QStringLiteral("replySetShareScreenTouchable"), result(1));
}

void ApiController::dealSetTVMirrorTitle(const QJsonObject &request)
{
    LOG_DEBUG() << "ApiController::dealSetTVMirrorTitle";
    if (!hasApiValue(request, QStringLiteral("title")) || malformed(request, {{"title", ApiKind::Text}}))
        return;
    const QString title = apiText(request, QStringLiteral("title"));
    LOG_DEBUG().noquote() << "ApiController::dealSetTVMirrorTitle" << title;
    // An existing preview changes at once, but none is created just for the title; the value is
    // stored in either case.
    if (m_preview)
        m_preview->applyTitle(title);
    setTvMirrorTitle(title);
}

void ApiController::dealSetTVMirrorIcon(const QJsonObject &request)
{
    LOG_DEBUG() << "ApiController::dealSetTVMirrorIcon";
    if (!hasApiValue(request, QStringLiteral("icon")) || malformed(request, {{"icon", ApiKind::Text}}))
        return;
    const QString path = apiText(request, QStringLiteral("icon"));
    LOG_DEBUG().noquote() << "ApiController::dealSetTVMirrorIcon" << path;
    if (m_preview)
        m_preview->applyIconFile(path);
    setTvMirrorIcon(path);
}

void ApiController::dealGetDeviceList(const QJsonObject &)
{
    // getDeviceListJson fills both variables. Without a manager the reply still goes out, with
    // length 0 and an empty array.
    int length = 0;
    QJsonArray data;
    if (m_devicesManager)
        m_devicesManager->getDeviceListJson(length, data);
    sendReply(QStringLiteral("replyGetDeviceList"),
              QJsonObject{{QStringLiteral("length"), length}, {QStringLiteral("data"), data}});
}

// Takes an address or a pincode; if both are given, "IP" wins. Neither, or a malformed one, is
// answered with result 0 and an empty name. The actual outcome comes later through one of the
// dealConnectResult overloads.
void ApiController::dealConnectDevice(const QJsonObject &request)
{
    QString text;
    if (malformed(request, {{"IP", ApiKind::Text}, {"pincode", ApiKind::Text}})) {
        dealConnectResult(0, QString());
        return;
    }
    if (hasApiValue(request, QStringLiteral("IP")))
        text = apiText(request, QStringLiteral("IP"));
    else if (hasApiValue(request, QStringLiteral("pincode")))
        text = apiText(request, QStringLiteral("pincode"));
    else {
        dealConnectResult(0, QString());
        return;
    }
    LOG_DEBUG() << "ApiController::dealConnectDevice";
    // A request refused because a procedure runs gets no reply, and must not
    // take the running one's reply from its client.
    if (m_connectHelper->isBusy())
        return;
    awaitReply(kConnectDevice);
    // A procedure that did not start will send no result, so the wait is taken back before
    // runApiCommand counts it.
    if (!m_connectHelper->connectDevice(text))
        m_waiting.remove(kConnectDevice);
}

void ApiController::dealDisconnectDevice(const QJsonObject &)
{
    cancelPendingStart();
    stopMirror();
    // The heart-beat would go on telling the receiver about a client that has left.
    m_receiver.endHeartbeat();
    endControlSession();
    sendReply(QStringLiteral("replyDisconnectDevice"));
}

// Answers 0 at once for bad input; otherwise the helper's result arrives through
// dealCheckPasswordResult. The address is logged, the password is not.
void ApiController::dealCheckPasswod(const QJsonObject &request)
{
    const QString ip = apiText(request, QStringLiteral("IP"));
    const QString password = apiText(request, QStringLiteral("password"));
    LOG_DEBUG().noquote() << "ApiController::dealCheckPasswod" << "ip" << ip;
    // A line break or NUL would be cut out on the way, and another password checked.
    if (malformed(request, {{"IP", ApiKind::Text}, {"password", ApiKind::Text}}) || ip.isEmpty()
        || password.isEmpty() || !isSingleLine(password) || !isValidAddress(ip)) {
        dealCheckPasswordResult(0);
        return;
    }
    // As in dealConnectDevice, a busy helper means no reply at all. The three commands that use
    // the helper share this one busy state, so a running getExtraInfo also holds off
    // checkPassword.
    if (m_connectHelper->isBusy())
        return;
    awaitReply(kCheckPassword);
    if (!m_connectHelper->checkPassword(ip, password))
        m_waiting.remove(kCheckPassword);
}

void ApiController::dealStartControlServer(const QJsonObject &request)
{
    const QString ip = apiText(request, QStringLiteral("IP"));
    LOG_DEBUG().noquote() << "ApiController::dealStartControlServer" << "ip" << ip;
    if (isValidAddress(ip) && !malformed(request, {{"IP", ApiKind::Text}})) {
        // Must be set before the emit, because updateControlState reads it from there during the
        // call.
        m_controlServerIp = ip;
        awaitReply(kStartControl);
        emit signalNotifyStatus(ApiControlStart);
    } else {
        // Handled while the request still runs, so result 4 goes to this client alone.
        emit signalNotifyStatus(ApiControlBadAddress);
    }
}

void ApiController::dealStopControlServer(const QJsonObject &)
{
    emit signalNotifyStatus(ApiControlStop);
}

void ApiController::dealControlServerRequestCast(const QJsonObject &request)
{
    if (malformed(request, {{"type", ApiKind::Integer}})) {
        sendReply(kRequestCast, result(-1));
        return;
    }
    // The type falls back to 7 on each request, so an earlier 8 does not linger. A value such as 9
    // is no error: it is treated as 7.
    m_requestCastType = 7;
    if (hasApiValue(request, QStringLiteral("type"))) {
        const int type = apiInteger(request, QStringLiteral("type"));
        if (type == 7 || type == 8)
            m_requestCastType = type;
    }
    emit signalNotifyStatus(ApiControlRequestCast);
}

void ApiController::dealSetShareScreenVolume(const QJsonObject &request)
{
    // "abc" or [80] would read as 0 and mute the shared sound.
    const int volume = malformed(request, {{"volume", ApiKind::Integer}})
                           ? -1
                           : apiInteger(request, QStringLiteral("volume"), -1);
    LOG_DEBUG() << "ApiController::dealSetShareScreenVolume" << " value " << volume;
    if (volume >= 0 && volume <= 100) {
        saveVolumeSetting(volume);
        sendReply(QStringLiteral("replyShareScreenVolume"), result(1));
    } else {
        sendReply(QStringLiteral("replyShareScreenVolume"), result(0));
    }
}

void ApiController::dealPauseCast(const QJsonObject &)
{
    sendReply(QStringLiteral("replyPauseShareScreen"), result(m_receiver.pauseCast() ? 1 : -1));
}

void ApiController::dealResumeCast(const QJsonObject &)
{
    sendReply(QStringLiteral("replyResumeShareScreen"), result(m_receiver.resumeCast() ? 1 : -1));
}

// Refuses an empty name and one with a line break or NUL, and then leaves the saved name as it
// was.
void ApiController::dealSetClientName(const QJsonObject &request)
{
    const QString name = apiText(request, QStringLiteral("name"));
    if (name.isEmpty() || !isSingleLine(name) || malformed(request, {{"name", ApiKind::Text}})) {
        sendReply(QStringLiteral("replySetClientName"), result(0));
        return;
    }
    saveClientName(name);
    sendReply(QStringLiteral("replySetClientName"), result(1));
}

void ApiController::dealGetClientName(const QJsonObject &)
{
    sendReply(QStringLiteral("replyGetClientName"), QJsonObject{{QStringLiteral("name"), readClientName()}});
}

// Without a control session updateControlState answers -1 at once; with one, the reply waits until
// the receiver reports that full screen was left.
void ApiController::dealControlServerCancelFullScreen(const QJsonObject &)
{
    emit signalNotifyStatus(ApiControlCancelFullScreen);
}

void ApiController::dealGetExtraInfo(const QJsonObject &request)
{
    const QString ip = apiText(request, QStringLiteral("IP"));
    LOG_DEBUG().noquote() << "ApiController::dealGetExtraInfo" << "ip" << ip;
    if (!isValidAddress(ip) || malformed(request, {{"IP", ApiKind::Text}})) {
        sendReply(kExtraInfo, QJsonObject{{QStringLiteral("result"), 0}, {QStringLiteral("extraInfo"), QString()}});
        return;
    }
    if (m_connectHelper->isBusy())
        return;
    awaitReply(kExtraInfo);
    if (!m_connectHelper->getExtraInfo(ip))
        m_waiting.remove(kExtraInfo);
}

// ---- results of the connect helper ----

void ApiController::dealConnectResult(int result, QString name)
{
    QJsonObject &object = m_templates[kConnectDevice];
    // The template may still hold the address of an earlier success, and this form has none to
    // overwrite it with.
    object.remove(QStringLiteral("IP"));
    sendReply(kConnectDevice, QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("name"), name}});
}

void ApiController::dealConnectResult(int result, QString ip, QString name)
{
    sendReply(kConnectDevice, QJsonObject{{QStringLiteral("result"), result},
                                          {QStringLiteral("IP"), ip},
                                          {QStringLiteral("name"), name}});
}

void ApiController::dealCheckPasswordResult(int value)
{
    sendReply(kCheckPassword, result(value));
}

void ApiController::dealShareScreenResult(int value)
{
    sendReply(kStartShare, result(value));
}

void ApiController::dealGetExtraInfoResult(QString infor)
{
    // An empty text counts as failure: result 0 with an empty extraInfo, the same shape as the
    // refusal in dealGetExtraInfo.
    sendReply(kExtraInfo, QJsonObject{{QStringLiteral("result"), infor.isEmpty() ? 0 : 1},
                                      {QStringLiteral("extraInfo"), infor}});
}

// ---- the cast ----

void ApiController::startMirror(QString ip, bool restart)
{
    // Whatever route leads here, a timer still armed would otherwise bring a second start later.
    cancelPendingStart();
    // The API's casts always carry the cursor channel; a new heart-beat
    // follows each start. A restart asks a Wayland desktop nothing.
    m_receiver.startCast(ip, platform::desktopWindow(), false, restart);
    m_receiver.startHeartbeat(ip);
    m_receiver.setHeartbeatCasting(true);
}

// Leaves the timers alone, so mirroringStatus and dealStartShareScreen can stop a cast and then
// arm one. A caller that wants no further start must call cancelPendingStart too. After keepScreen
// true, giving up the restart requires releaseScreen, as the failure paths below do.
void ApiController::stopMirror(bool keepScreen)
{
    LOG_DEBUG() << "ApiController::stopMirror";
    m_receiver.stopCast(keepScreen);
}

// Stops both ways to a later start: the delayed one of dealStartShareScreen and the restart that
// checkLostCast makes.
void ApiController::cancelPendingStart()
{
    m_delayedStart.stop();
    m_lossWatch.stop();
}

// Decides what follows a cast's status: report success, report the desktop's refusal or end, watch
// a lost connection, or retry. Restarts stay silent towards the clients until one outcome is
// final.
void ApiController::mirroringStatus(int status)
{
    LOG_DEBUG() << "ApiController::mirroringStatus" << " status:" << status;
    if (status == MirrorFirstFrameSent) {
        m_reconnectCount = 0;
        LOG_ERROR() << "the mirror success";
        // Result 1 is sent once for each startShareScreen; the first frame after a restart only
        // sets the retry count back to 0.
        if (!m_resultReported) {
            dealShareScreenResult(1);
            m_resultReported = true;
        }
        return;
    }
    if (status == MirrorScreenRefused || status == MirrorScreenEnded) {
        // The desktop's No, or its end of the sharing: no restart.
        stopMirror();
        LOG_ERROR() << (status == MirrorScreenRefused ? "the desktop did not let the screen be shared"
                                                      : "the desktop ended the screen's sharing");
        m_reconnectCount = 0;
        if (status == MirrorScreenEnded) {
            dealShareScreenResult(3);
        } else if (m_resultReported) {
            // A refusal after a result was already reported counts as the loss of a cast (2), a
            // refusal of the first attempt as a failure to start (0).
            dealShareScreenResult(2);
        } else {
            dealShareScreenResult(0);
            m_resultReported = true;
        }
        return;
    }
    // The desktop's screen (a Wayland desktop) stays for a restart.
    stopMirror(true);
    if (status == MirrorConnectionLost) {
        LOG_DEBUG() << "STATUS_ERROR_STREAM_H264";
        // The receiver may have ended the cast: its stop word arrives on the
        // state channel shortly after the stream goes. Watch it for a while
        // before restarting, without running a nested event loop.
        m_lossClock.start();
        m_lossWatch.start();
        // The stop word may already be there, so the first look does not wait for the timer's 20
        // ms.
        checkLostCast();
        return;
    }
    // Only restarts are retried here. After a lost cast checkLostCast restarts it and the count
    // becomes 1; if that fails, 1 becomes 2 with another try, then 2 becomes 3 with a third; a
    // further failure finds 3 and is reported. A failed first start finds 0 and is reported
    // directly.
    if (m_reconnectCount == 1 || m_reconnectCount == 2) {
        LOG_ERROR() << "reconnect +++++++++++";
        ++m_reconnectCount;
        startMirror(m_castIp, true);
        return;
    }
    LOG_ERROR() << "startMirror error!";
    m_receiver.releaseScreen();
    if (m_resultReported) {
        dealShareScreenResult(2);
    } else {
        dealShareScreenResult(0);
        m_resultReported = true;
    }
}

// Runs on each tick of m_lossWatch until the receiver's stop is seen or m_restartDelayMs has
// passed. A stop by the receiver gives result 3 and no restart; otherwise the cast is restarted or
// given up.
void ApiController::checkLostCast()
{
    if (m_receiver.stoppedByReceiver()) {
        m_lossWatch.stop();
        LOG_ERROR() << " is disconnected by user cutoff";
        m_receiver.releaseScreen();
        dealShareScreenResult(3);
        return;
    }
    if (m_lossClock.elapsed() < m_restartDelayMs)
        return;
    m_lossWatch.stop();
    LOG_ERROR() << "isReconnect is true,reset connect count";
    // If restarts keep losing the connection without a first frame, the count goes 0, 1, 2 with a
    // restart each time, and the loss that finds 3 ends with result 2. A frame sent in between
    // sets it back to 0.
    if (m_reconnectCount >= 3) {
        m_receiver.releaseScreen();
        dealShareScreenResult(2);
    } else {
        startMirror(m_castIp, true);
    }
    // Counted after the restart is launched, so the next failure finds at least 1 and
    // mirroringStatus knows it belongs to a restart.
    ++m_reconnectCount;
}

void ApiController::updateLayoutStatus(int state)
{
    LOG_DEBUG() << "ApiController::updateLayoutStatus" << " state:" << state;
    // State 34 starts a cast to the last requested address unless one is running. State 35 ends
    // the cast, together with any pending restart, and reports 3.
    if (state == 34) {
        if (!m_receiver.isCasting())
            startMirror(m_castIp);
    } else if (state == 35) {
        cancelPendingStart();
        stopMirror();
        dealShareScreenResult(3);
    }
}

// ---- the preview ----

ApiPreviewWindow *ApiController::preview()
{
    if (!m_preview) {
        LOG_DEBUG() << "ApiController::startTVMirror" << " new preview v2";
        m_preview = m_makePreview();
    }
    return m_preview.get();
}

void ApiController::startTVMirror(QString ip)
{
    LOG_DEBUG().noquote() << "ApiController::startTVMirror" << ip;
    // The same preview object serves one address after another, so a running one is stopped before
    // it gets the new address.
    if (m_preview && m_preview->isPreviewing())
        m_preview->stopPreview();
    preview()->startPreview(ip, QString(), false);
}

void ApiController::stopTVMirror()
{
    if (!m_preview) {
        LOG_DEBUG() << "ApiController::stopTVMirror" << "the preview is not ini";
        return;
    }
    if (m_preview->isPreviewing())
        m_preview->stopPreview();
    LOG_DEBUG() << "ApiController::stopTVMirror" << " over";
}

// ---- the control session ----

void ApiController::updateControlState(int state)
{
    LOG_DEBUG() << "ApiController::updateControlState" << "state:" << state;
    switch (state) {
    case ApiControlStart:
        startControlSession(m_controlServerIp);
        break;
    case ApiControlStop:
        endControlSession();
        sendReply(QStringLiteral("replyStopControlServer"));
        break;
    case ApiControlConnectTimeout:
        // The session's failures first drop the waits for its answers, then report on
        // replyStartControlServer: 0 for a connect timeout, 2 for a heart-beat timeout, 3 for a
        // disconnect. Once the start has been answered nobody waits for that reply, so a later 2
        // or 3 goes to all clients.
        dropSessionWaits();
        sendReply(kStartControl, result(0));
        break;
    case ApiControlConnected: {
        sendReply(kStartControl, result(1));
        // The pause gives the receiver's first reports time to fill m_sessionInfo, as state 0
        // carries its name and modes. With this object as context, the call is dropped if the
        // controller is destroyed before.
        QTimer::singleShot(200, this, [this] { sendControlServerState(0); });
        break;
    }
    case ApiControlHeartbeatTimeout:
        dropSessionWaits();
        sendReply(kStartControl, result(2));
        break;
    case ApiControlServerDisconnect:
        dropSessionWaits();
        sendReply(kStartControl, result(3));
        break;
    case ApiControlBadAddress:
        sendReply(kStartControl, result(4));
        break;
    case ApiControlRequestCast:
        LOG_DEBUG() << "STATU_CONTROL_REQUEST_CAST type " << m_requestCastType;
        // Without a session no answer could come, so -1 is sent at once instead of a wait.
        if (!m_receiver.messenger()) {
            sendReply(kRequestCast, result(-1));
        } else {
            awaitReply(kRequestCast);
            if (m_requestCastType == 8)
                m_receiver.messenger()->sendRequestFullScreenMsg();
            else
                m_receiver.messenger()->sendRequestCast();
        }
        break;
    case ApiControlCancelFullScreen:
        if (!m_receiver.messenger()) {
            sendReply(kCancelFullScreen, result(-1));
        } else {
            awaitReply(kCancelFullScreen);
            m_receiver.messenger()->sendCancelFullScreenMsg();
        }
        break;
    case ApiControlLeftFullScreen:
        sendReply(kCancelFullScreen, result(1));
        break;
    case ApiControlCastAllowed:
        sendReply(kRequestCast, result(1));
        break;
    case ApiControlCastRefused:
        sendReply(kRequestCast, result(0));
        break;
    case ApiControlCastTimedOut:
        sendReply(kRequestCast, result(2));
        break;
    case ApiControlNewName:
        sendControlServerState(1);
        break;
    case ApiControlMultiScreenChanged:
        sendControlServerState(2);
        break;
    case ApiControlCastStateChanged:
        sendControlServerState(3);
        break;
    default:
        break;
    }
}

// Sends the session's current values with the reason: 0 after connecting, 1 for a new name, 2 for
// maxCastScreen and 3 for fullScreenMode. Nothing calls awaitReply for this name, so outside a
// request it reaches every client.
void ApiController::sendControlServerState(int state)
{
    sendReply(kControlState, QJsonObject{{QStringLiteral("state"), state},
                                         {QStringLiteral("serverName"), m_sessionInfo.name},
                                         {QStringLiteral("maxCastScreen"), m_sessionInfo.multiScreen},
                                         {QStringLiteral("fullScreenMode"), m_sessionInfo.castState}});
}

void ApiController::startControlSession(QString ip)
{
    // Forgets the previous receiver's values first, so its name and modes cannot appear in the new
    // session's state.
    resetSessionInfo();
    m_sessionInfo.ip = ip;
    m_receiver.startControlSession(ip);
}

void ApiController::endControlSession()
{
    // Done even without a session. The farewell then has to go out before endControlSession, while
    // the messenger is still there.
    dropSessionWaits();
    if (m_receiver.messenger()) {
        m_receiver.messenger()->sendDisconnect();
        m_receiver.endControlSession();
    }
    resetSessionInfo();
}

void ApiController::resetSessionInfo()
{
    m_sessionInfo = SessionInfo();
    m_sessionInfo.targetWindow = platform::desktopWindow();
}

// The dealCMD overloads decode a code and handle it at once, without the queue and the isCurrent
// test that the session's own reports pass through.
void ApiController::dealCMD(short code)
{
    receiverReport(ReceiverReport::decode(code));
}

void ApiController::dealCMD(short code, short value)
{
    receiverReport(ReceiverReport::decode(code, value));
}

void ApiController::dealCMD(short code, QString value)
{
    receiverReport(ReceiverReport::decode(code, value));
}

// Stores the values a receiver reports in m_sessionInfo and passes on as a state what clients
// should hear of. CastMode and MirrorMode are only stored.
void ApiController::receiverReport(const ReceiverReport &r)
{
    if (r.form == ReceiverReport::Bare)
        LOG_DEBUG() << "dealCMD:" << r.code;
    else if (r.form == ReceiverReport::Number)
        LOG_DEBUG() << "dealCMD code:" << r.code << " value::" << r.value;
    else
        LOG_DEBUG().noquote() << "dealCMD code:" << r.code << " value::" << r.text;
    switch (r.kind) {
    case ReceiverReport::Connected:
        emit signalNotifyStatus(ApiControlConnected);
        break;
    case ReceiverReport::Disconnected:
        emit signalNotifyStatus(ApiControlServerDisconnect);
        break;
    case ReceiverReport::HeartbeatTimeout:
        emit signalNotifyStatus(ApiControlHeartbeatTimeout);
        break;
    case ReceiverReport::ConnectTimeout:
        emit signalNotifyStatus(ApiControlConnectTimeout);
        break;
    case ReceiverReport::LeftFullScreen:
        emit signalNotifyStatus(ApiControlLeftFullScreen);
        break;
    case ReceiverReport::CastMode:
        m_sessionInfo.castMode = r.value;
        break;
    case ReceiverReport::MirrorMode:
        m_sessionInfo.mirrorMode = r.value;
        break;
    case ReceiverReport::MultiScreen: {
        const short before = m_sessionInfo.multiScreen;
        m_sessionInfo.multiScreen = r.value;
        // A previous value of -1 means that this is the first report, which is stored silently. If
        // -1 is followed by 4 and then 1, only the change to 1 is announced, as state 2. CastState
        // below works alike, with state 3.
        if (before != -1)
            emit signalNotifyStatus(ApiControlMultiScreenChanged);
        break;
    }
    case ReceiverReport::CastState: {
        const short before = m_sessionInfo.castState;
        m_sessionInfo.castState = r.value;
        if (before != -1)
            emit signalNotifyStatus(ApiControlCastStateChanged);
        break;
    }
    case ReceiverReport::CastRequestAnswer:
        // The answers 1, 0 and 2 become the same numbers in replyControlServerRequestCast. Any
        // other value is ignored, and the client goes on waiting.
        if (r.value == 1)
            emit signalNotifyStatus(ApiControlCastAllowed);
        else if (r.value == 0)
            emit signalNotifyStatus(ApiControlCastRefused);
        else if (r.value == 2)
            emit signalNotifyStatus(ApiControlCastTimedOut);
        break;
    case ReceiverReport::Rotation:
        // A repeated value is skipped so that a running preview is not reset needlessly; a new one
        // is stored even if no preview runs.
        if (r.value != m_sessionInfo.rotation) {
            m_sessionInfo.rotation = r.value;
            if (m_preview && m_preview->isPreviewing())
                m_preview->resetServerRotation(r.value);
        }
        break;
    case ReceiverReport::DeviceName:
        if (r.text != m_sessionInfo.name) {
            // The first name of a session is not announced by itself, since the state sent after
            // connecting can carry it; only a later change is.
            const bool known = !m_sessionInfo.name.isEmpty();
            m_sessionInfo.name = r.text;
            if (known)
                emit signalNotifyStatus(ApiControlNewName);
        }
        break;
    default:
        // The API has no use for invitations, offered files or the mirror switch.
        break;
    }
}

// ---- extended screen ----

bool ApiController::isExtendScreenSupported()
{
    // Decides whether dealStartShareScreen accepts extendScreen or refuses it with result 4.
    return platform::isWin10Build15063OrLater();
}

bool ApiController::isExtendScreenDriverInstalled()
{
    // Only reported by getShareScreenState; dealStartShareScreen does not refuse an extended
    // screen for want of the driver.
    return platform::hasVirtualMonitorDevice(10000);
}
