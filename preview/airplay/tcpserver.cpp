/*
 * Runs one thread that accepts TCP connections, reads them in small pieces and feeds each to a
 * parser of its own, which calls video_payload. Every round, run() builds a new poll set from the
 * wake pipe, the listener and the used slots, then passes the events to accept() and read();
 * remove() frees a slot again. Once started, only that thread touches the slots, the open count
 * and the listener. Other threads reach it through the atomic peers and stopRequest and through
 * the wake pipe.
 */
#include "preview/airplay/tcpserver.h"

#include "kits/logger.h"
#include "preview/airplay/netutils.h"
#include "preview/airplay/stream_parser.h"
#include "platform/threadstack.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kPollMs = 1005;
constexpr int kReadBytes = 1024;

// One connection. A used slot owns its descriptor and its parser, and remove() releases both;
// assigning Slot() alone would leak them.
struct Slot {
    bool used = false;
    int fd = -1;
    char peer[32] = {};
    unsigned char address[16] = {};
    int addressBytes = 0;
    stream_parser_t *parser = nullptr;
};

// Errors that concern a single connection attempt or a passing network state. accept() returns at
// once on these and lets the next poll decide, while other errors make it pause first.
bool isTransientAcceptError(int e)
{
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED || e == EPROTO || e == ENETDOWN
           || e == ENOPROTOOPT || e == EHOSTDOWN || e == ENONET || e == EHOSTUNREACH || e == EOPNOTSUPP
           || e == ENETUNREACH || e == EPERM;
}

} // namespace

struct tcpserver_s {
    unsigned short port = 0;
    const raop_callbacks_t *callbacks = nullptr;
    std::atomic<peerlist_t *> peers{nullptr};
    std::mutex lock; // serialises start and stop
    std::thread thread;
    std::atomic<bool> stopRequest{false};
    int listener = -1;
    // Read end 0 is in every poll set and write end 1 is used by tcpserver_stop, so a stop need
    // not wait for the poll to time out.
    int wake[2] = {-1, -1};
    int open = 0;
    Slot connections[TCPSERVER_MAX_CLIENTS];

    void run();
    void accept();
    void read(Slot &slot);
    void remove(Slot &slot);
    // Waits on the wake pipe instead of sleeping, so that a stop during the pause ends it early.
    void sleepMs(int ms)
    {
        pollfd p{wake[0], POLLIN, 0};
        ::poll(&p, 1, ms);
    }
};

tcpserver_t *tcpserver_create(unsigned short port, const raop_callbacks_t *callbacks)
{
    auto *s = new tcpserver_t;
    s->port = port;
    s->callbacks = callbacks;
    return s;
}

void tcpserver_set_peerlist(tcpserver_t *server, peerlist_t *peers)
{
    if (server)
        server->peers.store(peers);
}

