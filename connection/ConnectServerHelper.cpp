/*
 * Turns a typed code, a typed address, a device picked from a list or a command-line target into a
 * connection attempt, and reports the outcome through signals. An entry method stores the
 * attempt's state in members, then startProcedure hands copies to a procedure that talks to the
 * receiver over a commandport link. Two procedure bodies do the work, one for PIN codes and one
 * for addresses, and they share the busy flag, so one attempt runs at a time. The cancelled flag
 * silences a running attempt, and a requested stop ends it without any signal.
 */
#include "connection/ConnectServerHelper.h"

#include "app/HardInfoManager.h"
#include "app/startup.h"
#include "connection/DeviceDirectory.h"
#include "connection/ReceiverFeature.h"
#include "connection/commandport.h"
#include "connection/pincode.h"
#include "connection/socketPortTool.h"
#include "kits/logger.h"

#include <QDebug>
#include <QMutex>
#include <QSysInfo>
#include <QThread>

namespace {

using commandport::ReplyKind;

// Counts 0 to 4 let an attempt through; from 5 on the two UI entries that test it only emit
// connectLimitSignal, until resetConnectFailedCount. The procedures below do not count failures
// themselves.
const int kFailLimit = 5;
// Given to each step of an address attempt separately, not to the whole: connect, password
// question, server information and ports can together wait about 4 x 2000 ms = 8 s.
const int kAddressStepMs = 2000;

// On the framework's debug output, beside the log (as the replies).
void printServerInfoStart()
{
    qDebug() << commandport::kServerInfoStart;
}

} // namespace

ConnectServerHelper *ConnectServerHelper::instance()
{
    // The first load is the fast path without a lock. The second, under the mutex, is needed
    // because two threads may both have seen null, and without it each would create an instance.
    // The store comes after construction, so a non-null pointer means a finished object.
    static std::atomic<ConnectServerHelper *> s_instance{nullptr};
    ConnectServerHelper *p = s_instance.load();
    if (!p) {
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        p = s_instance.load();
        if (!p) {
            p = new ConnectServerHelper;
            s_instance.store(p);
        }
    }
    return p;
}

// Without a parent, no other QObject deletes the instance, which the procedures rely on because
// they capture this.
ConnectServerHelper::ConnectServerHelper() : QObject(nullptr) {}

// ---- feature tests -------------------------------------------------------

bool ConnectServerHelper::isNeedServerQuery(const QString &feature)
{
    // True for either flag: a receiver marked queryFirst must be asked for its information, and
    // one marked queryPorts must be asked for its ports, so neither can be connected from listed
    // data alone.
    return ReceiverFeature::has(feature, ReceiverFeature::queryFirst)
        || ReceiverFeature::has(feature, ReceiverFeature::queryPorts);
}

bool ConnectServerHelper::isSupportDynamicPort(const QString &feature)
{
    return ReceiverFeature::has(feature, ReceiverFeature::queryPorts);
}

bool ConnectServerHelper::isHavePassword(const QString &feature)
{
    return ReceiverFeature::has(feature, ReceiverFeature::havePassword);
}

bool ConnectServerHelper::isTalvexPro(const QString &feature)
{
    return ReceiverFeature::has(feature, ReceiverFeature::isTalvexPro);
}

bool ConnectServerHelper::isPreviewV2(const QString &feature)
{
    return ReceiverFeature::has(feature, ReceiverFeature::isPreviewV2);
}

bool ConnectServerHelper::isFeatureBit24(const QString &feature)
{
    return ReceiverFeature::has(feature, ReceiverFeature::queryFirst);
}

void ConnectServerHelper::queryOsVersion()
{
    LOG_DEBUG() << QSysInfo::prettyProductName() << QSysInfo::currentCpuArchitecture();
}

// ---- failure count and history popup --------------------------------------

void ConnectServerHelper::setConnectFailedCountAdd()
{
    ++failCount;
    LOG_DEBUG() << "ConnectServerHelper::setConnectFailedCountAdd" << failCount;
}

