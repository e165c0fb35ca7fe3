#include "platform/socketowner.h"

#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <algorithm>
#include <cstring>

#include <arpa/inet.h>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace platform {
namespace {

using Address = std::array<quint8, 16>;

struct Endpoint {
    Address address{};
    quint16 port = 0;
};

bool isMapped(const Address &a)
{
    static const quint8 prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.data(), prefix, 12) == 0;
}

bool isAny(const Address &a)
{
    return std::all_of(a.begin(), a.end(), [](quint8 b) { return b == 0; });
}

Address mapped(const quint8 v4[4])
{
    Address a{};
    a[10] = a[11] = 0xff;
    std::memcpy(a.data() + 12, v4, 4);
    return a;
}

// "0100007F:1F90" (IPv4) or 32 hexadecimal digits and a port (IPv6): the
// kernel prints each 32-bit word of the address as it lies in memory, in
// this machine's byte order, so the words are read back the same way.
bool parseEndpoint(const QByteArray &text, Endpoint *out)
{
    const int colon = text.indexOf(':');
    if (colon != 8 && colon != 32)
        return false;
    bool ok = false;
    out->port = quint16(text.mid(colon + 1).toUInt(&ok, 16));
    if (!ok)
        return false;
    quint8 bytes[16];
    for (int word = 0; word < colon / 8; ++word) {
        const quint32 value = text.mid(word * 8, 8).toUInt(&ok, 16);
        if (!ok)
            return false;
        std::memcpy(bytes + word * 4, &value, 4);
    }
    if (colon == 8)
        out->address = mapped(bytes);
    else
        std::memcpy(out->address.data(), bytes, 16);
    return true;
}

struct TableRow {
    Endpoint local, remote;
    long uid = -1; // -1: no process holds the socket (its inode is 0)
    quint64 inode = 0;
};

// The rows of a /proc/net table:
// sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
template <typename Visit>
void readSocketTable(const QString &path, Visit visit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    // The files show a size of 0: read to their end, whatever it says.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) { // after the header
        const QList<QByteArray> cols = lines.at(i).simplified().split(' ');
        if (cols.size() < 10)
            continue;
        TableRow row;
        if (!parseEndpoint(cols.at(1), &row.local) || !parseEndpoint(cols.at(2), &row.remote))
            continue;
        bool uidOk = false, inodeOk = false;
        const long uid = cols.at(7).toLong(&uidOk);
        row.inode = cols.at(9).toULongLong(&inodeOk);
        if (!inodeOk)
            row.inode = 0;
        row.uid = uidOk && row.inode != 0 ? uid : -1;
        visit(row);
    }
}

void addOwner(SocketOwners *owners, long uid, quint64 inode)
{
    owners->sockets << inode;
    auto at = std::lower_bound(owners->uids.begin(), owners->uids.end(), uid);
    if (at == owners->uids.end() || *at != uid)
        owners->uids.insert(at, uid);
}

bool endpointOf(const sockaddr_storage &s, Endpoint *out)
{
    if (s.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<const sockaddr_in &>(s);
        out->address = mapped(reinterpret_cast<const quint8 *>(&a.sin_addr.s_addr));
        out->port = ntohs(a.sin_port);
        return true;
    }
    if (s.ss_family == AF_INET6) {
        const auto &a = reinterpret_cast<const sockaddr_in6 &>(s);
        std::memcpy(out->address.data(), a.sin6_addr.s6_addr, 16);
        out->port = ntohs(a.sin6_port);
        return true;
    }
    return false;
}

bool sameEndpoint(const Endpoint &a, const Endpoint &b)
{
    return a.port == b.port && a.address == b.address;
}

} // namespace

UdpSocketTable UdpSocketTable::read()
{
    UdpSocketTable table;
    for (const bool v6 : {false, true}) {
        readSocketTable(v6 ? QStringLiteral("/proc/net/udp6") : QStringLiteral("/proc/net/udp"),
                        [&](const TableRow &r) {
                            Row row;
                            row.local = r.local.address;
                            row.ipv6Table = v6;
                            row.uid = r.uid;
                            row.inode = r.inode;
                            table.m_rows.insert(r.local.port, row);
                        });
    }
    return table;
}

SocketOwners UdpSocketTable::senderOwners(const QHostAddress &address, quint16 port) const
{
    SocketOwners owners;
    bool v4 = false;
    address.toIPv4Address(&v4);
    if (!v4 && address.protocol() != QAbstractSocket::IPv6Protocol)
        return owners;
    for (auto it = m_rows.find(port); it != m_rows.end() && it.key() == port; ++it) {
        const Row &row = it.value();
        // An IPv6 socket bound to an IPv6 address is IPv6 only; one on the
        // wildcard may be too (IPV6_V6ONLY), which the table does not show.
        const bool couldSend = v4 ? !row.ipv6Table || isAny(row.local) || isMapped(row.local)
                                  : row.ipv6Table && !isMapped(row.local);
        if (couldSend)
            addOwner(&owners, row.uid, row.inode);
    }
    return owners;
}

SocketOwners tcpPeerOwners(qintptr descriptor)
{
    SocketOwners owners;
    sockaddr_storage mine{}, peer{};
    socklen_t mineLen = sizeof mine, peerLen = sizeof peer;
    Endpoint us, them;
    if (::getsockname(int(descriptor), reinterpret_cast<sockaddr *>(&mine), &mineLen) != 0
        || ::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0
        || !endpointOf(mine, &us) || !endpointOf(peer, &them))
        return owners;
    // The peer's socket is the one whose local end is our remote end; it is
    // listed in one table or the other, depending on its family.
    for (const char *path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        readSocketTable(QLatin1String(path), [&](const TableRow &r) {
            if (sameEndpoint(r.local, them) && sameEndpoint(r.remote, us))
                addOwner(&owners, r.uid, r.inode);
        });
    }
    return owners;
}

long tcpPeerOwner(qintptr descriptor)
{
    return tcpPeerOwners(descriptor).sole();
}

long udpSenderOwner(const QHostAddress &address, quint16 port)
{
    return UdpSocketTable::read().senderOwners(address, port).sole();
}

QList<quint64> socketsOfThisProcess()
{
    QList<quint64> inodes;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        char target[64];
        const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + fd.toLatin1()).constData(), target, sizeof target - 1);
        if (n <= 0)
            continue;
        const QByteArray link(target, int(n)); // "socket:[12345]"
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes << link.mid(8, link.size() - 9).toULongLong();
    }
    return inodes;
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
