/*
 * Finds the accounts and sockets behind TCP peers on this machine and behind UDP ports. The
 * kernel's diagnostics are asked first, and the /proc tables are read when these are absent or
 * fail: for TCP only for the connections left unanswered, for UDP for all ports of the read. Both
 * ways collect into SocketOwners through addOwner, so the result has the same form whichever
 * source answered. A UdpSocketTable is a snapshot: read it once for a batch's ports, then ask it
 * about each datagram.
 */
#include "platform/socketowner.h"

#include "platform/linux/proctables.h"
#include "platform/linux/socketdiag.h"
#include "platform/processes.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <algorithm>
#include <atomic>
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

// Counts the fallbacks to /proc, so that tests can see which source a query used.
std::atomic<int> g_tableReads{0};

bool isMapped(const Address &a)
{
    static const quint8 prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.data(), prefix, 12) == 0;
}

bool isAny(const Address &a)
{
    return std::all_of(a.begin(), a.end(), [](quint8 b) { return b == 0; });
}

// Both tables of a protocol, one batch's read.
void readSocketTables(const char *protocol, const QSet<quint16> &ports,
                      const std::function<bool(const ProcSocketRow &, bool ipv6Table)> &visit)
{
    ++g_tableReads;
    readProcSocketTables(protocol, ports, visit);
}

void addOwner(SocketOwners *owners, long uid, quint64 inode)
{
    // As in the tables: a socket no process holds has no owner.
    if (inode == 0)
        uid = -1;
    // uids stays sorted and free of duplicates: adding 33 to {0, 1000} gives {0, 33, 1000}, and
    // adding 1000 again changes nothing. The -1 of an unowned socket sorts first.
    owners->sockets << inode;
    auto at = std::lower_bound(owners->uids.begin(), owners->uids.end(), uid);
    if (at == owners->uids.end() || *at != uid)
        owners->uids.insert(at, uid);
}

} // namespace

Address ipv4Mapped(const void *v4)
{
    Address a{};
    a[10] = a[11] = 0xff;
    std::memcpy(a.data() + 12, v4, 4);
    return a;
}

QVector<SocketOwners> tcpPeerOwners(const QVector<TcpConnectionEnds> &connections)
{
    // Entry i belongs to connection i. One that stays empty means no peer socket was found, as for
    // a peer on another machine.
    QVector<SocketOwners> owners(connections.size());
    QVector<int> unanswered;
    if (sockdiag::present(sockdiag::Protocol::Tcp)) {
        sockdiag::Query &kernel = sockdiag::Query::forThisThread();
        for (int i = 0; i < connections.size(); ++i) {
            const TcpConnectionEnds &c = connections.at(i);
            // The peer's socket: its local end is our remote end.
            sockdiag::Socket peer;
            switch (kernel.tcpSocket(c.family, c.remote, c.local, &peer)) {
            case sockdiag::Query::Found:
                addOwner(&owners[i], peer.uid, peer.inode);
                break;
            // The kernel has answered, so the entry stays empty and the tables aren't read for it.
            // Only Failed leaves the question open.
            case sockdiag::Query::NotFound:
                break;
            case sockdiag::Query::Failed:
                unanswered << i;
                break;
            }
        }
    } else {
        for (int i = 0; i < connections.size(); ++i)
            unanswered << i;
    }
    if (unanswered.isEmpty())
        return owners;
    // The peer's socket is the one whose local end is our remote end; it is
    // listed in one table or the other, depending on its family.
    QSet<quint16> ports;
    // Several connections may share a remote port, from different addresses for example. Keying by
    // port means each row is compared only with the connections it could match.
    QMultiHash<quint16, int> byPeerPort;
    for (int i : qAsConst(unanswered)) {
        ports << connections.at(i).remote.port;
        byPeerPort.insert(connections.at(i).remote.port, i);
    }
    // An address pair names one socket at a time: once each connection has
    // its peer's row, the rest of the tables need not be printed.
    int unfound = unanswered.size();
    readSocketTables("tcp", ports, [&](const ProcSocketRow &r, bool) {
        for (auto it = byPeerPort.find(r.local.port); it != byPeerPort.end() && it.key() == r.local.port; ++it) {
            const TcpConnectionEnds &c = connections.at(it.value());
            if (r.local == c.remote && r.remote == c.local) {
                // Must come before addOwner, which fills the entry: only a connection's first row
                // lowers the count. Otherwise a row seen twice could end the reading while another
                // connection still waits for its own.
                unfound -= owners.at(it.value()).sockets.isEmpty() ? 1 : 0;
                addOwner(&owners[it.value()], r.uid, r.inode);
            }
        }
        return unfound > 0;
    });
    return owners;
}

