#pragma once
// Who owns the other end of a TCP connection made on this machine. Any local
// account can reach a loopback port, so a server meant for the user's own
// programs asks the kernel's socket table for the owner of the peer's socket.

#include <QString>
#include <QtGlobal>

class QHostAddress;

namespace platform {

// The uid of the account that owns the TCP socket whose local end is
// (address, port) and whose remote end is (peerAddress, peerPort), looked up
// in this network namespace's IPv4 socket table; -1 when no such socket is
// listed (it is gone already, or not IPv4) or no process holds it any more
// (a closed socket still listed shows as root's, whoever had it).
long tcpSocketOwner(const QHostAddress &address, quint16 port, const QHostAddress &peerAddress, quint16 peerPort);

// The owner of the peer of an accepted TCP connection (the socket of the
// other end, on this machine), by the same rules; -1 when unknown.
long tcpPeerOwner(qintptr descriptor);

// The uid of the account whose UDP socket sends from (address, port) to
// (toAddress, toPort): a socket bound there or on the wildcard address, not
// connected elsewhere. -1 when there is none, or several of different owners.
long udpSenderOwner(const QHostAddress &address, quint16 port, const QHostAddress &toAddress, quint16 toPort);

// Who holds a UDP port, for a log line: "uid 1001 (ann), process 4242 (name)",
// or "an unknown owner".
QString udpPortOwner(quint16 port);

// The uid the process runs as.
long currentUserId();

} // namespace platform
