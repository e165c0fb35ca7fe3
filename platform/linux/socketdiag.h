#pragma once
// The kernel's socket diagnostics (NETLINK_SOCK_DIAG with inet_diag
// requests, as ss asks them): one TCP socket looked up by its address pair,
// and the UDP sockets on one port. Answers come from the kernel's hash
// tables at once, however many sockets other accounts hold, where reading
// /proc/net prints every socket of the namespace.
//
// A kernel built or loaded without a protocol's handler (tcp_diag,
// udp_diag) answers an exact lookup with ENOENT, as it does for a socket
// that is not there: present() tells the two apart, once per protocol, from
// an empty dump (ENOENT at its end when the handler is missing).

#include "platform/socketowner.h"

#include <QByteArray>
#include <QVector>

namespace platform {
namespace sockdiag {

enum class Protocol { Tcp, Udp };

// One socket as the kernel lists it. uid and inode as the kernel gives
// them (a socket no process holds shows inode 0).
struct Socket {
    int family = 0; // AF_INET or AF_INET6
    SocketEnd local, remote;
    int state = 0;
    long uid = -1;
    quint64 inode = 0;
};

// Whether the kernel has the protocol's diagnostics (decided on first use).
bool present(Protocol protocol);

// A conversation with the kernel over a netlink socket of its own, opened
// at the first question. Any failure (no socket, an error, a truncated or
// late answer) is reported, never taken as "no socket".
class Query {
public:
    Query();
    ~Query();
    // The calling thread's, kept for its life: a worker answering a batch
    // every millisecond need not open a socket for each.
    static Query &forThisThread();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    enum Result { Found, NotFound, Failed };

    // The TCP socket whose local end is local and whose remote end is remote,
    // asked in family's tables (AF_INET, or AF_INET6 with IPv4 as mapped
    // addresses: both find a dual-stack socket connected to IPv4). Only an
    // exact match counts (never a listener that the lookup falls back to).
    Result tcpSocket(int family, const SocketEnd &local, const SocketEnd &remote, Socket *out);
    // Every UDP socket of family bound to port, whatever its address and state.
    bool udpSockets(int family, quint16 port, QVector<Socket> *out);
    // A dump of the protocol that asks for no state: it lists nothing, and
    // ends with 0 when the kernel has the protocol's handler (ENOENT when not).
    bool hasHandler(int protocol);

private:
    bool open();
    // Sends one request and collects the sockets of its answer; status is
    // the kernel's error or the dump's end status (0 when all went well).
    bool ask(int family, int protocol, bool dump, const void *id, QVector<Socket> *out, int *status);

    int m_fd = -1;
    quint32 m_sequence = 0;
    QByteArray m_buffer; // one read of an answer
};

// For tests: the kernel is asked nothing, as on one without the diagnostics.
void setFailing(bool failing);

} // namespace sockdiag
} // namespace platform
