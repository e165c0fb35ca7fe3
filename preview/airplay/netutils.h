#pragma once
// Socket helpers of the receiver library, and the list of peers its servers
// accept. POSIX sockets: descriptors are ints, -1 is "none", errors in errno.

#include <sys/socket.h>

// Nothing to start on POSIX; kept so callers pair it with net_cleanup. Returns 0.
int net_startup(void);
void net_cleanup(void);

// A socket bound to the any-address on *port (0: the system chooses; the bound
// port is written back). IPv4 sockets get SO_REUSEADDR. Close-on-exec. -1 on
// failure, with errno kept for the caller.
int net_bind_socket(unsigned short *port, int use_ipv6, int use_udp);

// The address bytes of a socket address: 4 for IPv4 (and for an IPv4-mapped
// IPv6 address), 16 for IPv6; null with *length 0 for other families. The
// pointer points into addr.
const unsigned char *net_address_bytes(const struct sockaddr *addr, int *length);

// A numeric host text of the family into addr; its length, or -1.
int net_parse_host(int family, const char *host, struct sockaddr *addr, int capacity);

// "a.b.c.d" of the first four bytes; out needs 16 bytes. Empty for fewer bytes.
void net_peer_text(const unsigned char *bytes, int length, char *out, int capacity);

// The IPv4 peers the servers accept (the receiver being connected to or
// previewed, the camera's receiver). Empty at creation: then every
// connection is refused. Thread-safe: the owner changes it from any thread
// while the servers ask it on theirs.
typedef struct peerlist_s peerlist_t;

peerlist_t *peerlist_create(void);
void peerlist_free(peerlist_t *list);
// Replaces the list by count dotted IPv4 texts; texts that are not IPv4
// addresses are skipped. Returns how many were taken.
int peerlist_set(peerlist_t *list, const char *const *addresses, int count);
void peerlist_clear(peerlist_t *list);
// 1 when the address bytes (4, or an IPv4-mapped 16) belong to a listed peer.
int peerlist_allows(const peerlist_t *list, const unsigned char *bytes, int length);
