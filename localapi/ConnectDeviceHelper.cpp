#include "localapi/ConnectDeviceHelper.h"

#include "app/HardInfoManager.h"
#include "app/startup.h"
#include "connection/ConnectServerHelper.h"
#include "connection/ReceiverFeature.h"
#include "connection/commandport.h"
#include "connection/pincode.h"
#include "connection/socketPortTool.h"
#include "kits/jsonreader.h"
#include "kits/logger.h"
#include "platform/threadstack.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

#include <memory>

using commandport::ReplyKind;

namespace {

bool connectTo(QTcpSocket *socket, const QString &ip, int timeoutMs)
{
    QHostAddress address;
    if (!address.setAddress(ip) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    socket->connectToHost(address, commandport::kPort);
    return socket->waitForConnected(timeoutMs);
}

// The password check and the code check send the text as given.
QByteArray checkRequest(const QString &text)
{
    return QByteArray("CHECKPASSWORD\r\n") + commandport::singleLine(text).toLocal8Bit() + "\r\n\r\n";
}

QString withoutQuotes(QString text)
{
    return text.remove(QLatin1Char('"'));
}

} // namespace

ConnectDeviceHelper::ConnectDeviceHelper(QObject *parent) : QObject(parent) {}

ConnectDeviceHelper::~ConnectDeviceHelper() = default;

bool ConnectDeviceHelper::claim()
{
    bool expected = false;
    return busy.compare_exchange_strong(expected, true);
}

void ConnectDeviceHelper::startProcedure(std::function<void()> procedure)
{
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("api_connect"));
    platform::giveAlternateSignalStack(thread);
    connect(
        thread, &QThread::started, thread,
        [thread, procedure] {
            procedure();
            thread->quit();
        },
        Qt::DirectConnection);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
}

