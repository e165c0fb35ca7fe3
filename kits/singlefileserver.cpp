/*
 * Serves one file over HTTP to one peer. start() binds the port and hands it to an accept thread,
 * which compares each caller's address with the allowed peer and gives an accepted connection a
 * thread of its own. That thread cuts request heads out of the byte stream, parses them and
 * answers until the connection is to end. serve() and clear() change path, file, type and peer
 * under a lock, so they may run while threads are answering. stop() raises a flag, wakes the
 * accept thread through a pipe, joins it, and only then ends and joins the connections.
 */
#include "kits/singlefileserver.h"

#include "kits/logger.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Bounds one wait for room in the socket, not a whole transfer: a slow reader that keeps taking
// bytes is never cut off by it.
const int kWriteStallMs = 30000;
// Out of descriptors or memory: the first retry, and the longest sleep between two.
const int kShortageFirstMs = 50;
const int kShortageMostMs = 1000;
// How long a request waits for a descriptor to open its file before it is
// answered "try again".
const int kOpenShortageMs = 3000;
const qint64 kChunkBytes = 64 * 1024;

// Never negative, because poll() takes a negative timeout as "wait forever".
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::max<long long>(left, 0));
}

QString addressText(const sockaddr_storage &a)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in &>(a).sin_addr, text, sizeof text);
    } else if (a.ss_family == AF_INET6) {
        const in6_addr &v6 = reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&v6))
            inet_ntop(AF_INET, v6.s6_addr + 12, text, sizeof text);
        else
            inet_ntop(AF_INET6, &v6, text, sizeof text);
    }
    return QString::fromLatin1(text);
}

// Sends everything or returns false. After false an unknown part may already be out, so the caller
// must end the connection rather than send another answer on it.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, kWriteStallMs) <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process. MSG_DONTWAIT keeps a large send from blocking past the limit
        // set by the poll above.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

std::string lower(std::string s)
{
    // The unsigned char matters: tolower() is undefined for negative values, which bytes above 127
    // can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

// Errors of accept that say nothing about the next connection.
bool transientAcceptError(int e)
{
    // EAGAIN is expected after a shortage wait, since accept is then tried without asking whether
    // a connection is there.
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR || e == ECONNABORTED || e == EPROTO || e == EPERM;
}

bool shortageError(int e)
{
    return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM;
}

} // namespace

namespace singlefilerequest {

// Bytes after the head stay in the buffer, as they may begin the next request. For "GET /
// HTTP/1.1" and an empty line, end is 14: head receives 16 characters, including the line's CRLF,
// and 18 are removed from the buffer.
Head takeHead(std::string *buffer, std::string *head)
{
    const size_t end = buffer->find("\r\n\r\n");
    if (end == std::string::npos)
        return buffer->size() > kMaxHeadBytes ? Head::TooLong : Head::More;
    // The end may arrive in the same read that passes the limit, so a head that is found is
    // measured too.
    if (end > kMaxHeadBytes)
        return Head::TooLong;
    head->assign(*buffer, 0, end + 2);
    buffer->erase(0, end + 4);
    return Head::Complete;
}

bool parseHead(const std::string &head, Request *r)
{
    *r = Request();
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    // The line is split at its first two spaces only. "GET /a b HTTP/1.1" therefore gets the
    // version "b HTTP/1.1" and fails the check at the end: a target must have its spaces encoded.
    const size_t a = line.find(' ');
    const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    if (a == std::string::npos || b == std::string::npos)
        return false;
    r->method = line.substr(0, a);
    r->target = line.substr(a + 1, b - a - 1);
    r->version = line.substr(b + 1);
    size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        const size_t end = head.find("\r\n", at);
        const std::string h = head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? head.size() : end + 2;
        // A line without a colon is skipped, not treated as an error. If a header comes twice, the
        // later value wins.
        const size_t colon = h.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = lower(trim(h.substr(0, colon)));
        if (name == "range")
            r->range = trim(h.substr(colon + 1));
        else if (name == "connection")
            r->connection = lower(trim(h.substr(colon + 1)));
    }
    // rfind with position 0 looks only at the start, so this tests for the prefix "HTTP/".
    return !r->method.empty() && !r->target.empty() && r->version.rfind("HTTP/", 0) == 0;
}

