#pragma once
// Sockets made with plain system calls, fit for a forked child: bound to an
// address of either family, connected when asked, and the port they got.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace plainsockets {

// An address of the family (IPv4 or IPv6 text) with a port.
inline bool fill(int family, const char *text, quint16 port, sockaddr_storage *a, socklen_t *len)
{
    *a = sockaddr_storage{};
    if (family == AF_INET) {
        auto *in = reinterpret_cast<sockaddr_in *>(a);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        *len = sizeof *in;
        return ::inet_pton(AF_INET, text, &in->sin_addr) == 1;
    }
    auto *in6 = reinterpret_cast<sockaddr_in6 *>(a);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    *len = sizeof *in6;
    return ::inet_pton(AF_INET6, text, &in6->sin6_addr) == 1;
}

// A socket of the type and family bound to address (port 0: any), with
// SO_REUSEADDR when reuse (a shared UDP port), connected to
// connectTo:connectPort when given; -1 when a step fails.
inline int bound(int type, int family, const char *address, quint16 port, bool reuse,
                 const char *connectTo = nullptr, quint16 connectPort = 0)
{
    const int fd = ::socket(family, type, 0);
    if (fd < 0)
        return -1;
    const int one = 1;
    sockaddr_storage a{};
    socklen_t len = 0;
    if ((reuse && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
        || !fill(family, address, port, &a, &len) || ::bind(fd, reinterpret_cast<sockaddr *>(&a), len) != 0
        || (connectTo && (!fill(family, connectTo, connectPort, &a, &len)
                          || ::connect(fd, reinterpret_cast<sockaddr *>(&a), len) != 0))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The port fd is bound to; 0 when unknown.
inline quint16 localPort(int fd)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    return ntohs(a.ss_family == AF_INET ? reinterpret_cast<sockaddr_in &>(a).sin_port
                                        : reinterpret_cast<sockaddr_in6 &>(a).sin6_port);
}

} // namespace plainsockets