void ConnectServerHelper::resetConnectFailedCount()
{
    failCount = 0;
    LOG_DEBUG() << "ConnectServerHelper::resetConnectFailedCount" << failCount;
}

void ConnectServerHelper::showIPConnectHistory(QString text)
{
    emit showIPConnectHistorySignal(text);
}

void ConnectServerHelper::hideIPConnectHistory()
{
    emit hideIPConnectHistorySignal();
}

// ---- UI-thread entries ----------------------------------------------------

void ConnectServerHelper::on_btn_enter_clicked(QString text, bool formDeviceList)
{
    // Tested before connecttingSignal, so a blocked attempt changes no state and needs no
    // connectFinishSignal.
    if (failCount >= kFailLimit) {
        LOG_DEBUG() << "on_btn_enter_clicked error count" << failCount;
        emit connectLimitSignal();
        return;
    }
    emit connecttingSignal();
    socketPortTool::instance()->resetPorts();
    // A cancel left over from the previous attempt would otherwise end this one at its first
    // check. It has to be cleared before the procedure starts.
    cancelled.store(false);
    // Holds the whole text whatever its kind. The PIN procedures send it as the code; the address
    // procedures ignore it.
    pincode = text;

    // A line break or zero byte would let the text add its own commands.
    const bool safe = commandport::isLineSafe(text);
    if (safe && text.size() == 8 && isAllLetters(text)) {
        byIp = false;
        // Upper-cased for the conversion only: pincode keeps the letters as typed, and that is
        // what the receiver is asked to check.
        ip = eightLetterCodeToIp(text.toUpper());
        start8BitLetterThread();
    } else if (safe && text.size() == 6 && isAllDigits(text)) {
        byIp = false;
        ip = sixDigitCodeToIpTail(text);
        // The code gives only the end of an address, so the beginnings come from this machine's
        // own addresses. The list is built here, before the procedure starts, and copied into it.
        candidates = tailCandidates(ip, HardInfoManager::getLocalIpList());
        start6BitDigitalThread();
    } else if (safe && isIpAddress(text)) {
        ip = text;
        // An address that came from the device list is not reported as connected by IP, only one
        // the user typed.
        byIp = !formDeviceList;
        startIPThread();
    } else {
        // No procedure starts for such text, so the end must be reported here to match the
        // connecttingSignal already sent.
        emit signalIPError();
        emit connectFinishSignal();
        return;
    }
    LOG_DEBUG() << "ip is " << ip;
}

void ConnectServerHelper::on_clicked_connect_device(QString deviceIp, QString name, QString sn)
{
    // Repeated here because the direct emitConnectDevice path below never passes through
    // on_btn_enter_clicked.
    if (failCount >= kFailLimit) {
        LOG_DEBUG() << "on_btn_enter_clicked error count" << failCount;
        emit connectLimitSignal();
        return;
    }
    byIp = false;
    socketPortTool::instance()->resetPorts();
    // The third argument is read as the feature string. When it calls for a query, the address
    // takes the same route as typed text; otherwise the connection is announced at once without
    // any network traffic.
    if (isNeedServerQuery(sn))
        on_btn_enter_clicked(deviceIp, true);
    else
        emitConnectDevice(deviceIp, name, sn, byIp);
}

void ConnectServerHelper::connectDeviceByCmd(QString deviceIp, QString password)
{
    // The target is not sorted into code or address as typed text is: it goes straight to the
    // address procedure.
    emit connecttingSignal();
    byIp = false;
    cancelled.store(false);
    ip = deviceIp;
    pincode = password;
    startByCmdThread();
}

void ConnectServerHelper::cancelConnectEvent()
{
    // Only sets a flag that the procedures test between steps. It is not handed to the link, so a
    // wait already running goes on until its answer or its timeout.
    cancelled.store(true);
}

// ---- starting procedures --------------------------------------------------

void ConnectServerHelper::startProcedure(Procedure procedure)
{
    // The procedure works on copies, so a later attempt cannot disturb it.
    const QString ipCopy = ip;
    const QString pinCopy = pincode;
    const bool byIpCopy = byIp;
    startProcedure([this, procedure, ipCopy, pinCopy, byIpCopy] { (this->*procedure)(ipCopy, pinCopy, byIpCopy); });
}

