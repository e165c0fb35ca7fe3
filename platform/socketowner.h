#pragma once
// Who owns the other end of a connection or datagram made on this machine.
// Any local account can reach a loopback port, so a listener meant for the
// user's own programs asks the kernel's socket tables (IPv4 and IPv6) for
// the owners of every socket that could be its peer: the peer is the user's
// only when all of them are.

#include <QList>
#include <QMultiHash>
#include <QString>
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

// The UDP tables (/proc/net/udp and udp6 of this network namespace), read
// at one moment: a listener reads a batch of datagrams, then the tables
// once, and looks each sender up in them.
class UdpSocketTable {
public:
    static UdpSocketTable read();

    // The owners of every socket that could have sent from (address, port):
    // each socket on that port, whatever address it is bound or connected to
    // (a socket may pick any local source address per datagram, and send to
    // any address although connected), in the IPv4 table and, for an IPv4
    // sender, the IPv6 sockets that can send IPv4 (bound to the wildcard or
    // to a mapped address). An IPv4-mapped sender counts as IPv4.
    SocketOwners senderOwners(const QHostAddress &address, quint16 port) const;

private:
    struct Row {
        std::array<quint8, 16> local{}; // IPv4 rows as IPv4-mapped
        bool ipv6Table = false;
        long uid = -1;
        quint64 inode = 0;
    };
    QMultiHash<quint16, Row> m_rows; // by local port
};

// The owners of the peer of an accepted TCP connection (the socket whose
// local end is our remote end and whose remote end is ours), in both tables:
// a dual-stack client's socket is listed in the IPv6 table with mapped
// addresses.
SocketOwners tcpPeerOwners(qintptr descriptor);
// Their sole owner, or -1.
long tcpPeerOwner(qintptr descriptor);

// The sole owner of the UDP sockets that could have sent from (address,
// port), from a fresh read of the tables; -1 when none, or not all one
// account's.
long udpSenderOwner(const QHostAddress &address, quint16 port);

// The inodes of the sockets this process holds open.
QList<quint64> socketsOfThisProcess();

// Who holds a UDP port, for a log line: "uid 1001 (ann), process 4242 (name)",
// or "an unknown owner".
QString udpPortOwner(quint16 port);

// The uid the process runs as.
long currentUserId();

} // namespace platform
