#include "localapi/LocalConmunicationReceiver.h"

#include "kits/jsonreader.h"
#include "kits/logger.h"
#include "platform/socketowner.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTimer>
#include <QUdpSocket>

namespace {
const qint64 kMaxDatagram = 65536;
} // namespace

const QStringList &localConmunicationKeys()
{
    static const QStringList keys{QStringLiteral("stopRunning")};
    return keys;
}

LocalConmunicationReceiver::LocalConmunicationReceiver() : LoopThread("LocalConmunRecv") {}

LocalConmunicationReceiver::~LocalConmunicationReceiver()
{
    stopThread();
    wait();
}

void LocalConmunicationReceiver::startThread()
{
    startLoop();
}

void LocalConmunicationReceiver::stopThread()
{
    stopLoop();
}

void LocalConmunicationReceiver::run()
{
    socket = new QUdpSocket;
    // Only this machine may stop us: loopback, and no sharing of the port
    // (on Linux a later socket sharing it would take our datagrams).
    if (!socket->bind(QHostAddress(QHostAddress::LocalHost), kLocalStopPort,
                      QAbstractSocket::DontShareAddress)) {
        LOG_WARN() << "LocalConmunicationReceiver cannot listen on" << kLocalStopPort << socket->errorString();
    }

    // Read as each datagram arrives: its sender is looked up while its socket
    // is still there, which a poll every 100 ms would often miss.
    connect(socket, &QUdpSocket::readyRead, socket, [this] { readPending(); });
    QTimer stopCheck;
    stopCheck.setInterval(20);
    connect(&stopCheck, &QTimer::timeout, &stopCheck, [this] {
        if (!keepLooping())
            this->quit();
    });
    stopCheck.start();
    readPending(); // anything that came before the connection
    if (keepLooping())
        exec();
    stopCheck.stop();

    delete socket;
    socket = nullptr;
    loopEnded();
}

void LocalConmunicationReceiver::readPending()
{
    while (socket->hasPendingDatagrams()) {
        const qint64 size = qBound<qint64>(0, socket->pendingDatagramSize(), kMaxDatagram);
        QByteArray datagram(int(size), '\0');
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 got = socket->readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (got < 0)
            break;
        datagram.truncate(int(got));
        if (!sender.isLoopback())
            continue;
        // Any local account can reach a loopback port: only the user's own
        // programs may stop the client.
        const long owner = platform::udpSenderOwner(sender, senderPort, socket->localAddress(), socket->localPort());
        if (owner != platform::currentUserId()) {
            if (owner < 0)
                LOG_WARN().noquote() << QStringLiteral("stop listener: refused a datagram from port %1, whose owner is not "
                                             "known (its socket is gone)")
                                  .arg(senderPort);
            else
                LOG_WARN().noquote() << QStringLiteral("stop listener: refused a datagram from port %1 of another user (uid %2)")
                                  .arg(senderPort)
                                  .arg(owner);
            continue;
        }
        handleDatagram(datagram);
    }
}

void LocalConmunicationReceiver::handleDatagram(const QByteArray &datagram)
{
    qDebug() << "LocalConmunicationReceiver::run" << "data:" << datagram;
    const int zero = datagram.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? datagram : datagram.left(zero));
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.isEmpty())
            continue;
        nvjson::ParseError error;
        const QJsonDocument doc = nvjson::parse(line.toUtf8(), &error);
        if (error.error != nvjson::Error::None) {
            LOG_ERROR().nospace() << "JsonParseError::" << int(error.error);
            LOG_ERROR() << line;
            continue;
        }
        if (!doc.isObject()) {
            LOG_ERROR() << "Json is Null" << line;
            continue;
        }
        const QJsonObject object = doc.object();
        for (const QString &key : localConmunicationKeys()) {
            const QJsonValue value = object.value(key);
            if (value.isUndefined() || value.isNull())
                continue;
            LOG_INFO() << "LocalConmunicationReceiver::run" << "Message: " << line;
            if (key == QLatin1String("stopRunning"))
                emit signalNotifyStatus(kLocalStopState);
        }
    }
}

void LocalConmunicationReceiver::handleMessage(const QJsonObject &)
{
    emit signalNotifyStatus(kLocalStopState);
}