void ConnectServerHelper::startProcedure(std::function<void()> procedure)
{
    worker = procedures.start(QStringLiteral("connect_helper"), std::move(procedure));
}

void ConnectServerHelper::start6BitDigitalThread()
{
    // Copied for the same reason as in startProcedure. The member-pointer form cannot be used
    // here, since it passes one address and this procedure needs the list.
    const QStringList targets = candidates;
    const QString pinCopy = pincode;
    const bool byIpCopy = byIp;
    startProcedure([this, targets, pinCopy, byIpCopy] {
        doConnectDevicePin(targets, true, pinCopy, byIpCopy, PinTiming{3000, 3000, 4000});
    });
}

void ConnectServerHelper::start8BitLetterThread()
{
    startProcedure(&ConnectServerHelper::doConnectDevice8BitLetter);
}

void ConnectServerHelper::startIPThread()
{
    startProcedure(&ConnectServerHelper::doConnectDeviceIP);
}

void ConnectServerHelper::startByCmdThread()
{
    startProcedure(&ConnectServerHelper::doConnectDeviceByCmd);
}

// ---- helpers ---------------------------------------------------------------

void ConnectServerHelper::emitConnectDevice(const QString &deviceIp, const QString &name, const QString &feature,
                                            bool viaIp, bool byCmd)
{
    // The code argument stays empty because no code was checked on this route; whether a password
    // is needed is read from the feature string instead.
    emit connect_device_signal(deviceIp, isTalvexPro(feature), name, isHavePassword(feature), viaIp,
                               isPreviewV2(feature), QString(), byCmd);
}

QStringList ConnectServerHelper::pinCodeCandidates(const QString &code, const QStringList &localIps)
{
    return tailCandidates(sixDigitCodeToIpTail(code), localIps);
}

QStringList ConnectServerHelper::tailCandidates(const QString &tail, const QStringList &localIps)
{
    QStringList out;
    for (const QString &local : localIps) {
        const QStringList parts = local.split(QLatin1Char('.'));
        // A local address of fewer than four parts still takes its place, empty.
        out.append(parts.size() > 3 ? parts.at(0) + QLatin1Char('.') + parts.at(1) + QLatin1Char('.') + tail
                                    : QString());
        if (parts.size() > 3) {
            const QString gateway = parts.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".1");
            if (!out.contains(gateway))
                out.append(gateway);
        }
    }
    return out;
}

QStringList ConnectServerHelper::getPinCodeIpList(const QString &code)
{
    return pinCodeCandidates(code, HardInfoManager::getLocalIpList());
}

DeviceDirectory *ConnectServerHelper::getDeviceDirectory()
{
    return DeviceDirectory::instance();
}

// Runs on the link that has just delivered the server information, and before
// connect_device_signal is emitted, so the ports are already handed over when a receiver of that
// signal acts.
void ConnectServerHelper::getDynamicPort(commandport::Link &link)
{
    const commandport::Reply reply = link.ask(commandport::listenedPortRequest(), kAddressStepMs, ReplyKind::Json);
    // A stopped wait leaves the ports as they are. The caller gets no result from this method and
    // must test for a stop itself.
    if (reply.stopped)
        return;
    LOG_DEBUG() << "ConnectServerHelper::getDynamicPort" << commandport::kReplyLabel << reply.logText();
    // A reply over the length limit is cut, so an empty text is passed on rather than part of a
    // JSON answer.
    socketPortTool::instance()->pausePortJson(reply.tooLong ? QString() : reply.text());
}

void ConnectServerHelper::stopProcedures()
{
    procedures.stopAll();
}

// ---- PIN procedures ---------------------------------------------------------

void ConnectServerHelper::doConnectDevice6BitDigital(QString, QString code, bool viaIp)
{
    // Same path and timings as start6BitDigitalThread, but the candidates are worked out when the
    // procedure runs. The first argument is unused.
    doConnectDevicePin(getPinCodeIpList(code), true, code, viaIp, PinTiming{3000, 3000, 4000});
}

