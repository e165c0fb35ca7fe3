/*
 * Serves RTSP over TCP on one thread, which httpd_start launches and httpd_stop ends and joins. On
 * that thread loop() polls, accept() fills a Slot, read() and feed() turn bytes into requests for
 * conn_request, flush() sends the answers and remove() empties the Slot again. Slots are touched
 * by that thread alone: other threads set flags under lock or swap the atomic peer list, and a
 * byte in the wake pipe ends the poll early. The callbacks run there too, so a slow one holds up
 * all connections, and none may call httpd_stop, which would wait for itself.
 */
#include "preview/airplay/httpd.h"

#include "kits/logger.h"
#include "platform/clock.h"
#include "preview/airplay/netutils.h"
#include "platform/threadstack.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// An answer that makes no progress for this long means the peer stopped reading.
constexpr qint64 kSendStallMs = 10000;
// Longest sleep of the loop. It bounds how late a change of the peer list or a stalled answer is
// noticed: a stall of 10000 ms is seen after about 11 seconds at most when the thread is otherwise
// idle.
constexpr int kPollMs = 1005;
// The most one read takes. A longer request is put together over several reads in Slot::request.
constexpr int kReadBytes = 1024;

// One connection. The default values describe a free slot, so assigning Slot() empties it; that
// closes and frees nothing, which is the work of remove().
struct Slot {
    bool used = false;
    int fd = -1;
    // What conn_init returned; remove() hands it to conn_destroy.
    void *context = nullptr;
    // The request being parsed, kept from one read to the next; null between requests.
    rtsp_request_t *request = nullptr;
    std::string out;      // answer bytes not yet sent
    // Bytes of out already sent. They stay in out until the whole text is gone, so an empty out
    // means that nothing waits.
    size_t outAt = 0;
    bool closing = false; // close once out is sent
    qint64 lastProgress = 0; // platform::monotonicMs()
    char peer[16] = {};
    // The peer's raw address, kept so that allowed() can ask the peer list again later.
    // addressBytes stays 0 when the address does not fit.
    unsigned char address[16] = {};
    int addressBytes = 0;
};

// Accept errors that concern only the connection that failed.
bool isTransientAcceptError(int e)
{
    switch (e) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // Where both names have the same value, a second case label would not compile.
    case EWOULDBLOCK:
#endif
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:
        return true;
    // What remains, such as EMFILE or ENOMEM, will probably strike again at once, so accept()
    // pauses after it.
    default:
        return false;
    }
}

} // namespace

// running and joined together give the state: running and not joined is at work, neither is
// stopping, joined alone is stopped. A new start is possible only from the last.
struct httpd_s {
    raop_log_t *logger = nullptr;
    httpd_callbacks_t callbacks{};
    int maxConnections = 0;
    // The number of used slots. accept() raises it and remove() lowers it; loop() compares it with
    // maxConnections.
    int open = 0;
    // Sized once in httpd_create and never resized, so a reference to a Slot stays valid while
    // callbacks run.
    std::vector<Slot> connections;
    // Not owned: httpd_free leaves the list alone, so it must outlive its use here. Atomic because
    // it may be swapped while the thread reads it.
    std::atomic<peerlist_t *> peers{nullptr};

    std::mutex lock; // guards running, joined, reset
    bool running = false;
    bool joined = true;
    bool reset = false;
    std::thread thread;
    int server = -1;
    // Read end, then write end. Both are -1 unless the server is started.
    int wake[2] = {-1, -1};

    void loop();
    void accept();
    void read(Slot &slot);
    void feed(Slot &slot, const char *data, int length);
    bool flush(Slot &slot); // false: the connection is gone
    void remove(Slot &slot);
    bool allowed(const Slot &slot) const;
    void sleepMs(int ms);
};