// Writes *first and *last only when it returns Part; both ends are inclusive.
Range parseRange(const std::string &value, qint64 size, qint64 *first, qint64 *last)
{
    if (value.rfind("bytes=", 0) != 0 || value.find(',') != std::string::npos)
        return Range::Whole;
    const std::string spec = trim(value.substr(6));
    const size_t dash = spec.find('-');
    if (dash == std::string::npos)
        return Range::Whole;
    const std::string from = spec.substr(0, dash), to = spec.substr(dash + 1);
    const auto number = [](const std::string &s, qint64 *out) {
        // At most 18 digits always fit into 64 bits, so stoll() cannot throw for an overflow.
        if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
            return false;
        *out = std::stoll(s);
        return true;
    };
    qint64 a = 0, b = 0;
    if (from.empty()) {
        // The suffix form counts from the end: "bytes=-500" of 2000 bytes gives 1500 to 1999. With
        // only 300 bytes the start is held at 0 and the whole file is the part.
        if (!number(to, &b) || b == 0 || size <= 0)
            return Range::Unsatisfiable;
        *first = std::max<qint64>(size - b, 0);
        *last = size - 1;
        return Range::Part;
    }
    if (!number(from, &a))
        return Range::Whole;
    // In an empty file every start lies past the end, so this also covers size 0.
    if (a >= size)
        return Range::Unsatisfiable;
    if (to.empty())
        b = size - 1;
    else if (!number(to, &b) || b < a)
        return Range::Whole;
    *first = a;
    *last = std::min(b, size - 1);
    return Range::Part;
}

} // namespace singlefilerequest

using singlefilerequest::Range;
using singlefilerequest::Request;

// Two locks with separate duties: connectionsLock guards the list, lock guards the served file,
// the peer and the refusal log. Where both are held, connectionsLock is taken first; keep that
// order. listenFd, wake and port have no lock: they are set before the accept thread starts and
// reset after it is joined, so start(), stop(), isRunning() and port() belong on one thread.
struct SingleFileServer::Impl {
    struct Connection {
        int fd = -1;
        QString peer;
        std::thread thread;
        // Set by the connection's thread as its last act; reap() then joins the thread and closes
        // fd. The descriptor stays open until then, so its number cannot be reused while the
        // thread might still touch it.
        std::atomic<bool> done{false};
    };

    int listenFd = -1;
    int wake[2] = {-1, -1};
    int port = 0;
    std::thread acceptThread;
    std::atomic<bool> stopping{false};

    std::mutex connectionsLock;
    std::list<Connection> connections;

    std::mutex lock;
    std::string path;
    QString file;
    std::string type;
    QString peer;
    std::set<QString> refusedLogged; // at most kMaxRefusedLogged
    qint64 refusedUnlogged = 0;
    qint64 lastUnloggedAt = -1; // ms since the start; the count is logged at most once a second
    Clock::time_point startedAt = Clock::now();

    QString allowedPeer()
    {
        std::lock_guard<std::mutex> g(lock);
        return peer;
    }
    void acceptLoop();
    void refuse(int fd, const QString &from, const char *why);
    void reap(bool all);
    void serveConnection(Connection *c);
    bool answer(int fd, const Request &req, bool *keepAlive);
};

