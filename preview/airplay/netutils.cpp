/*
 * Opens and binds sockets, turns socket addresses into raw bytes or text, and keeps the locked
 * list of IPv4 peers that decides who is accepted. The 4 or 16 bytes that net_address_bytes yields
 * are the form net_peer_text and peerlist_allows take. Addresses stay in network byte order
 * throughout, in the list too, so comparing them needs no conversion; only ports are converted.
 */
#include "preview/airplay/netutils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

int net_startup(void) { return 0; }

void net_cleanup(void) {}

int net_bind_socket(unsigned short *port, int use_ipv6, int use_udp)
{
    if (!port)
        return -1;
    const int family = use_ipv6 ? AF_INET6 : AF_INET;
    const int type = (use_udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC;
    const int fd = ::socket(family, type, use_udp ? IPPROTO_UDP : IPPROTO_TCP);
    if (fd < 0)
        return -1;

    // close can change errno, so the error of the call that failed is saved around it; the caller
    // reads it after the -1.
    auto fail = [fd] {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    };

    // Lets a restarted server take its port again while old connections still linger in TIME_WAIT.
    // A failure is only printed, since bind may succeed without it.
    if (!use_ipv6) {
        const int on = 1;
        if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
            std::printf("set resume address failed...\n");
    }

    sockaddr_storage storage{};
    socklen_t length = 0;
    if (use_ipv6) {
        auto *a = reinterpret_cast<sockaddr_in6 *>(&storage);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_any;
        a->sin6_port = htons(*port);
        length = sizeof(sockaddr_in6);
    } else {
        auto *a = reinterpret_cast<sockaddr_in *>(&storage);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_ANY);
        a->sin_port = htons(*port);
        length = sizeof(sockaddr_in);
    }
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) < 0)
        return fail();

    // length goes in as the room available and comes back as the size used, so it is reset to the
    // whole storage first. With *port 0 the system picks the port in bind, and this call is how it
    // becomes known.
    length = sizeof storage;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length) < 0)
        return fail();
    *port = use_ipv6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port)
                     : ntohs(reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    return fd;
}

const unsigned char *net_address_bytes(const sockaddr *addr, int *length)
{
    if (length)
        *length = 0;
    if (!addr || !length)
        return nullptr;
    if (addr->sa_family == AF_INET) {
        auto *a = reinterpret_cast<const sockaddr_in *>(addr);
        *length = 4;
        return reinterpret_cast<const unsigned char *>(&a->sin_addr.s_addr);
    }
    if (addr->sa_family == AF_INET6) {
        auto *a = reinterpret_cast<const sockaddr_in6 *>(addr);
        const unsigned char *bytes = a->sin6_addr.s6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) {
            *length = 4;
            return bytes + 12;
        }
        *length = 16;
        return bytes;
    }
    return nullptr;
}

int net_parse_host(int family, const char *host, sockaddr *addr, int capacity)
{
    if (!host || !addr)
        return -1;
    // A capacity too small for the family falls through to the -1 at the end, as does any other
    // family. addr is written only after the text has parsed, so a bad text leaves it untouched.
    if (family == AF_INET && capacity >= int(sizeof(sockaddr_in))) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (::inet_pton(AF_INET, host, &a.sin_addr) != 1)
            return -1;
        std::memcpy(addr, &a, sizeof a);
        return int(sizeof a);
    }
    if (family == AF_INET6 && capacity >= int(sizeof(sockaddr_in6))) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        if (::inet_pton(AF_INET6, host, &a.sin6_addr) != 1)
            return -1;
        std::memcpy(addr, &a, sizeof a);
        return int(sizeof a);
    }
    return -1;
}

void net_peer_text(const unsigned char *bytes, int length, char *out, int capacity)
{
    if (!out || capacity <= 0)
        return;
    out[0] = '\0';
    if (bytes && length >= 4)
        std::snprintf(out, size_t(capacity), "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
}

struct peerlist_s {
    // mutable, so that peerlist_allows can lock through its const pointer.
    mutable std::mutex lock;
    std::vector<in_addr_t> peers;
};

peerlist_t *peerlist_create(void) { return new peerlist_t; }

void peerlist_free(peerlist_t *list) { delete list; }

int peerlist_set(peerlist_t *list, const char *const *addresses, int count)
{
    if (!list)
        return 0;
    // Parsing happens before the lock is taken, so a server asking peerlist_allows waits only for
    // the swap; the old entries are freed after the unlock. A null addresses gives an empty list,
    // which refuses every peer. Duplicates are kept and counted.
    std::vector<in_addr_t> peers;
    for (int i = 0; addresses && i < count; ++i) {
        in_addr a{};
        if (addresses[i] && ::inet_pton(AF_INET, addresses[i], &a) == 1)
            peers.push_back(a.s_addr);
    }
    std::lock_guard<std::mutex> guard(list->lock);
    list->peers.swap(peers);
    return int(list->peers.size());
}

void peerlist_clear(peerlist_t *list)
{
    if (!list)
        return;
    std::lock_guard<std::mutex> guard(list->lock);
    list->peers.clear();
}

int peerlist_allows(const peerlist_t *list, const unsigned char *bytes, int length)
{
    if (!list || !bytes)
        return 0;
    // An IPv4-mapped address is cut down to its last four bytes; other IPv6 addresses cannot be in
    // the list.
    if (length == 16) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (std::memcmp(bytes, mapped, sizeof mapped) != 0)
            return 0;
        bytes += 12;
        length = 4;
    }
    if (length != 4)
        return 0;
    // Copied because bytes need not be aligned for an in_addr_t. Both sides are in network order,
    // as inet_pton stored them.
    in_addr_t a;
    std::memcpy(&a, bytes, 4);
    std::lock_guard<std::mutex> guard(list->lock);
    for (in_addr_t p : list->peers)
        if (p == a)
            return 1;
    return 0;
}