httpd_t *httpd_create(raop_log_t *logger, const httpd_callbacks_t *callbacks, int max_connections)
{
    // The three callbacks are called without a test later, so a missing one is refused here.
    if (!callbacks || !callbacks->conn_init || !callbacks->conn_request || !callbacks->conn_destroy
        || max_connections <= 0)
        return nullptr;
    auto *h = new httpd_t;
    h->logger = logger;
    h->callbacks = *callbacks;
    h->maxConnections = max_connections;
    h->connections.resize(size_t(max_connections));
    return h;
}

void httpd_set_peerlist(httpd_t *httpd, peerlist_t *peers)
{
    if (httpd)
        httpd->peers.store(peers);
}

int httpd_start(httpd_t *httpd, unsigned short *port)
{
    if (!httpd || !port)
        return -1;
    std::lock_guard<std::mutex> guard(httpd->lock);
    // 0 means that nothing was started because a thread is at work or not yet joined. Assigning to
    // a std::thread that is still joinable would end the process.
    if (httpd->running || !httpd->joined)
        return 0;
    const int fd = net_bind_socket(port, 0, 0);
    if (fd < 0) {
        raop_log_print(httpd->logger, RAOP_LOG_ERR, "Raop Error initialising socket %d", errno);
        return -1;
    }
    if (::listen(fd, 5) < 0) {
        raop_log_print(httpd->logger, RAOP_LOG_ERR, "Raop Error listening to IPv4 socket");
        ::close(fd);
        return -2;
    }
    // Non-blocking, so a connection that vanishes between poll and accept
    // cannot hold the thread.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Non-blocking at both ends: the thread can drain the pipe until it is empty, and a writer
    // holding the lock never waits on a full one.
    if (::pipe2(httpd->wake, O_CLOEXEC | O_NONBLOCK) < 0) {
        raop_log_print(httpd->logger, RAOP_LOG_ERR, "Raop Error initialising socket %d", errno);
        ::close(fd);
        return -1;
    }
    raop_log_print(httpd->logger, RAOP_LOG_INFO, "Raop Initialized server socket success");
    // The thread reads these members, so they are set before it starts. The lock is still held, so
    // its first pass waits until this function is done.
    httpd->server = fd;
    httpd->running = true;
    httpd->joined = false;
    httpd->reset = false;
    httpd->thread = std::thread([httpd] {
        pthread_setname_np(pthread_self(), "raop-rtsp");
        platform::ensureAlternateSignalStack();
        httpd->loop();
    });
    return 1;
}

void httpd_stop(httpd_t *httpd)
{
    if (!httpd)
        return;
    {
        std::lock_guard<std::mutex> guard(httpd->lock);
        if (!httpd->running || httpd->joined)
            return;
        // The flag is set before the byte is written, so the thread, once awake, finds it at the
        // top of its loop.
        httpd->running = false;
        const char byte = 0;
        if (::write(httpd->wake[1], &byte, 1) < 0) {
            // the pipe is full: the thread is awake anyway
        }
    }
    // Joined without the lock: the thread takes it on each pass and could not finish otherwise.
    // The thread itself removes the connections and closes the listening socket.
    httpd->thread.join();
    std::lock_guard<std::mutex> guard(httpd->lock);
    ::close(httpd->wake[0]);
    ::close(httpd->wake[1]);
    // Keeps httpd_drop_all from writing to a descriptor number that may since belong to something
    // else.
    httpd->wake[0] = httpd->wake[1] = -1;
    httpd->joined = true;
}

int httpd_is_running(httpd_t *httpd)
{
    if (!httpd)
        return 0;
    std::lock_guard<std::mutex> guard(httpd->lock);
    // Stays 1 while a stop is under way, until the thread is joined.
    return httpd->running || !httpd->joined;
}

void httpd_drop_all(httpd_t *httpd)
{
    if (!httpd)
        return;
    std::lock_guard<std::mutex> guard(httpd->lock);
    // Only a request: the thread removes the connections at the start of its next pass, so they
    // may still be there when this returns. On a stopped server the flag has no effect, as
    // httpd_start clears it.
    httpd->reset = true;
    if (httpd->wake[1] >= 0) {
        const char byte = 0;
        if (::write(httpd->wake[1], &byte, 1) < 0) {
        }
    }
}