void SingleFileServer::Impl::refuse(int fd, const QString &from, const char *why)
{
    ::close(fd);
    std::lock_guard<std::mutex> g(lock);
    // The reason is part of the key, so one address can be logged once as a stranger and once for
    // too many connections.
    const QString key = from + QLatin1String(why);
    if (refusedLogged.count(key))
        return;
    if (refusedLogged.size() < size_t(SingleFileServer::kMaxRefusedLogged)) {
        refusedLogged.insert(key);
        LOG_WARN().noquote() << "SingleFileServer: refused a connection from" << from << why;
        return;
    }
    // Strangers beyond the bound are only counted: no address is kept.
    ++refusedUnlogged;
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - startedAt).count();
    // The first refusal past the bound is logged at once, later ones at most each second. Refusals
    // at 0, 300 and 1200 ms give a line saying 1, no line, then a line saying 2.
    if (lastUnloggedAt < 0 || now - lastUnloggedAt >= 1000) {
        LOG_WARN() << "SingleFileServer: refused" << refusedUnlogged << "more connections from other addresses";
        refusedUnlogged = 0;
        lastUnloggedAt = now;
    }
}

// Takes finished connections, or all of them, off the list and frees them. Splicing moves list
// nodes without moving the Connection objects, so the pointers held by their threads stay valid.
// Joining happens after the lock is released, so nobody waits for the lock while a thread winds
// down.
void SingleFileServer::Impl::reap(bool all)
{
    std::list<Connection> gone;
    {
        std::lock_guard<std::mutex> g(connectionsLock);
        for (auto it = connections.begin(); it != connections.end();) {
            auto next = std::next(it);
            if (all || it->done)
                gone.splice(gone.end(), connections, it);
            it = next;
        }
    }
    for (Connection &c : gone) {
        // The shutdown wakes a thread that is waiting in poll() for this socket; without it the
        // join could last until that thread's timeout.
        if (!c.done)
            ::shutdown(c.fd, SHUT_RDWR);
        if (c.thread.joinable())
            c.thread.join();
        ::close(c.fd);
    }
}

void SingleFileServer::Impl::acceptLoop()
{
    int shortageMs = 0; // while descriptors or memory are short: the wait before the next accept
    while (!stopping) {
        // The wake pipe comes first so that a shortage can poll it alone by passing a count of 1.
        // The one-second timeout lets finished connections be reaped even when nobody connects.
        pollfd p[2] = {{wake[0], POLLIN, 0}, {listenFd, POLLIN, 0}};
        // During a shortage the listener is left alone: its connections wait in
        // the backlog instead of waking this loop at once, again and again.
        const int n = shortageMs > 0 ? ::poll(p, 1, shortageMs) : ::poll(p, 2, 1000);
        if (n < 0 && errno != EINTR)
            break;
        reap(false);
        if (stopping || (p[0].revents & POLLIN))
            break;
        if (shortageMs == 0 && !(p[1].revents & POLLIN))
            continue;
        sockaddr_storage from{};
        socklen_t len = sizeof from;
        const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr *>(&from), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            if (transientAcceptError(e)) {
                shortageMs = 0;
                continue;
            }
            // EMFILE, ENFILE, ENOBUFS, ENOMEM and the like: try again later.
            if (shortageMs == 0) {
                LOG_WARN() << "SingleFileServer: cannot accept now:" << std::strerror(e) << "- trying again later";
            }
            // The waits run 50, 100, 200, 400, 800 and then 1000 ms until an accept no longer
            // fails for want of resources.
            shortageMs = shortageMs == 0 ? kShortageFirstMs : std::min(shortageMs * 2, kShortageMostMs);
            continue;
        }
        shortageMs = 0;
        const QString address = addressText(from);
        // Read anew for each connection, since serve() may change it at any time. An empty peer
        // means nothing is being served, and everyone is refused.
        const QString allowed = allowedPeer();
        // Strangers get nothing: not even a request is read.
        if (allowed.isEmpty() || address != allowed) {
            refuse(fd, address, "");
            continue;
        }
        // Held until the thread is stored in its entry, so the list never shows a half-filled
        // connection to another thread.
        std::lock_guard<std::mutex> g(connectionsLock);
        // Finished connections count until they are reaped, which this pass has already done
        // above.
        if (int(connections.size()) >= SingleFileServer::kMaxConnections) {
            refuse(fd, address, "(too many connections)");
            continue;
        }
        connections.emplace_back();
        Connection *c = &connections.back();
        c->fd = fd;
        c->peer = address;
        try {
            // The new thread uses fd and peer without a lock, so both must be set before it
            // starts.
            c->thread = std::thread([this, c] {
                serveConnection(c);
                ::shutdown(c->fd, SHUT_RDWR);
                c->done = true;
            });
        } catch (const std::system_error &) {
            // No thread to be had: the connection is closed, the next one tried later.
            ::close(fd);
            // The entry's thread was never started, so it can be destroyed without a join.
            connections.pop_back();
            shortageMs = kShortageFirstMs;
        }
    }
}