bool ConnectDeviceHelper::connectDevice(QString pincode)
{
    const bool letters = pincode.size() == 8 && isAllLetters(pincode);
    const bool digits = !letters && pincode.size() == 6 && isAllDigits(pincode);
    const bool address = !letters && !digits && isIpAddress(pincode);
    if (!letters && !digits && !address) {
        emit connectResultSignal(0, QStringLiteral("0.0.0.0"), QString());
        return true;
    }
    if (!claim())
        return false;
    socketPortTool::instance()->resetPorts();
    QString ip;
    if (letters) {
        ip = eightLetterCodeToIp(pincode.toUpper());
        startProcedure([this, ip, pincode] { doConnectDevice8BitLetter(ip, pincode); });
    } else if (digits) {
        ip = sixDigitCodeToIpTail(pincode);
        startProcedure([this, ip, pincode] { doConnectDevice6BitDigital(ip, pincode); });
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
    // Released in the helper's own thread, as the result is handed over: a
    // request taken before would find it busy; one taken after cannot be
    // mistaken for the one this result answers.
    QMetaObject::invokeMethod(
        this,
        [this, emitResult] {
            release();
            emitResult();
        },
        Qt::QueuedConnection);
}

QStringList ConnectDeviceHelper::getPinCodeIpList(const QString &code)
{
    return ConnectServerHelper::pinCodeCandidates(code, HardInfoManager::getLocalIpList());
}

void ConnectDeviceHelper::readServerInfo(QTcpSocket *socket, int timeoutMs, QString *name, QString *feature)
{
    const commandport::Reply info =
        commandport::exchange(socket, commandport::serverInfoRequest(), timeoutMs, ReplyKind::Json);
    LOG_DEBUG() << info.logText();
    commandport::ServerInfo server;
    if (info.isEmpty() || !commandport::parseServerInfo(info, &server))
        return;
    *name = server.name;
    *feature = server.feature;
    if (ReceiverFeature::has(server.feature, ReceiverFeature::queryPorts))
        getDynamicPort(socket);
}

void ConnectDeviceHelper::getDynamicPort(QTcpSocket *socket)
{
    const QByteArray request = commandport::request(QStringLiteral("getListenedPort"), {QStringLiteral("1")});
    const commandport::Reply reply = commandport::exchange(socket, request, 2000, ReplyKind::Json);
    LOG_DEBUG() << "ConnectDeviceHelper::getDynamicPort" << "rect content" << reply.logText();
    socketPortTool::instance()->pausePortJson(reply.tooLong ? QString() : reply.text());
}

void ConnectDeviceHelper::doCheckPassword(QString ip, QString password)
{
    auto socket = std::make_unique<QTcpSocket>();
    int result = 0;
    if (connectTo(socket.get(), ip, 3000)) {
        const commandport::Reply reply =
            commandport::exchange(socket.get(), checkRequest(password), 3000, ReplyKind::Keyword, "success");
        debugPrintf("ret: %d", reply.bytes.isEmpty() ? 0 : 1);
        if (reply.contains(QStringLiteral("success")))
            result = 1;
        else
            LOG_DEBUG() << "get password error!";
    }
    socket->close();
    deliver([this, result] { emit checkPsResultSignal(result); });
}

void ConnectDeviceHelper::doConnectDevice8BitLetter(QString ip, QString code)
{
    auto socket = std::make_unique<QTcpSocket>();
    int result = 0;
    QString name, feature;
    if (connectTo(socket.get(), ip, 4000)) {
        const commandport::Reply reply =
            commandport::exchange(socket.get(), checkRequest(code), 4000, ReplyKind::Keyword, "success");
        debugPrintf("ret: %d", reply.bytes.isEmpty() ? 0 : 1);
        if (reply.contains(QStringLiteral("success"))) {
            result = 1;
            readServerInfo(socket.get(), 2000, &name, &feature);
        } else {
            LOG_DEBUG() << "get password error!";
        }
    }
    socket->close();
    deliver([this, result, ip, name] { emit connectResultSignal(result, ip, name); });
}

void ConnectDeviceHelper::doConnectDevice6BitDigital(QString tail, QString code)
{
    auto socket = std::make_unique<QTcpSocket>();
    int result = 0;
    QString ip = tail;
    QString name, feature;
    const QStringList candidates = getPinCodeIpList(code);
    for (const QString &candidate : candidates) {
        ip = candidate;
        LOG_DEBUG() << "slipce ip is::" << ip;
        socket->abort();
        if (!connectTo(socket.get(), ip, 3000))
            continue;
        const commandport::Reply reply =
            commandport::exchange(socket.get(), checkRequest(code), 3000, ReplyKind::Keyword, "success");
        debugPrintf("ret: %d", reply.bytes.isEmpty() ? 0 : 1);
        LOG_DEBUG() << reply.logText();
        if (reply.contains(QStringLiteral("success"))) {
            result = 1;
            break;
        }
        LOG_DEBUG() << "get password error!";
    }
    if (result == 1)
        readServerInfo(socket.get(), 2000, &name, &feature);
    socket->close();
    deliver([this, result, ip, name] { emit connectResultSignal(result, ip, name); });
}

void ConnectDeviceHelper::doConnectDeviceIP(QString ip)
{
    auto socket = std::make_unique<QTcpSocket>();
    int result = 0;
    QString name, feature;
    if (connectTo(socket.get(), ip, 2000)) {
        LOG_DEBUG() << "start get server info...";
        result = 1;
        readServerInfo(socket.get(), 2000, &name, &feature);
        if (ReceiverFeature::has(feature, ReceiverFeature::havePassword))
            result = 2;
    } else {
        LOG_DEBUG() << "connect to 8121 error ip:" << ip;
    }
    socket->close();
    deliver([this, result, name] { emit connectResultSignal(result, name); });
}

void ConnectDeviceHelper::doGetExtraInfor(QString ip)
{
    auto socket = std::make_unique<QTcpSocket>();
    QString infor;
    if (connectTo(socket.get(), ip, 3000)) {
        const commandport::Reply reply =
            commandport::exchange(socket.get(), commandport::serverInfoRequest(), 3000, ReplyKind::Json);
        debugPrintf("ret: %d", reply.bytes.isEmpty() ? 0 : 1);
        if (!reply.isEmpty()) {
            const QJsonObject o = nvjson::parse(reply.text().toUtf8()).object();
            if (o.contains(QStringLiteral("extraInfo"))) {
                infor = withoutQuotes(o.value(QStringLiteral("extraInfo")).toVariant().toString());
                LOG_DEBUG() << "ConnectDeviceHelper::doGetExtraInfor" << " get extraInfo " << infor;
            }
        }
    }
    socket->close();
    deliver([this, infor] { emit getExtraInfoSignal(infor); });
}