void httpd_free(httpd_t *httpd)
{
    if (!httpd)
        return;
    httpd_stop(httpd);
    delete httpd;
}

void httpd_s::sleepMs(int ms)
{
    // Waits on the wake pipe without draining it, so a stop or a reset cuts the pause short and
    // the byte is still there for the next poll.
    pollfd p{wake[0], POLLIN, 0};
    ::poll(&p, 1, ms);
}

void httpd_s::loop()
{
    std::vector<pollfd> fds;
    std::vector<int> owners; // slot index per pollfd, -1 wake pipe, -2 server
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!running)
                break;
            // remove() runs conn_destroy while lock is held here, so that callback must not call
            // httpd_drop_all or httpd_is_running, which take the same lock.
            if (reset) {
                raop_log_print(logger, RAOP_LOG_INFO, "Raop http reset and clear connections");
                for (Slot &s : connections) {
                    if (!s.used)
                        continue;
                    raop_log_print(logger, RAOP_LOG_INFO, "Raop Removing connection for socket %d", s.fd);
                    remove(s);
                }
                reset = false;
            }
        }

        // A peer taken off the list loses the connections it still has.
        for (Slot &s : connections) {
            if (s.used && !allowed(s)) {
                raop_log_print(logger, RAOP_LOG_INFO, "Raop closing the connection of %s, no longer allowed", s.peer);
                remove(s);
            }
        }
        fds.clear();
        owners.clear();
        fds.push_back({wake[0], POLLIN, 0});
        owners.push_back(-1);
        // With all slots taken the listening socket is not polled: new peers wait in its backlog
        // until a slot is free. Polling it anyway would wake the loop again and again.
        if (open < maxConnections) {
            fds.push_back({server, POLLIN, 0});
            owners.push_back(-2);
        }
        for (size_t i = 0; i < connections.size(); ++i) {
            const Slot &s = connections[i];
            if (!s.used)
                continue;
            // While an answer waits, its connection is not read: a peer
            // that does not read cannot pile up answers.
            const short events = s.out.empty() ? POLLIN : POLLOUT;
            fds.push_back({s.fd, events, 0});
            owners.push_back(int(i));
        }

        const int n = ::poll(fds.data(), nfds_t(fds.size()), kPollMs);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Not a reason to end the server for the rest of the process.
            raop_log_print(logger, RAOP_LOG_ERR, "Raop Error in select");
            sleepMs(100);
            continue;
        }

        // The server's entry stands before the connections, so a slot filled by accept() in this
        // pass has no entry yet and is first polled in the next one.
        for (size_t k = 0; n > 0 && k < fds.size(); ++k) {
            // Errors and hang-ups count as well as readiness; the send or recv that follows then
            // finds the reason.
            if (!fds[k].revents)
                continue;
            const int owner = owners[k];
            if (owner == -1) {
                char drain[64];
                while (::read(wake[0], drain, sizeof drain) > 0) {
                }
            } else if (owner == -2) {
                accept();
            } else {
                Slot &s = connections[size_t(owner)];
                // The entry is used only while its slot still holds the socket that was polled.
                if (!s.used || s.fd != fds[k].fd)
                    continue;
                if (!s.out.empty())
                    flush(s);
                else
                    read(s);
            }
        }

        const qint64 now = platform::monotonicMs();
        for (Slot &s : connections) {
            // lastProgress moves with each successful send, so a slow peer that keeps reading is
            // not dropped, however long the answer.
            if (s.used && !s.out.empty() && now - s.lastProgress > kSendStallMs) {
                raop_log_print(logger, RAOP_LOG_ERR, "Raop Error in sending data");
                remove(s);
            }
        }
    }

    // Reached when running is false. No lock is held here, and answers not yet sent are lost.
    for (Slot &s : connections) {
        if (!s.used)
            continue;
        raop_log_print(logger, RAOP_LOG_INFO, "Removing connection for socket %d", s.fd);
        remove(s);
    }
    ::close(server);
    server = -1;
    raop_log_print(logger, RAOP_LOG_ERR, "Raop HTTP thread Exiting ,Mirror can't running!");
}