// Reads and answers requests one after another. Returning is the only way to end the connection:
// the thread's lambda then shuts the socket down and marks it done.
void SingleFileServer::Impl::serveConnection(Connection *c)
{
    std::string in;
    bool first = true;
    for (;;) {
        // The first head must come soon after the connect; later ones may wait for the player.
        Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(first ? kRequestHeadMs : kIdleMs);
        // The previous read may already have brought the start of the next request; its head is
        // then under the shorter limit from now on.
        bool started = !in.empty();
        if (started)
            deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(kRequestHeadMs));
        std::string head;
        for (;;) {
            // Tried before waiting, because a whole request may already be in the buffer and no
            // further byte would come to wake the poll.
            const singlefilerequest::Head got = singlefilerequest::takeHead(&in, &head);
            if (got == singlefilerequest::Head::Complete)
                break;
            if (got == singlefilerequest::Head::TooLong || stopping)
                return;
            pollfd p{c->fd, POLLIN, 0};
            const int left = msLeft(deadline);
            if (left == 0 || ::poll(&p, 1, left) <= 0)
                return;
            char buf[4096];
            const ssize_t n = ::recv(c->fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0)
                return;
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return;
            }
            in.append(buf, size_t(n));
            if (!started) {
                started = true;
                // The first byte can only shorten the deadline. If it comes 2 s into the 15 s idle
                // time, the head must be complete at 12 s; if it comes at 12 s, the limit stays at
                // 15 s. Later bytes do not move it, so a trickle cannot hold the connection.
                deadline = std::min(deadline, Clock::now() + std::chrono::milliseconds(kRequestHeadMs));
            }
        }
        first = false;
        Request req;
        bool keepAlive = false;
        if (!singlefilerequest::parseHead(head, &req)) {
            static const char bad[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            sendAll(c->fd, bad, sizeof bad - 1);
            return;
        }
        // The push may have moved on to another receiver meanwhile.
        if (allowedPeer() != c->peer)
            return;
        if (!answer(c->fd, req, &keepAlive) || !keepAlive)
            return;
    }
}

