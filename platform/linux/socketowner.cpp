#include "platform/socketowner.h"

#include "platform/processes.h"

#include <QFile>
#include <QHostAddress>
#include <QtEndian>

#include <arpa/inet.h>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

// "0100007F:1F90": the address as the kernel prints its 32-bit network-order
// value in host order, and the port, both in hexadecimal capitals.
QByteArray tableAddress(const QHostAddress &address, quint16 port)
{
    const quint32 raw = qToBigEndian(address.toIPv4Address());
    return QByteArray::number(raw, 16).toUpper().rightJustified(8, '0') + ':'
           + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

struct TableEntry {
    QByteArray local, remote;
    long uid = -1;
    bool held = false; // a process still has the socket (its inode is listed)
};

// The rows of /proc/net/tcp or /proc/net/udp:
// sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
template <typename Visit>
void readSocketTable(const QString &path, Visit visit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    f.readLine(); // header
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        if (cols.size() < 10)
            continue;
        TableEntry e;
        e.local = cols.at(1);
        e.remote = cols.at(2);
        bool ok = false;
        e.uid = cols.at(7).toLong(&ok);
        if (!ok)
            e.uid = -1;
        e.held = cols.at(9).toULongLong(&ok) != 0 && ok;
        if (!visit(e))
            return;
    }
}

bool ipv4(const QHostAddress &address)
{
    bool v4 = false;
    address.toIPv4Address(&v4);
    return v4;
}

QHostAddress fromSockaddr(const sockaddr_in &a)
{
    return QHostAddress(qFromBigEndian(quint32(a.sin_addr.s_addr)));
}

} // namespace

long tcpSocketOwner(const QHostAddress &address, quint16 port, const QHostAddress &peerAddress, quint16 peerPort)
{
    if (!ipv4(address) || !ipv4(peerAddress))
        return -1;
    const QByteArray local = tableAddress(address, port);
    const QByteArray remote = tableAddress(peerAddress, peerPort);
    long owner = -1;
    readSocketTable(QStringLiteral("/proc/net/tcp"), [&](const TableEntry &e) {
        if (e.local != local || e.remote != remote)
            return true;
        owner = e.held ? e.uid : -1;
        return false;
    });
    return owner;
}

long tcpPeerOwner(qintptr descriptor)
{
    sockaddr_in mine{}, peer{};
    socklen_t mineLen = sizeof mine, peerLen = sizeof peer;
    if (::getsockname(int(descriptor), reinterpret_cast<sockaddr *>(&mine), &mineLen) != 0
        || ::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0
        || mine.sin_family != AF_INET || peer.sin_family != AF_INET)
        return -1;
    // The peer's socket is the one whose local end is our remote end.
    return tcpSocketOwner(fromSockaddr(peer), qFromBigEndian(peer.sin_port), fromSockaddr(mine),
                          qFromBigEndian(mine.sin_port));
}

long udpSenderOwner(const QHostAddress &address, quint16 port, const QHostAddress &toAddress, quint16 toPort)
{
    if (!ipv4(address) || !ipv4(toAddress))
        return -1;
    const QByteArray exact = tableAddress(address, port);
    const QByteArray wildcard = tableAddress(QHostAddress(QHostAddress::AnyIPv4), port);
    const QByteArray us = tableAddress(toAddress, toPort);
    const QByteArray unconnected = tableAddress(QHostAddress(QHostAddress::AnyIPv4), 0);
    long owner = -1;
    bool found = false;
    readSocketTable(QStringLiteral("/proc/net/udp"), [&](const TableEntry &e) {
        if ((e.local != exact && e.local != wildcard) || (e.remote != us && e.remote != unconnected))
            return true;
        const long uid = e.held ? e.uid : -1;
        if (found && uid != owner) {
            owner = -1; // several candidates, and they disagree
            return false;
        }
        found = true;
        owner = uid;
        return true;
    });
    return owner;
}

long currentUserId()
{
    return long(::getuid());
}

// Who holds a UDP port: "uid 1001 (ann), process 4242 (name)", from the
// kernel's socket table and the processes' descriptors (those of another
// account may be out of sight).
QString udpPortOwner(quint16 port)
{
    QStringList owners;
    for (const PortSocket &s : udpSocketsOnPort(port)) {
        QString who = QStringLiteral("uid %1").arg(s.uid);
        if (const passwd *pw = getpwuid(uid_t(s.uid)))
            who += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(pw->pw_name));
        if (!s.owners.isEmpty()) {
            const qint64 pid = s.owners.first();
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                               : QString();
            who += QStringLiteral(", process %1 (%2)").arg(pid).arg(name);
        }
        owners << who;
    }
    owners.removeDuplicates();
    return owners.isEmpty() ? QStringLiteral("an unknown owner") : owners.join(QStringLiteral("; "));
}

} // namespace platform