void httpd_s::accept()
{
    sockaddr_storage remote{};
    socklen_t remoteLength = sizeof remote;
    const int fd = ::accept4(server, reinterpret_cast<sockaddr *>(&remote), &remoteLength,
                             SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        if (isTransientAcceptError(e))
            return;
        raop_log_print(logger, RAOP_LOG_ERR, "Raop error happened %s  %d", "httpd_accept_connection", __LINE__);
        raop_log_print(logger, RAOP_LOG_ERR, "Raop Accept socket error");
        // Out of descriptors or memory: wait a little instead of spinning.
        sleepMs(100);
        return;
    }
    sockaddr_storage local{};
    socklen_t localLength = sizeof local;
    // The listening socket is not bound to one particular address as far as conn_init can tell, so
    // the local address is taken from the accepted connection itself.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) < 0) {
        ::close(fd);
        raop_log_print(logger, RAOP_LOG_ERR, "Raop error happened %s  %d", "httpd_accept_connection", __LINE__);
        return;
    }
    raop_log_print(logger, RAOP_LOG_INFO, "Raop Accepted %s client on socket %d", "IPv4", fd);
    int localBytes = 0, remoteBytes = 0;
    const unsigned char *localAddress = net_address_bytes(reinterpret_cast<sockaddr *>(&local), &localBytes);
    const unsigned char *remoteAddress = net_address_bytes(reinterpret_cast<sockaddr *>(&remote), &remoteBytes);
    char peer[16];
    net_peer_text(remoteAddress, remoteBytes, peer, sizeof peer);

    // Asked before conn_init, so a refused peer costs neither a slot nor a context.
    if (!peerlist_allows(peers.load(), remoteAddress, remoteBytes)) {
        LOG_WARN() << "Receiver RTSP server: refused a connection from" << peer;
        raop_log_print(logger, RAOP_LOG_WARNING, "Raop Refused connection from %s", peer);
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
    if (!slot) {
        raop_log_print(logger, RAOP_LOG_INFO, "Max connections reached");
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
        return;
    }
    void *context = callbacks.conn_init(callbacks.opaque, localAddress, localBytes, remoteAddress, remoteBytes);
    // A null context refuses the connection. No slot is taken yet, so closing the socket is enough
    // and conn_destroy is not called.
    if (!context) {
        ::close(fd);
        return;
    }
    *slot = Slot();
    slot->used = true;
    slot->fd = fd;
    slot->context = context;
    std::memcpy(slot->peer, peer, sizeof peer);
    if (remoteBytes > 0 && remoteBytes <= int(sizeof slot->address)) {
        std::memcpy(slot->address, remoteAddress, size_t(remoteBytes));
        slot->addressBytes = remoteBytes;
    }
    ++open;
}

bool httpd_s::allowed(const Slot &slot) const
{
    return peerlist_allows(peers.load(), slot.address, slot.addressBytes) != 0;
}

void httpd_s::read(Slot &slot)
{
    // Asked again because the list may have changed while the thread slept in poll.
    if (!allowed(slot)) {
        raop_log_print(logger, RAOP_LOG_INFO, "Raop closing the connection of %s, no longer allowed", slot.peer);
        remove(slot);
        return;
    }
    char buffer[kReadBytes];
    // One recv per pass, so a busy sender cannot keep the others waiting; what is left makes the
    // next poll return at once.
    const ssize_t n = ::recv(slot.fd, buffer, sizeof buffer, 0);
    if (n > 0) {
        feed(slot, buffer, int(n));
        return;
    }
    // Nothing to read after all: the connection stays. A result of 0 means that the peer closed
    // its side, and the connection is removed below.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    raop_log_print(logger, RAOP_LOG_ERR, "Raop (read %d) Connection closed for err %d", int(n), n < 0 ? errno : 0);
    remove(slot);
}