// Returns false when the connection can no longer be used. True with *keepAlive false means the
// answer went out but no further request is to be read. HTTP/1.0 requests are always answered with
// a close.
bool SingleFileServer::Impl::answer(int fd, const Request &req, bool *keepAlive)
{
    *keepAlive = req.version == "HTTP/1.1" && req.connection != "close";
    const std::string connection = *keepAlive ? "keep-alive" : "close";
    const auto simple = [&](const char *status) {
        const std::string out = std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: "
                                + connection + "\r\n\r\n";
        return sendAll(fd, out.data(), out.size());
    };
    const bool head = req.method == "HEAD";
    // Ends the connection after another method, because a body sent with it is not read here and
    // would be taken for the next request's head.
    if (req.method != "GET" && !head) {
        *keepAlive = false;
        return simple("405 Method Not Allowed");
    }
    QString filePath;
    std::string type;
    {
        // Copied under the lock, so that a long transfer does not hold up serve() or the accept
        // thread. A transfer already begun goes on with the old file when the served one changes.
        std::lock_guard<std::mutex> g(lock);
        if (!path.empty() && req.target == path) {
            filePath = file;
            type = this->type;
        }
    }
    if (filePath.isEmpty()) {
        LOG_INFO() << "SingleFileServer: nothing served at" << QString::fromStdString(req.target).left(256);
        return simple("404 Not Found");
    }
    // Out of descriptors the file is still there: the request waits a while
    // for one, then is told to come back, never that the file is gone.
    const QByteArray name = QFile::encodeName(filePath);
    int fileFd = -1;
    int shortageMs = 0, waited = 0;
    while ((fileFd = ::open(name.constData(), O_RDONLY | O_CLOEXEC)) < 0) {
        const int e = errno;
        if (e == EINTR)
            continue;
        if (!shortageError(e)) {
            LOG_WARN() << "SingleFileServer: cannot read the pushed file:" << std::strerror(e);
            return simple("404 Not Found");
        }
        if (waited >= kOpenShortageMs || stopping) {
            LOG_WARN() << "SingleFileServer: cannot open the pushed file now:" << std::strerror(e)
                       << "- the player is asked to try again";
            *keepAlive = false;
            static const char busy[] = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\n"
                                       "Content-Length: 0\r\nConnection: close\r\n\r\n";
            return sendAll(fd, busy, sizeof busy - 1);
        }
        shortageMs = shortageMs == 0 ? kShortageFirstMs : std::min(shortageMs * 2, kShortageMostMs);
        // The last nap is cut to what remains: 50, 100, 200, 400, 800 and 1000 make 2550 ms, so
        // 450 ms follow. One more open is tried after that before the 503.
        const int nap = std::min(shortageMs, kOpenShortageMs - waited);
        // Slept in steps of 50 ms so that stop() does not have to wait out a whole nap.
        for (int slept = 0; slept < nap && !stopping; slept += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, nap - slept)));
        waited += nap;
    }
    struct stat st {};
    // open() also succeeds on a directory when only reading. The check goes through the
    // descriptor, so it concerns the very file that will be sent.
    if (::fstat(fileFd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fileFd);
        LOG_WARN() << "SingleFileServer: cannot read the pushed file: not a file";
        return simple("404 Not Found");
    }
    QFile f;
    // Once this succeeds, f owns the descriptor and closes it on every return below; until then it
    // has to be closed by hand.
    if (!f.open(fileFd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fileFd);
        LOG_WARN() << "SingleFileServer: cannot read the pushed file";
        return simple("404 Not Found");
    }
    // Taken once, and every length below follows from it. Bytes added to the file later are not
    // sent.
    const qint64 size = f.size();
    qint64 first = 0, last = size - 1;
    const Range range = req.range.empty() ? Range::Whole : singlefilerequest::parseRange(req.range, size, &first, &last);
    if (range == Range::Unsatisfiable) {
        const std::string out = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */"
                                + std::to_string(size) + "\r\nContent-Length: 0\r\nConnection: " + connection
                                + "\r\n\r\n";
        return sendAll(fd, out.data(), out.size());
    }
    if (range == Range::Whole) {
        first = 0;
        last = size - 1;
    }
    // Both ends are inclusive, so 100 to 999 is 900 bytes. An empty file has last = -1 and length
    // 0, and gets a 200 with no body.
    const qint64 length = last - first + 1;
    std::string out = range == Range::Part ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    out += "Content-Type: " + (type.empty() ? std::string("application/octet-stream") : type) + "\r\n";
    out += "Accept-Ranges: bytes\r\n";
    out += "Content-Length: " + std::to_string(std::max<qint64>(length, 0)) + "\r\n";
    if (range == Range::Part)
        out += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
               + std::to_string(size) + "\r\n";
    out += "Connection: " + connection + "\r\n\r\n";
    if (!sendAll(fd, out.data(), out.size()))
        return false;
    // HEAD gets the same headers as GET, the range included, and stops before the body.
    if (head || length <= 0)
        return true;
    if (!f.seek(first))
        return false;
    qint64 left = length;
    while (left > 0) {
        if (stopping)
            return false;
        // Reading in chunks bounds the memory for each connection and gives the loop a chance to
        // notice stop().
        const QByteArray chunk = f.read(std::min(left, kChunkBytes));
        // Content-Length has already been sent, so only closing the connection can tell the player
        // that bytes are missing.
        if (chunk.isEmpty())
            return false; // the file shrank: the connection ends short
        if (!sendAll(fd, chunk.constData(), size_t(chunk.size())))
            return false;
        left -= chunk.size();
    }
    return true;
}

