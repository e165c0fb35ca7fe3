/*
 * Takes waiting TCP connections off a listening socket together with their addresses, and manages
 * the descriptor limit that accepting them uses up. acceptWaitingConnections drains the queue,
 * closes what already ended without data, and fills in both ends through endOf or
 * tcpConnectionEnds. descriptorsLeft and allowDescriptors read and raise the process's soft limit.
 * Nothing here keeps state between calls.
 */
#include "platform/socketaccept.h"

#include <QDir>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {
namespace {

// Both families come out as 16 address bytes and a host-order port, so ends can be compared
// whatever their family. For another family it returns false and leaves out untouched.
bool endOf(const sockaddr_storage &s, SocketEnd *out)
{
    if (s.ss_family == AF_INET) {
        const auto &a = reinterpret_cast<const sockaddr_in &>(s);
        out->address = ipv4Mapped(&a.sin_addr.s_addr);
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

// An unknown family counts as a wildcard, so that the caller asks each connection for its own
// local end.
bool isWildcard(const sockaddr_storage &s)
{
    if (s.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in &>(s).sin_addr.s_addr == htonl(INADDR_ANY);
    if (s.ss_family == AF_INET6) {
        const in6_addr &a = reinterpret_cast<const sockaddr_in6 &>(s).sin6_addr;
        return std::memcmp(&a, &in6addr_any, sizeof a) == 0;
    }
    return true;
}

} // namespace

bool tcpConnectionEnds(qintptr descriptor, TcpConnectionEnds *out)
{
    sockaddr_storage mine{}, peer{};
    socklen_t mineLen = sizeof mine, peerLen = sizeof peer;
    // On false, out may hold the local end alone, so go by the return value and not by what was
    // filled in.
    if (::getsockname(int(descriptor), reinterpret_cast<sockaddr *>(&mine), &mineLen) != 0
        || ::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&peer), &peerLen) != 0
        || !endOf(mine, &out->local) || !endOf(peer, &out->remote))
        return false;
    out->family = mine.ss_family;
    return true;
}

QVector<AcceptedConnection> acceptWaitingConnections(qintptr listening, int max, bool *outOfDescriptors)
{
    QVector<AcceptedConnection> accepted;
    if (outOfDescriptors)
        *outOfDescriptors = false;
    // A listener on one address gives every connection that local end; on a
    // wildcard each is asked for its own.
    sockaddr_storage here{};
    socklen_t hereLen = sizeof here;
    SocketEnd local;
    const bool sameLocal = ::getsockname(int(listening), reinterpret_cast<sockaddr *>(&here), &hereLen) == 0
        && !isWildcard(here) && endOf(here, &local);
    int open = 0;
    // max bounds the connections left open; those closed at once count only toward the total. With
    // max 10 the loop stops at 10 open or 50 taken, so a stream of dead connections can't hold the
    // caller here.
    while (open < max && accepted.size() < 5 * max) {
        sockaddr_storage peer{};
        socklen_t peerLen = sizeof peer;
        // Setting the flags in the same call leaves no moment in which a child process started by
        // another thread could inherit the descriptor.
        const int fd = ::accept4(int(listening), reinterpret_cast<sockaddr *>(&peer), &peerLen,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            AcceptedConnection c;
            c.descriptor = fd;
            // With a fixed local end only the remote one varies, and accept4 has already given it:
            // two system calls less per connection.
            if (sameLocal) {
                c.ends.family = here.ss_family;
                c.ends.local = local;
                c.endsKnown = endOf(peer, &c.ends.remote);
            } else {
                c.endsKnown = tcpConnectionEnds(fd, &c.ends);
            }
            // A flood that connects and closes costs no owner question: what
            // ended without a request can only be closed.
            if (endedWithoutData(fd)) {
                ::close(fd);
                // The entry stays in the result, so the caller still learns who connected but has
                // no descriptor to close.
                c.descriptor = -1;
                c.peerEnded = true;
            } else {
                ++open;
            }
            accepted << c;
            continue;
        }
        // A connection that broke while it waited is gone from the queue: go on.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (outOfDescriptors)
            *outOfDescriptors = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        break; // none left (EAGAIN), or nothing to take it with: it stays queued
    }
    return accepted;
}

bool endedWithoutData(qintptr descriptor)
{
    // MSG_PEEK leaves the byte for the real reader. Zero means the peer closed without unread
    // data, and an error other than would-block or interrupted means a broken connection. A peer
    // that sent something and then closed gives 1, and is not counted as ended.
    char first = 0;
    const ssize_t peeked = ::recv(int(descriptor), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

int descriptorsLeft()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    const int open =
        int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    // With a soft limit of 1024 and 100 entries open, 924 are left. No limit counts as 1048576,
    // which is also the highest result.
    const qint64 limit = files.rlim_cur == RLIM_INFINITY ? qint64(1) << 20 : qint64(files.rlim_cur);
    return int(qBound<qint64>(0, limit - open, 1 << 20));
}

void allowDescriptors(int wanted)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= rlim_t(wanted))
        return;
    // The soft limit can't pass the hard one: with 1024 soft, 4096 hard and 8192 wanted, it
    // becomes 4096.
    files.rlim_cur = files.rlim_max == RLIM_INFINITY ? rlim_t(wanted) : qMin(files.rlim_max, rlim_t(wanted));
    ::setrlimit(RLIMIT_NOFILE, &files);
}

// On a socket that is already listening, a second listen only changes the length of its queue.
void widenListenQueue(qintptr listening)
{
    ::listen(int(listening), SOMAXCONN);
}

void closeConnection(qintptr descriptor)
{
    ::close(int(descriptor));
}

} // namespace platform
