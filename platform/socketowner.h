#pragma once
// Who owns the other end of a connection or datagram made on this machine.
// Any local account can reach a loopback port, so a listener meant for the
// user's own programs asks for the owners of every socket that could be its
// peer, IPv4 and IPv6: the peer is the user's only when all of them are.
//
// The kernel's socket diagnostics answer (an exact lookup for a TCP peer, a
// dump of one port for UDP), at once whatever other accounts hold. Where the
// kernel lacks a protocol's diagnostics, the /proc/net tables stand in: they
// print every socket of the namespace, which any account can make large, so
// they are read once for a whole batch of questions, only rows on the ports
// asked about are taken apart, and never on the UI thread. Every function
// here may read them: call them from a worker.

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>

class QHostAddress;

namespace platform {

// The owners of the sockets that could be one peer.
struct SocketOwners {
    // Distinct uids in ascending order; -1 stands for a socket that no
    // process holds any more (a closed socket still listed shows as root's,
    // whoever had it).
    QList<long> uids;
    // Their socket inodes (0 for one no process holds).
    QList<quint64> sockets;
    // The one owner when there are candidates and all are that account's
    // held sockets; -1 otherwise.
    long sole() const { return uids.size() == 1 ? uids.first() : -1; }
};

// An IPv4 address (4 bytes, network order) as IPv6 writes it: ::ffff:a.b.c.d.
std::array<quint8, 16> ipv4Mapped(const void *v4);

// One end of a socket: an IPv6 address (IPv4 as IPv4-mapped) and a port.
struct SocketEnd {
    std::array<quint8, 16> address{};
    quint16 port = 0;
    bool operator==(const SocketEnd &o) const { return port == o.port && address == o.address; }
};

// A connected TCP socket's two ends, as its own side sees them.
struct TcpConnectionEnds {
    int family = 0; // of the socket: AF_INET or AF_INET6
    SocketEnd local, remote;
};
// Read from the socket (getsockname, getpeername); false when it is not a
// connected IPv4 or IPv6 socket.
bool tcpConnectionEnds(qintptr descriptor, TcpConnectionEnds *out);

// The owners of the peers of connections made on this machine, one entry
// per connection: the socket whose local end is the connection's remote end
// and whose remote end is its local end (a dual-stack client's socket, with
// mapped addresses, included). An exact lookup each; where the kernel lacks
// TCP diagnostics (or a lookup fails), one read of /proc/net/tcp and tcp6
// for all of them.
QVector<SocketOwners> tcpPeerOwners(const QVector<TcpConnectionEnds> &connections);

// The UDP sockets on some ports, listed at one moment: a listener reads a
// batch of datagrams, then the sockets on their senders' ports once, and
// looks each sender up in them.
class UdpSocketTable {
public:
    // A dump per family and port; where the kernel lacks UDP diagnostics
    // (or a dump fails), one read of /proc/net/udp and udp6.
    static UdpSocketTable read(const QSet<quint16> &ports);

    // The owners of every socket that could have sent from (address, port):
    // each socket on that port, whatever address it is bound or connected to
    // (a socket may pick any local source address per datagram, and send to
    // any address although connected), among the IPv4 sockets and, for an
    // IPv4 sender, the IPv6 sockets that can send IPv4 (bound to the wildcard
    // or to a mapped address). An IPv4-mapped sender counts as IPv4.
    SocketOwners senderOwners(const QHostAddress &address, quint16 port) const;
    // The owners of every socket that a datagram to 127.0.0.1:port could
    // reach: IPv4 ones bound to it or to the wildcard, and IPv6 ones bound to
    // the wildcard or to the mapped forms of either.
    SocketOwners loopbackReceiverOwners(quint16 port) const;

private:
    struct Row {
        std::array<quint8, 16> local{}; // IPv4 rows as IPv4-mapped
        bool ipv6Table = false;
        long uid = -1;
        quint64 inode = 0;
    };
    QMultiHash<quint16, Row> m_rows; // by local port
};

// The sole owner of the UDP sockets that could have sent from (address,
// port), asked now; -1 when none, or not all one account's.
long udpSenderOwner(const QHostAddress &address, quint16 port);

// Whether owner questions about the protocol's sockets are answered from the
// /proc tables, the kernel lacking its diagnostics: such answers are worth
// gathering into batches.
bool tcpOwnersFromTables();
bool udpOwnersFromTables();

// For tests: make every question to the kernel's socket diagnostics fail, as
// on a kernel without them, so that the /proc tables answer; and count the
// reads of those tables (one per batch, whatever the number of files).
void setSocketDiagnosticsFailForTests(bool fail);
int socketTableReadsForTests();

// The inodes of the sockets this process holds open.
QList<quint64> socketsOfThisProcess();

// Who holds a UDP port, for a log line: "uid 1001 (ann), process 4242 (name)",
// or "an unknown owner".
QString udpPortOwner(quint16 port);

// The uid the process runs as.
long currentUserId();

} // namespace platform
