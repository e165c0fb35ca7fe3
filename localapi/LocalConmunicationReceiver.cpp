#include "localapi/LocalConmunicationReceiver.h"

#include "localapi/refusalline.h"
#include "kits/jsonreader.h"
#include "kits/logger.h"
#include "platform/socketowner.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>
#include <QVector>

#include <algorithm>

namespace {
const qint64 kMaxDatagram = 65536;
// Datagrams read before their senders are looked up, with one lookup for
// all: a flood costs a lookup per batch, not per datagram.
const int kMaxBatch = 256;

QString uidList(const QList<long> &uids)
{
    QStringList out;
    for (long uid : uids)
        out << (uid < 0 ? QStringLiteral("unknown") : QString::number(uid));
    return out.join(QStringLiteral(", "));
}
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
        if (socket->error() == QAbstractSocket::AddressInUseError)
            LOG_WARN().noquote() << "LocalConmunicationReceiver cannot listen on" << kLocalStopPort
                                 << "(no program can stop the client): the port is held by"
                                 << platform::udpPortOwner(kLocalStopPort);
        else
            LOG_WARN() << "LocalConmunicationReceiver cannot listen on" << kLocalStopPort << socket->errorString();
    }

    // Read as each datagram arrives: its sender is looked up while its socket
    // is still there, which a poll every 100 ms would often miss.
    connect(socket, &QUdpSocket::readyRead, socket, [this] { readPending(); });
    RefusalLine refusalLine(QStringLiteral("stop listener"), QStringLiteral("datagram"));
    m_refusalLine = &refusalLine;
    QTimer stopCheck;
    quitOnStopRequest(stopCheck);
    readPending(); // anything that came before the connection
    if (keepLooping())
        exec();
    stopCheck.stop();
    refusalLine.flush(); // what the last second refused
    m_refusalLine = nullptr;

    delete socket;
    socket = nullptr;
    loopEnded();
}

void LocalConmunicationReceiver::readPending()
{
    struct Received {
        QByteArray bytes;
        QHostAddress sender;
        quint16 senderPort = 0;
    };
    if (socket->state() != QAbstractSocket::BoundState)
        return; // the port is held elsewhere
    QVector<Received> batch;
    // The datagrams first, the tables after them: a socket bound after the
    // tables were read cannot pass for one that was there.
    for (int read = 0; read < kMaxBatch && socket->hasPendingDatagrams(); ++read) {
        const qint64 size = qBound<qint64>(0, socket->pendingDatagramSize(), kMaxDatagram);
        Received r;
        r.bytes.resize(int(size));
        const qint64 got = socket->readDatagram(r.bytes.data(), r.bytes.size(), &r.sender, &r.senderPort);
        if (got < 0)
            break;
        r.bytes.truncate(int(got));
        if (r.sender.isLoopback())
            batch.append(std::move(r));
    }
    if (batch.isEmpty())
        return;
    ++m_batches;
    // Any local account can reach a loopback port: only the user's own
    // programs may stop the client.
    QSet<quint16> senderPorts;
    for (const Received &r : qAsConst(batch))
        senderPorts << r.senderPort;
    const platform::UdpSocketTable table = platform::UdpSocketTable::read(senderPorts);
    ++m_lookups;
    const long me = platform::currentUserId();
    QList<quint64> ours;
    bool oursRead = false;
    for (const Received &r : qAsConst(batch)) {
        const platform::SocketOwners owners = table.senderOwners(r.sender, r.senderPort);
        if (owners.sole() != me) {
            noteRefusal(r.senderPort, owners);
            continue;
        }
        // This program sends no stop: when only its own sockets hold the
        // port (the embedded receiver's shared ones), the sender has gone.
        if (!oursRead) {
            ours = platform::socketsOfThisProcess();
            oursRead = true;
        }
        if (std::all_of(owners.sockets.begin(), owners.sockets.end(), [&](quint64 s) { return ours.contains(s); })) {
            noteRefusal(r.senderPort, owners, true);
            continue;
        }
        handleDatagram(r.bytes);
    }
    // More wait: the socket's notifier calls again once the event loop runs.
}

void LocalConmunicationReceiver::noteRefusal(quint16 senderPort, const platform::SocketOwners &owners,
                                             bool onlyOurs)
{
    QString why;
    if (onlyOurs)
        why = QStringLiteral("from port %1, which only the client's own sockets hold (its sender is gone)").arg(senderPort);
    else if (owners.uids.isEmpty() || owners.uids == QList<long>{-1})
        why = QStringLiteral("from port %1, whose owner is not known (its socket is gone)").arg(senderPort);
    else if (owners.uids.size() == 1)
        why = QStringLiteral("from port %1 of another user (uid %2)").arg(senderPort).arg(owners.uids.first());
    else
        why = QStringLiteral("from port %1, which sockets of more than one user share (uid %2)")
                  .arg(senderPort)
                  .arg(uidList(owners.uids));
    ++m_refusals;
    m_refusalLine->note(why);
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