UdpSocketTable UdpSocketTable::read(const QSet<quint16> &ports)
{
    UdpSocketTable table;
    if (ports.isEmpty())
        return table;
    if (sockdiag::present(sockdiag::Protocol::Udp)) {
        sockdiag::Query &kernel = sockdiag::Query::forThisThread();
        // After one failure the && skips the remaining questions. The sockets gathered so far are
        // then dropped, since a partial list could hide the real owner, and the tables are read
        // into a still empty m_rows.
        bool answered = true;
        QVector<sockdiag::Socket> sockets;
        for (quint16 port : ports)
            for (const int family : {AF_INET, AF_INET6})
                answered = answered && kernel.udpSockets(family, port, &sockets);
        if (answered) {
            for (const sockdiag::Socket &s : qAsConst(sockets)) {
                Row row;
                row.local = s.local.address;
                row.ipv6Table = s.family == AF_INET6;
                // The same rule as in addOwner, applied here so that rows from the diagnostics
                // look like those from the tables.
                row.uid = s.inode != 0 ? s.uid : -1;
                row.inode = s.inode;
                table.m_rows.insert(s.local.port, row);
            }
            return table;
        }
    }
    readSocketTables("udp", ports, [&](const ProcSocketRow &r, bool v6) {
        Row row;
        row.local = r.local.address;
        row.ipv6Table = v6;
        row.uid = r.uid;
        row.inode = r.inode;
        table.m_rows.insert(r.local.port, row);
        return true; // every socket on the port could be the sender
    });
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

SocketOwners UdpSocketTable::loopbackReceiverOwners(quint16 port) const
{
    static const quint8 loopback[4] = {127, 0, 0, 1};
    static const quint8 any[4] = {0, 0, 0, 0};
    const Address mappedLoopback = ipv4Mapped(loopback), mappedAny = ipv4Mapped(any);
    SocketOwners owners;
    for (auto it = m_rows.find(port); it != m_rows.end() && it.key() == port; ++it) {
        const Row &row = it.value();
        const bool reached = row.local == mappedLoopback || row.local == mappedAny || (row.ipv6Table && isAny(row.local));
        if (reached)
            addOwner(&owners, row.uid, row.inode);
    }
    return owners;
}

// Takes a fresh snapshot on each call; for many datagrams, one UdpSocketTable::read over all their
// ports avoids the repeated work.
long udpSenderOwner(const QHostAddress &address, quint16 port)
{
    return UdpSocketTable::read({port}).senderOwners(address, port).sole();
}

// Tells only where a lookup starts: even when this is false, a connection whose question fails is
// still looked up in the tables.
bool tcpOwnersFromTables()
{
    return !sockdiag::present(sockdiag::Protocol::Tcp);
}

bool udpOwnersFromTables()
{
    return !sockdiag::present(sockdiag::Protocol::Udp);
}

void setSocketDiagnosticsFailForTests(bool fail)
{
    sockdiag::setFailing(fail);
}

int socketTableReadsForTests()
{
    return g_tableReads.load();
}

// The inodes are the numbers that the socket tables list, so they can be compared with the sockets
// of a SocketOwners.
QList<quint64> socketsOfThisProcess()
{
    QList<quint64> inodes;
    const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &fd : fds) {
        char target[64];
        const ssize_t n = ::readlink(QByteArray("/proc/self/fd/" + fd.toLatin1()).constData(), target, sizeof target - 1);
        // A descriptor may have been closed since the listing, as the one used for the listing
        // itself is; its link is gone, so it is skipped.
        if (n <= 0)
            continue;
        // readlink adds no terminating zero, so n sets the length. In the example of 14
        // characters, mid(8, 5) leaves 12345.
        const QByteArray link(target, int(n)); // "socket:[12345]"
        if (link.startsWith("socket:[") && link.endsWith(']'))
            inodes << link.mid(8, link.size() - 9).toULongLong();
    }
    return inodes;
}

// The real user id, which differs from the effective one in a set-user-ID program.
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
        // getpwuid returns storage that the next call overwrites, so the name is copied out at
        // once. An account without an entry shows its number alone.
        if (const passwd *pw = getpwuid(uid_t(s.uid)))
            who += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(pw->pw_name));
        if (!s.owners.isEmpty()) {
            // Only the first holder is named, even if several processes share the socket.
            const qint64 pid = s.owners.first();
            QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
            // The kernel ends comm with a newline, hence the trim. If the process has gone by now,
            // the name is empty and the text reads "process 4242 ()".
            const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(comm.readAll().trimmed())
                                                               : QString();
            who += QStringLiteral(", process %1 (%2)").arg(pid).arg(name);
        }
        owners << who;
    }
    // One process may hold the port with several sockets, which give the same text; it is shown
    // once.
    owners.removeDuplicates();
    return owners.isEmpty() ? QStringLiteral("an unknown owner") : owners.join(QStringLiteral("; "));
}

} // namespace platform
