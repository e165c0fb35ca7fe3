#include "connection/desktop_mdns.h"

#include "connection/discoveryreply.h"

#include "kits/logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QUdpSocket>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

namespace {
const qint64 kRequestIntervalMs = 4000;
const int kIdleSleepMs = 100;
const int kPausedSleepMs = 20;
const qint64 kMaxDatagram = 65536;
// A flood must not keep one pass reading for ever: the requests, the batch
// and the stop request come between passes.
const int kMaxDatagramsPerPass = 512;

// Who holds a UDP port: "uid 1001 (ann), process 4242 (name)", from the
// kernel's socket table and the processes' descriptors (those of another
// account may be out of sight).
QString udpPortOwner(quint16 port)
{
    QStringList owners;
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine(); // the heading
        while (!f.atEnd()) {
            const QList<QByteArray> fields = f.readLine().simplified().split(' ');
            if (fields.size() < 10)
                continue;
            const QByteArray local = fields.at(1);
            bool ok = false;
            if (local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16) != port || !ok)
                continue;
            const uint uid = fields.at(7).toUInt();
            const QByteArray inode = fields.at(9);
            const passwd *pw = getpwuid(uid_t(uid));
            QString who = QStringLiteral("uid %1").arg(uid);
            if (pw)
                who += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(pw->pw_name));
            const QString link = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
            const QDir proc(QStringLiteral("/proc"));
            for (const QString &pid : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
                if (pid.toInt() <= 0)
                    continue;
                const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
                bool found = false;
                for (const QString &fd : fds.entryList(QDir::System | QDir::NoDotAndDotDot)) {
                    char target[64] = {};
                    const QByteArray path = QFile::encodeName(fds.filePath(fd));
                    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
                    if (n > 0 && QLatin1String(target, int(n)) == link) {
                        found = true;
                        break;
                    }
                }
                if (found) {
                    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
                    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                                       : QString();
                    who += QStringLiteral(", process %1 (%2)").arg(pid, name);
                    break;
                }
            }
            owners << who;
        }
    }
    owners.removeDuplicates();
    return owners.isEmpty() ? QStringLiteral("an unknown owner") : owners.join(QStringLiteral("; "));
}
} // namespace

desktop_mdns::desktop_mdns() : LoopThread("desktop_mdns") {}

desktop_mdns::~desktop_mdns()
{
    stopThread();
    wait();
}

void desktop_mdns::startThread()
{
    startLoop();
}

void desktop_mdns::setPause(bool pause)
{
    paused.store(pause ? 1 : 0);
}

void desktop_mdns::stopThread()
{
    stopLoop();
}

void desktop_mdns::run()
{
    socket = new QUdpSocket;
    // Receivers answer to the sender's port, so we listen where we send from.
    // The port is ours alone: a socket sharing it would take the replies.
    if (!socket->bind(QHostAddress::Any, kDiscoveryPort, QAbstractSocket::DontShareAddress))
        LOG_WARN().noquote() << "desktop_mdns: discovery port" << kDiscoveryPort << "is held by"
                             << udpPortOwner(kDiscoveryPort) << "; asking from another port";

    const QByteArray request = discoveryRequest();
    QElapsedTimer clock;
    clock.start();
    bool sentOnce = false;
    qint64 lastRequestMs = 0;
    DiscoveryLimiter limiter;

    while (keepLooping()) {
        if (paused.load()) {
            QThread::msleep(kPausedSleepMs);
            continue;
        }

        bool sawReply = false;
        MdnsDeviceList *batch = nullptr;
        for (int read = 0; read < kMaxDatagramsPerPass && socket->hasPendingDatagrams(); ++read) {
            const qint64 size = qBound<qint64>(0, socket->pendingDatagramSize(), kMaxDatagram);
            QByteArray datagram(int(size), '\0');
            QHostAddress sender;
            const qint64 got = socket->readDatagram(datagram.data(), datagram.size(), &sender);
            if (got < 0)
                break;
            datagram.truncate(int(got));

            if (collectDiscoveryReply(datagram, sender, &batch, &limiter, clock.elapsed()))
                sawReply = true;
        }
        if (sawReply && batch) {
            // Ownership passes with the signal.
            emit notifyResults(batch);
        }

        const qint64 now = clock.elapsed();
        if (!sentOnce || now - lastRequestMs > kRequestIntervalMs) {
            socket->writeDatagram(request, QHostAddress(QHostAddress::Broadcast), kDiscoveryPort);
            socket->flush();
            broadcastToInterfaces(request);
            lastRequestMs = now;
            sentOnce = true;
        } else {
            QThread::msleep(kIdleSleepMs);
        }
    }

    delete socket;
    socket = nullptr;
    loopEnded();
}

void desktop_mdns::broadcastToInterfaces(const QByteArray &request)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.broadcast().isNull())
                continue;
            socket->writeDatagram(request, entry.broadcast(), kDiscoveryPort);
            socket->flush();
        }
    }
}