SingleFileServer::SingleFileServer() : d(new Impl) {}

SingleFileServer::~SingleFileServer()
{
    stop();
}

// Nothing in d changes until socket, bind, listen and pipe have all succeeded. After a failure
// isRunning() is therefore false and another port can be tried. Host must be a numeric address;
// names are not resolved.
bool SingleFileServer::start(const QString &host, int port)
{
    stop();
    sockaddr_storage addr{};
    socklen_t len = 0;
    const QByteArray h = host.toLatin1();
    auto *v4 = reinterpret_cast<sockaddr_in *>(&addr);
    auto *v6 = reinterpret_cast<sockaddr_in6 *>(&addr);
    if (inet_pton(AF_INET, h.constData(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(quint16(port));
        len = sizeof *v4;
    } else if (inet_pton(AF_INET6, h.constData(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(quint16(port));
        len = sizeof *v6;
    } else {
        LOG_WARN() << "SingleFileServer: not an address:" << host;
        return false;
    }
    // Non-blocking, because a connection can vanish between poll and accept; a blocking accept
    // would then hang where the wake pipe cannot reach it.
    const int fd = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // SO_REUSEADDR lets the port be bound again while connections of an earlier run still linger
    // in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), len) != 0 || ::listen(fd, SOMAXCONN) != 0
        || ::pipe2(d->wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    d->listenFd = fd;
    d->port = port;
    // Must be cleared before the thread starts, or its loop would end at once after an earlier
    // stop().
    d->stopping = false;
    {
        std::lock_guard<std::mutex> g(d->lock);
        d->refusedLogged.clear();
        d->refusedUnlogged = 0;
        d->lastUnloggedAt = -1;
    }
    Impl *impl = d.get();
    d->acceptThread = std::thread([impl] { impl->acceptLoop(); });
    return true;
}

bool SingleFileServer::isRunning() const
{
    return d->listenFd >= 0;
}

int SingleFileServer::port() const
{
    return d->listenFd >= 0 ? d->port : 0;
}

// Does nothing when not running, so start() and the destructor can call it freely. What serve()
// set is kept, and a later start() serves the same file again.
void SingleFileServer::stop()
{
    if (d->listenFd < 0)
        return;
    d->stopping = true;
    const char x = 'x';
    (void)!::write(d->wake[1], &x, 1);
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    // Only after the accept thread is joined, so that no connection can be added behind this
    // sweep. The listener and the pipe are closed last, when no thread polls them any more.
    d->reap(true);
    ::close(d->listenFd);
    ::close(d->wake[0]);
    ::close(d->wake[1]);
    d->listenFd = -1;
    d->wake[0] = d->wake[1] = -1;
    d->port = 0;
}

// The peer is compared as text, so it must be spelled the way inet_ntop() writes it, for instance
// a shortened, lower-case IPv6 address. All four values change together, so a request never sees a
// mix. Open connections of a former peer end at their next request.
void SingleFileServer::serve(const QByteArray &requestPath, const QString &filePath, const QString &contentType,
                             const QString &peerAddress)
{
    std::lock_guard<std::mutex> g(d->lock);
    d->path = requestPath.toStdString();
    d->file = filePath;
    d->type = contentType.toStdString();
    d->peer = peerAddress;
}

// With an empty path and peer, no request matches and new connections are refused. A transfer
// under way is not interrupted; stop() does that.
void SingleFileServer::clear()
{
    std::lock_guard<std::mutex> g(d->lock);
    d->path.clear();
    d->file.clear();
    d->type.clear();
    d->peer.clear();
}