void httpd_s::feed(Slot &slot, const char *data, int length)
{
    // One read can hold several requests, answered in order. If 100 bytes hold a request of 60 and
    // the start of the next, left is 40 and the loop goes on at byte 60.
    while (length > 0 && slot.used && !slot.closing) {
        if (!slot.request)
            slot.request = rtsp_request_create();
        const int left = rtsp_request_feed(slot.request, data, length);
        if (rtsp_request_failed(slot.request)) {
            const char *url = rtsp_request_url(slot.request);
            int position = -1;
            for (int i = 0; url[i] && i < 1023; ++i)
                if (strncasecmp(url + i, "rtsp://", 7) == 0)
                    position = i;
            raop_log_print(logger, RAOP_LOG_ERR, "Raop Error in parsing: %s %d", rtsp_request_error_name(slot.request),
                           position);
            remove(slot);
            return;
        }
        // All input is used up; the partial request stays in the slot for the next read.
        if (!rtsp_request_done(slot.request)) {
            raop_log_print(logger, RAOP_LOG_INFO, "Raop Request not complete, waiting for more data...");
            return;
        }

        rtsp_response_t *response = nullptr;
        callbacks.conn_request(slot.context, slot.request, &response);
        // Freed right after the callback, so conn_request must not keep the pointer.
        rtsp_request_free(slot.request);
        slot.request = nullptr;
        if (response) {
            int size = 0;
            const char *text = rtsp_response_text(response, &size);
            // The stall clock starts only when nothing was waiting. A further answer added to a
            // stuck one does not give the peer more time.
            if (slot.out.empty())
                slot.lastProgress = platform::monotonicMs();
            slot.out.append(text, size_t(size));
            const bool close = rtsp_response_wants_close(response);
            rtsp_response_free(response);
            if (close) {
                raop_log_print(logger, RAOP_LOG_WARNING, "Raop Disconnecting on software request");
                slot.closing = true; // what is left of the input is dropped
            }
            // On false the slot has been emptied, so it must not be touched again.
            if (!flush(slot))
                return;
        } else {
            // The connection stays open and the next request is handled as usual.
            raop_log_print(logger, RAOP_LOG_INFO, "Raop Didn't get response");
        }
        data += length - left;
        length = left;
    }
}

bool httpd_s::flush(Slot &slot)
{
    while (slot.outAt < slot.out.size()) {
        // Without MSG_NOSIGNAL, a peer that has closed its side would raise SIGPIPE, which by
        // default ends the process.
        const ssize_t n = ::send(slot.fd, slot.out.data() + slot.outAt, slot.out.size() - slot.outAt, MSG_NOSIGNAL);
        if (n > 0) {
            slot.outAt += size_t(n);
            slot.lastProgress = platform::monotonicMs();
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true; // the rest goes when the socket can take it
        // A half-sent answer would corrupt every later one: drop the connection.
        raop_log_print(logger, RAOP_LOG_ERR, "Raop Error in sending data");
        remove(slot);
        return false;
    }
    // Emptied only when all is sent; this is what makes loop() poll the connection for reading
    // again.
    slot.out.clear();
    slot.outAt = 0;
    // A requested close waits until the answer has been handed to the socket in full.
    if (slot.closing) {
        remove(slot);
        return false;
    }
    return true;
}

// The one place where a used slot is given up, so each successful conn_init is matched by one
// conn_destroy. That callback runs while the socket is still open. A slot already free is left
// alone, which keeps open correct.
void httpd_s::remove(Slot &slot)
{
    if (!slot.used)
        return;
    raop_log_print(logger, RAOP_LOG_INFO, "Raop httpd_remove_connection");
    rtsp_request_free(slot.request);
    slot.request = nullptr;
    callbacks.conn_destroy(slot.context);
    ::shutdown(slot.fd, SHUT_WR);
    ::close(slot.fd);
    slot = Slot();
    --open;
}
