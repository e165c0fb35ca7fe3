/*
 * Asks the kernel over netlink for one TCP socket by its address pair, or for the UDP sockets on a
 * port. The lookups build an inet_diag_sockid and pass it to Query::ask, which sends one request
 * and reads until an error message, a dump's end or the single answer. present() remembers per
 * protocol whether the kernel has a handler; ask it before believing a TCP NotFound. A Query's
 * socket, sequence number and buffer have no lock, so each Query belongs to one thread, while the
 * atomics are shared by all.
 */
#include "platform/linux/socketdiag.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform {
namespace sockdiag {
namespace {

// 0 not yet known, 1 present, 2 absent; per protocol.
std::atomic<int> g_present[2] = {{0}, {0}};
// While set, ask() fails before it touches its socket, and present() says false even for a
// protocol already found present.
std::atomic<bool> g_failing{false};

// The kernel answers at once; this only ends a wait that something broke.
const int kAnswerWaitMs = 2000;
// Room for one read of a dump: the kernel fills up to about a page per
// message batch, far below this.
const int kAnswerBytes = 64 * 1024;

int protocolNumber(Protocol p)
{
    return p == Protocol::Tcp ? IPPROTO_TCP : IPPROTO_UDP;
}

// The kernel gives addresses and ports in network order: the bytes are copied as they are and only
// the port is converted.
SocketEnd endOf(int family, const __be32 address[4], __be16 port)
{
    SocketEnd e;
    if (family == AF_INET) {
        e.address = ipv4Mapped(address);
    } else {
        std::memcpy(e.address.data(), address, 16);
    }
    e.port = ntohs(port);
    return e;
}

// The request's form of an address: IPv4 in the first word for AF_INET.
void putAddress(int family, const SocketEnd &end, __be32 to[4], __be16 *port)
{
    // IPv4 fills only the first word, from offset 12 where the mapped form keeps its four bytes;
    // the other three words stay zero.
    std::memset(to, 0, 16);
    if (family == AF_INET)
        std::memcpy(to, end.address.data() + 12, 4);
    else
        std::memcpy(to, end.address.data(), 16);
    *port = htons(end.port);
}

} // namespace

Query::Query() = default;

Query &Query::forThisThread()
{
    static thread_local Query query;
    return query;
}

bool Query::open()
{
    // The socket is kept between questions. If opening fails, m_fd stays negative and the next
    // question tries again.
    if (m_fd >= 0)
        return true;
    m_fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (m_fd < 0)
        return false;
    // 2000 ms becomes 2 s and 0 µs. When it runs out, recvfrom returns an error and ask() reports
    // a failure instead of waiting forever.
    const timeval wait{kAnswerWaitMs / 1000, (kAnswerWaitMs % 1000) * 1000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    m_buffer.resize(kAnswerBytes);
    return true;
}

Query::~Query()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// True means the kernel answered, with its verdict in status as 0 or a negative errno. False means
// no usable answer, and out may then hold sockets from messages read before the failure.
bool Query::ask(int family, int protocol, bool dump, const void *id, QVector<Socket> *out, int *status)
{
    *status = 0;
    if (g_failing.load() || !open())
        return false;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    // The socket outlives a question given up halfway, so late replies to it may still arrive. A
    // new number for each request lets the loop below tell them apart.
    message.header.nlmsg_seq = ++m_sequence;
    message.request.sdiag_family = quint8(family);
    message.request.sdiag_protocol = quint8(protocol);
    message.request.idiag_states = id ? ~0U : 0; // a probe asks for no state at all
    if (id)
        std::memcpy(&message.request.id, id, sizeof message.request.id);
    // Must follow the memcpy, which would put the caller's zeros back in place of the "no cookie"
    // mark.
    message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_fd, &message, sizeof message, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel)
        != ssize_t(sizeof message))
        return false;

