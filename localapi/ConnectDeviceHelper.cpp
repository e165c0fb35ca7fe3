/*
 * Reaches a receiver by code or address, checks passwords and fetches extra information without
 * blocking the caller. A request claims the busy flag and starts a procedure, which waits on the
 * network and ends in deliver; that queues a call back to the helper's thread, where the flag is
 * freed and the result signal emitted. A second request is refused meanwhile, and a procedure that
 * skipped deliver would leave the helper busy. In the connect results 0 is failure, 1 success and
 * 2 a receiver that reports having a password.
 */
#include "localapi/ConnectDeviceHelper.h"

#include "app/HardInfoManager.h"
#include "app/startup.h"
#include "connection/ConnectServerHelper.h"
#include "connection/ReceiverFeature.h"
#include "connection/commandport.h"
#include "connection/pincode.h"
#include "connection/socketPortTool.h"
#include "kits/logger.h"

using commandport::ReplyKind;

namespace {

// The password check and the code check send the text as given, in the
// locale's encoding.
QByteArray checkRequest(const QString &text)
{
    return commandport::checkPasswordRequest(text, commandport::Encoding::Locale);
}

const QLatin1String kAccepted(commandport::kAccepted);

} // namespace

ConnectDeviceHelper::ConnectDeviceHelper(QObject *parent) : QObject(parent) {}

ConnectDeviceHelper::~ConnectDeviceHelper()
{
    // A procedure still running hands its result to this object: the stop
    // ends its wait at once, and it hands nothing over.
    procedures.stopAll();
}

// Tests and sets in one step, so of two requests made at once just one gets true. The call queued
// by deliver undoes it.
bool ConnectDeviceHelper::claim()
{
    bool expected = false;
    return busy.compare_exchange_strong(expected, true);
}

void ConnectDeviceHelper::startProcedure(std::function<void()> procedure)
{
    procedures.start(QStringLiteral("api_connect"), std::move(procedure));
}

// False means busy, and no signal will follow. Text of no known form is answered with a failure
// signal before the call returns, without claiming the helper, so that answer comes even while a
// procedure runs.
bool ConnectDeviceHelper::connectDevice(QString pincode)
{
    // Eight letters, six digits, then an address: the kinds exclude each other, and six digits are
    // never tried as an address.
    const bool letters = pincode.size() == 8 && isAllLetters(pincode);
    const bool digits = !letters && pincode.size() == 6 && isAllDigits(pincode);
    const bool address = !letters && !digits && isIpAddress(pincode);
    if (!letters && !digits && !address) {
        emit connectResultSignal(0, QStringLiteral("0.0.0.0"), QString());
        return true;
    }
    if (!claim())
        return false;
    // Comes after the claim, so a refused request does not reset ports that a running procedure
    // may have just set.
    socketPortTool::instance()->resetPorts();
    QString ip;
    if (letters) {
        // Upper case is for the decoding alone; the receiver is sent the code as it was typed.
        ip = eightLetterCodeToIp(pincode.toUpper());
        startProcedure([this, ip, pincode] { doConnectDevice8BitLetter(ip, pincode); });
    } else if (digits) {
        // Decoded once: the procedure tries these addresses as they are.
        ip = sixDigitCodeToIpTail(pincode);
        const QStringList candidates = ConnectServerHelper::tailCandidates(ip, HardInfoManager::getLocalIpList());
        startProcedure([this, candidates, ip, pincode] { doConnectDeviceCandidates(candidates, ip, pincode); });
    } else {
        ip = pincode;
        startProcedure([this, ip] { doConnectDeviceIP(ip); });
    }
    LOG_DEBUG() << "ip is " << ip;
    LOG_DEBUG() << "pincode "; // the code itself stays out of the log
    return true;
}

bool ConnectDeviceHelper::checkPassword(QString ip, QString password)
{
    if (!claim())
        return false;
    startProcedure([this, ip, password] { doCheckPassword(ip, password); });
    return true;
}

bool ConnectDeviceHelper::getExtraInfo(QString ip)
{
    if (!claim())
        return false;
    startProcedure([this, ip] { doGetExtraInfor(ip); });
    return true;
}

void ConnectDeviceHelper::deliver(std::function<void()> emitResult)
{
    // Stopped: the helper is going, and nobody waits for the result.
    if (commandport::stopRequested())
        return;
    // Released in the helper's own thread, as the result is handed over: a
    // request taken before would find it busy; one taken after cannot be
    // mistaken for the one this result answers.
    QMetaObject::invokeMethod(
        this,
        [this, emitResult] {
            // Freed before the signal, so a slot called directly can start the next request at
            // once.
            release();
            emitResult();
        },
        Qt::QueuedConnection);
}

QStringList ConnectDeviceHelper::getPinCodeIpList(const QString &code)
{
    return ConnectServerHelper::pinCodeCandidates(code, HardInfoManager::getLocalIpList());
}

// Needs an open link. When stopped, unanswered or unreadable, it leaves name and feature
// untouched, so the callers still report success, with an empty name.
void ConnectDeviceHelper::readServerInfo(commandport::Link &link, int timeoutMs, QString *name, QString *feature)
{
    const commandport::Reply info = link.ask(commandport::serverInfoRequest(), timeoutMs, ReplyKind::Json);
    if (info.stopped)
        return;
    commandport::printReply(info);
    commandport::ServerInfo server;
    if (info.isEmpty() || !commandport::parseServerInfo(info, &server))
        return;
    *name = server.name;
    *feature = server.feature;
    if (ReceiverFeature::has(server.feature, ReceiverFeature::queryPorts))
        getDynamicPort(link);
}