void ConnectServerHelper::doConnectDevice8BitLetter(QString target, QString code, bool viaIp)
{
    // The letters encode a full address, so there is a single target; passing false for sixDigit
    // only leaves out the log line.
    doConnectDevicePin(QStringList{target}, false, code, viaIp, PinTiming{4000, 4000, 4000});
}

// Tries the targets in order and stops at the first that accepts the code and returns readable
// server information. Any other answer moves on to the next target, so signalGetServerInforError
// is sent once, after the last one, and not per target.
void ConnectServerHelper::doConnectDevicePin(const QStringList &targets, bool sixDigit, const QString &code,
                                             bool viaIp, const PinTiming &timing)
{
    bool expected = false;
    // Takes the flag in one atomic step, shared with the address procedure. A procedure that finds
    // it taken returns without any signal, and every later exit must clear it or no further
    // attempt could run.
    if (!busy.compare_exchange_strong(expected, true))
        return;
    commandport::Link link;
    bool reached = false;

    // A stop (the window goes) ends every wait at once; a stopped procedure
    // then reports nothing, not even a failure.
    auto stopped = [] { return commandport::stopRequested(); };
    for (int i = 0; i < targets.size() && !cancelled.load() && !stopped(); ++i) {
        const QString &target = targets.at(i);
        if (sixDigit) {
            LOG_DEBUG() << "slipce ip is::" << target;
        }
        // Only a literal IPv4 address is connected to, each on a fresh connection.
        if (!link.open(target, timing.connectMs) || cancelled.load())
            continue;

        const commandport::Reply check = link.ask(commandport::checkPasswordRequest(code), timing.checkMs,
                                                  ReplyKind::Keyword, commandport::kAccepted);
        // Leaving the loop is enough: the stop is seen again after it, where the flag is cleared
        // and nothing is emitted.
        if (check.stopped)
            break;
        commandport::printWaitResult(check);
        commandport::printReply(check);
        if (!check.contains(QLatin1String(commandport::kAccepted))) {
            LOG_DEBUG() << "get password error!";
            continue;
        }
        if (cancelled.load())
            break;

        printServerInfoStart();
        const commandport::Reply info = link.ask(commandport::serverInfoRequest(), timing.infoMs, ReplyKind::Json);
        if (info.stopped)
            break;
        // Unlike in the address procedure, a receiver that stays silent here is not connected; the
        // next target is tried.
        if (info.isEmpty())
            continue;
        commandport::printReply(info);
        commandport::ServerInfo server;
        if (!commandport::parseServerInfo(info, &server))
            continue;
        if (isSupportDynamicPort(server.feature) && !cancelled.load())
            getDynamicPort(link);
        // getDynamicPort returns nothing, so a stop during its wait shows only here.
        if (stopped())
            break;
        // The accepted code stands in for the password.
        if (!cancelled.load())
            emit connect_device_signal(target, isTalvexPro(server.feature), server.name, false, viaIp,
                                       isPreviewV2(server.feature), code, false);
        reached = true;
        break;
    }
    link.close();
    if (stopped()) {
        busy.store(false);
        return;
    }
    // A cancelled attempt is no failure, so the error is held back, but connectFinishSignal below
    // is still sent.
    if (!reached && !cancelled.load())
        emit signalGetServerInforError();

    // Idle before the end is reported, so an attempt made right after it is not dropped.
    busy.store(false);
    emit connectFinishSignal();
}

// ---- address procedures ------------------------------------------------------

void ConnectServerHelper::doConnectDeviceIP(QString target, QString, bool viaIp)
{
    doConnectDeviceAddress(target, viaIp, false);
}

void ConnectServerHelper::doConnectDeviceByCmd(QString target, QString, bool viaIp)
{
    // The last argument marks the attempt as command-line: it is passed on in
    // connect_device_signal and drops some log lines.
    doConnectDeviceAddress(target, viaIp, true);
}