    char *buffer = m_buffer.data();
    const size_t room = size_t(m_buffer.size());
    for (;;) {
        sockaddr_nl from{};
        socklen_t fromLen = sizeof from;
        // MSG_TRUNC: the length of the whole message, so a cut one shows.
        const ssize_t got = ::recvfrom(m_fd, buffer, room, MSG_TRUNC, reinterpret_cast<sockaddr *>(&from), &fromLen);
        if (got < 0 && errno == EINTR)
            continue;
        // A timeout ends here too. A message longer than the buffer has lost its tail, and a
        // sender id other than 0 is not the kernel.
        if (got <= 0 || size_t(got) > room || from.nl_pid != 0)
            return false;
        int left = int(got);
        // One read can hold several messages; NLMSG_NEXT moves h on and lowers left by the aligned
        // length of each.
        for (auto *h = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != m_sequence)
                continue; // an answer to an earlier question
            // An exact lookup that finds nothing arrives here as -ENOENT. That is an answer, so
            // the result is true and the caller judges the status.
            if (h->nlmsg_type == NLMSG_ERROR) {
                if (h->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    return false;
                *status = static_cast<const nlmsgerr *>(NLMSG_DATA(h))->error;
                return true;
            }
            // A dump's end carries its own status; if it is too short to hold one, status keeps
            // the 0 set on entry.
            if (h->nlmsg_type == NLMSG_DONE) {
                if (h->nlmsg_len >= NLMSG_LENGTH(sizeof(int)))
                    std::memcpy(status, NLMSG_DATA(h), sizeof(int));
                return true;
            }
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY || h->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return false;
            const auto *m = static_cast<const inet_diag_msg *>(NLMSG_DATA(h));
            if (m->idiag_family != AF_INET && m->idiag_family != AF_INET6)
                return false;
            Socket s;
            s.family = m->idiag_family;
            s.local = endOf(s.family, m->id.idiag_src, m->id.idiag_sport);
            s.remote = endOf(s.family, m->id.idiag_dst, m->id.idiag_dport);
            s.state = m->idiag_state;
            s.uid = long(m->idiag_uid);
            s.inode = m->idiag_inode;
            out->append(s);
            if (!dump)
                return true; // one socket is the whole answer
        }
        // Bytes left over mean a message that didn't fit in what was read. With none left, the
        // dump goes on in the next read.
        if (left != 0)
            return false;
    }
}

Query::Result Query::tcpSocket(int family, const SocketEnd &local, const SocketEnd &remote, Socket *out)
{
    if (family != AF_INET && family != AF_INET6)
        return Failed;
    inet_diag_sockid id{};
    putAddress(family, local, id.idiag_src, &id.idiag_sport);
    putAddress(family, remote, id.idiag_dst, &id.idiag_dport);
    QVector<Socket> found;
    int status = 0;
    if (!ask(family, IPPROTO_TCP, false, &id, &found, &status))
        return Failed;
    if (status == -ENOENT)
        return NotFound;
    // Any other error says nothing about whether the socket exists, so it must not become
    // NotFound: tcpPeerOwners reads the tables only after Failed.
    if (status != 0 || found.size() != 1)
        return Failed;
    // The lookup falls back to a listener on the address: not the socket asked for.
    const Socket &s = found.first();
    if (s.state == TCP_LISTEN || !(s.local == local) || !(s.remote == remote))
        return NotFound;
    *out = s;
    return Found;
}

bool Query::udpSockets(int family, quint16 port, QVector<Socket> *out)
{
    if (family != AF_INET && family != AF_INET6)
        return false;
    inet_diag_sockid id{};
    id.idiag_sport = htons(port); // the kernel's UDP dump keeps only this port
    // Collected apart from out, so a dump that breaks off halfway adds nothing to the caller's
    // list.
    QVector<Socket> found;
    int status = 0;
    if (!ask(family, IPPROTO_UDP, true, &id, &found, &status) || status != 0)
        return false;
    for (const Socket &s : qAsConst(found))
        if (s.local.port == port && s.family == family)
            out->append(s);
    return true;
}

bool Query::hasHandler(int protocol)
{
    QVector<Socket> none;
    int status = 0;
    return ask(AF_INET, protocol, true, nullptr, &none, &status) && status == 0;
}

bool present(Protocol protocol)
{
    std::atomic<int> &known = g_present[protocol == Protocol::Tcp ? 0 : 1];
    int state = known.load();
    if (state == 0) {
        // A probe that fails for whatever reason counts as absent. Threads that get here together
        // each probe for themselves, which costs only the extra question.
        state = Query::forThisThread().hasHandler(protocolNumber(protocol)) ? 1 : 2;
        // A failing test hook says nothing about the kernel: asked again once it ends.
        if (!g_failing.load())
            known.store(state);
    }
    return state == 1 && !g_failing.load();
}

void setFailing(bool failing)
{
    g_failing.store(failing);
}

} // namespace sockdiag
} // namespace platform