void ConnectDeviceHelper::getDynamicPort(commandport::Link &link)
{
    const commandport::Reply reply = link.ask(commandport::listenedPortRequestUnspaced(), 2000, ReplyKind::Json);
    if (reply.stopped)
        return;
    LOG_DEBUG() << "ConnectDeviceHelper::getDynamicPort" << commandport::kReplyLabel << reply.logText();
    // A reply marked tooLong is passed on as empty text, so its content is not used for the ports.
    socketPortTool::instance()->pausePortJson(reply.tooLong ? QString() : reply.text());
}

// An unreachable receiver and a wrong password both give 0; the signal does not tell them apart.
void ConnectDeviceHelper::doCheckPassword(QString ip, QString password)
{
    commandport::Question question;
    question.address = ip;
    question.request = checkRequest(password);
    question.keyword = commandport::kAccepted;
    question.connectTimeoutMs = 3000;
    question.replyTimeoutMs = 3000;
    const commandport::Answer answer = commandport::ask(question);
    int result = 0;
    if (answer.connected && !answer.stopped) {
        commandport::printWaitResult(answer.reply);
        commandport::printReply(answer.reply);
        if (answer.reply.contains(kAccepted))
            result = 1;
        else
            LOG_DEBUG() << "get password error!";
    }
    deliver([this, result] { emit checkPsResultSignal(result); });
}

// The code both encodes the address and serves as the password, so a single receiver is asked. The
// decoded address is reported on failure too.
void ConnectDeviceHelper::doConnectDevice8BitLetter(QString ip, QString code)
{
    commandport::Link link;
    int result = 0;
    QString name, feature;
    if (link.open(ip, 4000)) {
        const commandport::Reply reply = link.ask(checkRequest(code), 4000, ReplyKind::Keyword, commandport::kAccepted);
        if (!reply.stopped) {
            commandport::printWaitResult(reply);
            commandport::printReply(reply);
        }
        if (reply.contains(kAccepted)) {
            result = 1;
            readServerInfo(link, 2000, &name, &feature);
        } else if (!reply.stopped) {
            LOG_DEBUG() << "get password error!";
        }
    }
    link.close();
    deliver([this, result, ip, name] { emit connectResultSignal(result, ip, name); });
}

void ConnectDeviceHelper::doConnectDevice6BitDigital(QString tail, QString code)
{
    doConnectDeviceCandidates(getPinCodeIpList(code), tail, code);
}

// Tries the addresses in order until one accepts the code. If none does, the address reported is
// the last one tried, or tail when the list is empty. Three candidates that connect but never
// answer cost about 9 seconds of waiting for replies, on top of the connecting.
void ConnectDeviceHelper::doConnectDeviceCandidates(QStringList candidates, QString tail, QString code)
{
    commandport::Link link;
    int result = 0;
    QString ip = tail;
    QString name, feature;
    for (const QString &candidate : candidates) {
        if (commandport::stopRequested())
            break;
        ip = candidate;
        LOG_DEBUG() << "slipce ip is::" << ip;
        if (!link.open(ip, 3000))
            continue;
        const commandport::Reply reply = link.ask(checkRequest(code), 3000, ReplyKind::Keyword, commandport::kAccepted);
        if (reply.stopped)
            break;
        commandport::printWaitResult(reply);
        commandport::printReply(reply);
        LOG_DEBUG() << reply.logText();
        if (reply.contains(kAccepted)) {
            result = 1;
            break;
        }
        LOG_DEBUG() << "get password error!";
    }
    // The link is still open to the candidate that accepted, so the information comes from that
    // receiver.
    if (result == 1)
        readServerInfo(link, 2000, &name, &feature);
    link.close();
    deliver([this, result, ip, name] { emit connectResultSignal(result, ip, name); });
}

// No code is sent here: an open connection alone gives 1, and the havePassword feature raises it
// to 2, so the caller can tell that a password check is still to come.
void ConnectDeviceHelper::doConnectDeviceIP(QString ip)
{
    commandport::Link link;
    int result = 0;
    QString name, feature;
    if (link.open(ip, 2000)) {
        LOG_DEBUG() << commandport::kServerInfoStart;
        result = 1;
        readServerInfo(link, 2000, &name, &feature);
        if (ReceiverFeature::has(feature, ReceiverFeature::havePassword))
            result = 2;
    } else if (!commandport::stopRequested()) {
        LOG_DEBUG() << "connect to 8121 error ip:" << ip;
    }
    link.close();
    // Unlike the code procedures, this uses the signal form without an address; the caller
    // supplied it.
    deliver([this, result, name] { emit connectResultSignal(result, name); });
}

void ConnectDeviceHelper::doGetExtraInfor(QString ip)
{
    commandport::Question question;
    question.address = ip;
    question.request = commandport::serverInfoRequest();
    question.kind = ReplyKind::Json;
    question.connectTimeoutMs = 3000;
    question.replyTimeoutMs = 3000;
    const commandport::Answer answer = commandport::ask(question);
    QString infor;
    if (answer.connected && !answer.stopped) {
        commandport::printWaitResult(answer.reply);
        commandport::printReply(answer.reply);
        infor = commandport::parseExtraInfo(answer.reply);
        if (!infor.isEmpty()) {
            LOG_DEBUG() << "ConnectDeviceHelper::doGetExtraInfor" << " get extraInfo " << infor;
        }
    }
    // Sent even when empty, since deliver also frees the helper.
    deliver([this, infor] { emit getExtraInfoSignal(infor); });
}
