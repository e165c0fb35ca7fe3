#pragma once
// Who owns the other end of a TCP connection made on this machine. Any local
// account can reach a loopback port, so a server meant for the user's own
// programs asks the kernel's socket table for the owner of the peer's socket.

#include <QtGlobal>

class QHostAddress;

namespace platform {

// The uid of the account that owns the TCP socket whose local end is
// (address, port) and whose remote end is (peerAddress, peerPort), looked up
// in this network namespace's IPv4 socket table; -1 when no such socket is
// listed (it is gone already, or not IPv4).
long tcpSocketOwner(const QHostAddress &address, quint16 port, const QHostAddress &peerAddress, quint16 peerPort);

// The uid the process runs as.
long currentUserId();

} // namespace platform