// Answers from the device list when it can. Otherwise it asks the receiver in a fixed order:
// password setting, server information, then ports if the feature string calls for them. Silence
// is tested again after each wait, since a cancel or stop may have come during it.
void ConnectServerHelper::doConnectDeviceAddress(const QString &target, bool viaIp, bool byCmd)
{
    bool expected = false;
    if (!busy.compare_exchange_strong(expected, true))
        return;

    {
        // A copy taken under the directory's lock: no widget is touched here.
        MdnsDeviceInfo listed;
        if (getDeviceDirectory()->findDeviceByIp(target, &listed)) {
            LOG_DEBUG() << "get server infor from VimblyDeviceListView !";
            if (cancelled.load()) {
                busy.store(false);
                return;
            }
            // A listed receiver that needs a query falls through to the network part below, with
            // the flag still held.
            if (!isNeedServerQuery(listed.feature)) {
                // A command-line connect stays one when the list answers for
                // the receiver, so the main window still presets its PIN.
                emitConnectDevice(target, listed.name, listed.feature, viaIp, byCmd);
                busy.store(false);
                return;
            }
        }
    }

    // A typed text such as "192.168.1.5x" must not turn into a name lookup:
    // only a literal IPv4 address is connected to.
    commandport::Link link;
    // A stop (the window goes) ends every wait at once; a stopped procedure
    // then reports nothing, as a cancelled one, and logs no failure.
    auto silent = [this] { return cancelled.load() || commandport::stopRequested(); };
    if (!link.open(target, kAddressStepMs)) {
        if (!byCmd && !commandport::stopRequested()) {
            LOG_DEBUG() << "connect to 8121 error ip:" << target;
        }
        if (!silent())
            emit signalGetServerInforError();
    } else if (!silent()) {
        printServerInfoStart();
        const commandport::Reply config = link.ask(commandport::passwordConfigRequest(), kAddressStepMs,
                                                   ReplyKind::Keyword, commandport::kWantsPassword);
        if (!config.stopped)
            commandport::printReply(config, "ps content");
        // Used only when the receiver gives no server information; otherwise its feature string
        // decides whether a password is needed.
        const bool needsPassword = config.contains(QLatin1String(commandport::kWantsPassword));

        if (config.tooLong) {
            // The rest of that flood would be read as the next answer: the
            // connection is out of step, so nothing more is asked on it.
            if (!silent())
                emit signalGetServerInforError();
        } else if (!silent()) {
            const commandport::Reply info =
                link.ask(commandport::serverInfoRequest(), kAddressStepMs, ReplyKind::Json);
            if (!info.stopped)
                commandport::printReply(info, commandport::kReplyLabel);
            commandport::ServerInfo server;
            // Must come before the empty test: a stopped wait may also leave an empty answer,
            // which would then be announced as an unknown but connectable device.
            if (silent()) {
                // told nothing
            } else if (info.isEmpty()) {
                // A receiver that does not answer "getServerInfo" is still connectable.
                emit connect_device_signal(target, false, tr("unknow device"), needsPassword, viaIp, false,
                                           QString(), byCmd);
            } else if (commandport::parseServerInfo(info, &server)) {
                const bool dynamicPort = isSupportDynamicPort(server.feature);
                if (dynamicPort && !silent())
                    getDynamicPort(link);
                if (!byCmd) {
                    LOG_DEBUG() << "ConnectServerHelper::doConnectDeviceIP" << " dynamicPort " << dynamicPort
                                << " feature " << server.feature;
                }
                // Tested once more because the port query may have waited up to two seconds since
                // the last check.
                if (!silent())
                    emit connect_device_signal(target, isTalvexPro(server.feature), server.name,
                                               isHavePassword(server.feature), viaIp, isPreviewV2(server.feature),
                                               QString(), byCmd);
            } else {
                // An answer that is no receiver information (garbage, cut, too
                // long) is a failure the user must hear of, not a silent end.
                emit signalGetServerInforError();
            }
        }
    }

    link.close();
    // Cleared before connectFinishSignal, as in the PIN procedure, so that an attempt started in
    // answer to the signal finds the flag free.
    busy.store(false);
    // The window that would hear of the end is going.
    if (!commandport::stopRequested())
        emit connectFinishSignal();
}