int tcpserver_start(tcpserver_t *server)
{
    if (!server)
        return -1;
    std::lock_guard<std::mutex> guard(server->lock);
    // A thread that is still joinable means the server runs, so a second start changes nothing and
    // reports success.
    if (server->thread.joinable())
        return 0;
    // A local copy is bound, and server->port takes the result only after every step has
    // succeeded. With a configured port of 0, a later start therefore asks for the port that was
    // chosen the first time.
    unsigned short port = server->port;
    const int fd = net_bind_socket(&port, 0, 0);
    if (fd < 0) {
        LOG_DEBUG() << qUtf8Printable(QString::asprintf("tcpserver start failed.(port = %d)", server->port));
        return -1;
    }
    if (::listen(fd, 5) < 0) {
        std::printf("tcpserver listen failed.(port = %d)\n", server->port);
        ::close(fd);
        return -2;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    if (::pipe2(server->wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        LOG_DEBUG() << qUtf8Printable(QString::asprintf("tcpserver start failed.(port = %d)", server->port));
        ::close(fd);
        return -1;
    }
    server->listener = fd;
    server->port = port;
    // Cleared before the thread exists; left over from an earlier stop, it would end run() at its
    // first test.
    server->stopRequest = false;
    server->thread = std::thread([server] {
        pthread_setname_np(pthread_self(), "raop-stream");
        platform::ensureAlternateSignalStack();
        server->run();
    });
    LOG_DEBUG() << qUtf8Printable(QString::asprintf("tcpserver start.(port = %d) success", port));
    return 0;
}

unsigned short tcpserver_port(const tcpserver_t *server) { return server ? server->port : 0; }

void tcpserver_stop(tcpserver_t *server)
{
    if (!server)
        return;
    std::lock_guard<std::mutex> guard(server->lock);
    if (!server->thread.joinable())
        return;
    // Set before the byte is written: when the thread wakes and drains the pipe, it finds the
    // request at its next loop test.
    server->stopRequest = true;
    const char byte = 0;
    if (::write(server->wake[1], &byte, 1) < 0) {
        // a full pipe wakes the thread as well
    }
    // The pipe is closed only after the join, as the thread polls it until then. A call from
    // video_payload would make the server thread join itself.
    server->thread.join();
    ::close(server->wake[0]);
    ::close(server->wake[1]);
    server->wake[0] = server->wake[1] = -1;
}

void tcpserver_destroy(tcpserver_t *server)
{
    if (!server)
        return;
    tcpserver_stop(server);
    delete server;
}

void tcpserver_s::run()
{
    std::printf("tcpserver task start(%d)\n", port);
    std::vector<pollfd> fds;
    std::vector<int> owners; // slot index, -1 wake pipe, -2 listener
    while (!stopRequest) {
        // A peer taken off the list loses the connections it still has.
        for (Slot &s : connections) {
            // Checked every round, and the poll below lasts at most kPollMs, so even a silent
            // connection is closed about a second after its peer leaves the list.
            if (s.used && !peerlist_allows(peers.load(), s.address, s.addressBytes)) {
                LOG_INFO() << "Receiver stream server: closing the connection of" << s.peer << ", no longer allowed";
                remove(s);
            }
        }
        fds.clear();
        owners.clear();
        fds.push_back({wake[0], POLLIN, 0});
        owners.push_back(-1);
        // With all slots taken the listener is left out; its waiting connections would otherwise
        // make every poll return at once.
        if (open < TCPSERVER_MAX_CLIENTS) {
            fds.push_back({listener, POLLIN, 0});
            owners.push_back(-2);
        }
        for (int i = 0; i < TCPSERVER_MAX_CLIENTS; ++i) {
            if (connections[i].used) {
                fds.push_back({connections[i].fd, POLLIN, 0});
                owners.push_back(i);
            }
        }
        const int n = ::poll(fds.data(), nfds_t(fds.size()), kPollMs);
        if (n == 0)
            continue;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Not a reason to end the server for the rest of the process.
            std::printf("Error in select\n");
            sleepMs(100);
            continue;
        }
        for (size_t k = 0; k < fds.size(); ++k) {
            // Errors and hang-ups also set revents, though only POLLIN was asked for; read() then
            // learns of them from recv and removes the slot.
            if (!fds[k].revents)
                continue;
            if (owners[k] == -1) {
                char drain[64];
                while (::read(wake[0], drain, sizeof drain) > 0) {
                }
            } else if (owners[k] == -2) {
                accept();
            } else {
                Slot &s = connections[owners[k]];
                // Compares the slot with the descriptor that was polled, so that an event reaches
                // only the connection it was reported for.
                if (s.used && s.fd == fds[k].fd)
                    read(s);
            }
        }
    }
    // Slots are released here on the server thread, so no parser is destroyed while it is being
    // fed.
    for (Slot &s : connections) {
        if (!s.used)
            continue;
        std::printf("Removing connection for socket %d\n", s.fd);
        remove(s);
    }
    ::close(listener);
    listener = -1;
}

void tcpserver_s::accept()
{
    sockaddr_storage remote{};
    socklen_t remoteLength = sizeof remote;
    // The listener does not block, so a client that gave up between poll and this call yields
    // EAGAIN instead of holding up the other connections.
    const int fd = ::accept4(listener, reinterpret_cast<sockaddr *>(&remote), &remoteLength,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        if (isTransientAcceptError(e))
            return;
        std::printf("error happened %s  %d\n", "tcpserver_accept_connection", __LINE__);
        // Out of descriptors or memory: wait a little instead of spinning.
        sleepMs(100);
        return;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) < 0) {
        ::close(fd);
        std::printf("error happened %s  %d\n", "tcpserver_accept_connection", __LINE__);
        return;
    }
    LOG_DEBUG() << qUtf8Printable(QString::asprintf("Accepted %s client on socket %d at port: %d", "IPv4", fd, port));
    int localBytes = 0, remoteBytes = 0;
    net_address_bytes(reinterpret_cast<sockaddr *>(&local), &localBytes);
    const unsigned char *remoteAddress = net_address_bytes(reinterpret_cast<sockaddr *>(&remote), &remoteBytes);
    char peer[32];
    net_peer_text(remoteAddress, remoteBytes, peer, sizeof peer);
    // Refused before a slot or a parser is taken, so unlisted peers cannot use up the connections.
    if (!peerlist_allows(peers.load(), remoteAddress, remoteBytes)) {
        LOG_WARN() << "Receiver stream server: refused a connection from" << peer;
        ::close(fd);
        return;
    }

    Slot *slot = nullptr;
    for (Slot &s : connections) {
        if (!s.used) {
            slot = &s;
            break;
        }
    }
    // run() polls the listener only while open is below the limit, so this is reached only if open
    // and the used flags disagree.
    if (!slot) {
        LOG_DEBUG() << "Max connections reached";
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    *slot = Slot();
    // For a local address of any other length peer stays empty, and stream_parser_feed then
    // refuses the first bytes.
    if (localBytes == 4)
        std::memcpy(slot->peer, peer, sizeof peer);
    slot->used = true;
    slot->fd = fd;
    if (remoteBytes > 0 && remoteBytes <= int(sizeof slot->address)) {
        // Kept in the slot because run() and read() compare it with the peer list again during the
        // connection.
        std::memcpy(slot->address, remoteAddress, size_t(remoteBytes));
        slot->addressBytes = remoteBytes;
    }
    slot->parser = stream_parser_create(callbacks);
    ++open;
    LOG_DEBUG() << "############################## new connection ##############################";
}

void tcpserver_s::read(Slot &slot)
{
    unsigned char buffer[kReadBytes];
    if (!peerlist_allows(peers.load(), slot.address, slot.addressBytes)) {
        LOG_INFO() << "Receiver stream server: closing the connection of" << slot.peer << ", no longer allowed";
        remove(slot);
        return;
    }
    // One piece of at most 1024 bytes per round. What remains keeps the socket readable for the
    // next poll, so a busy connection cannot shut out the others.
    const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        if (stream_parser_feed(slot.parser, slot.peer, buffer, int(n)) < 0) {
            LOG_WARN() << "Receiver stream server: a packet from" << slot.peer
                       << "announces more than a packet can hold; closing its connection";
            remove(slot);
        }
        return;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // n is 0 when the other side closed in order, and errno has no meaning then, so 0 is printed.
    std::printf("(read %d) Connection closed for err %d\n", int(n), n < 0 ? errno : 0);
    remove(slot);
}

void tcpserver_s::remove(Slot &slot)
{
    if (!slot.used)
        return;
    ::shutdown(slot.fd, SHUT_WR);
    ::close(slot.fd);
    // The parser goes together with any incomplete packet it holds. Resetting the slot first would
    // lose the pointer to it.
    stream_parser_destroy(slot.parser);
    slot = Slot();
    --open;
}
