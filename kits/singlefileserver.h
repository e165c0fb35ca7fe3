#pragma once
// SingleFileServer: the small web server behind a file push. It serves one
// file under one request path, only to one peer address, and nothing else:
// no file-system mapping, no listing, no upload. Any other path is 404. A
// connection from any other address is closed as soon as it is accepted,
// before a byte is read, and logged once per address. HEAD and byte ranges
// are answered (players seek). Connections are answered on threads of the
// server's own; the file is read there, never written.
//
// A connection is bounded: at most kMaxConnections at once (more are closed at
// accept), kRequestHeadMs to send a request's head, kIdleMs between requests.
// While the process is out of descriptors (or memory) the port is not
// accepted from: connections wait in its backlog, the loop retries now and
// then, sleeping in between. At most kMaxRefusedLogged refused addresses are
// logged one by one per start; later ones are counted in one line.
//
//   SingleFileServer server;
//   for (int port = 8989; !server.start("192.0.2.1", port) && port < 65535; ++port) {}
//   server.serve("/%2Fhome%2Fu%2Fa%20b.pdf", "/home/u/a b.pdf", "application/pdf", "192.0.2.2");
//   ...
//   server.stop();           // the push is over: the port is closed, open transfers end
//
// The path is compared with the request target exactly as it was sent.

#include <QByteArray>
#include <QString>

#include <memory>
#include <string>

// The request reader, reachable without a socket (its fuzz target drives it).
namespace singlefilerequest {

constexpr size_t kMaxHeadBytes = 16 * 1024;

struct Request {
    std::string method, target, version;
    std::string range, connection; // header values; connection in lower case
};

enum class Head { Complete, More, TooLong };
// Takes the first whole request head (up to and with its empty line) out of
// buffer into head, without the empty line; More while it is not whole;
// TooLong once more than kMaxHeadBytes came without an end.
Head takeHead(std::string *buffer, std::string *head);
// The request line and the headers served on; false for a head that is not
// an HTTP request.
bool parseHead(const std::string &head, Request *request);

// One byte range of "bytes=a-b", "bytes=a-" or "bytes=-n" within size. Several
// ranges, another unit or a malformed one serve the whole file.
enum class Range { Whole, Part, Unsatisfiable };
Range parseRange(const std::string &value, qint64 size, qint64 *first, qint64 *last);

} // namespace singlefilerequest

class SingleFileServer {
public:
    static constexpr int kMaxConnections = 8;
    static constexpr int kRequestHeadMs = 10000;
    static constexpr int kIdleMs = 15000;
    static constexpr int kMaxRefusedLogged = 64;

    SingleFileServer();
    ~SingleFileServer();
    SingleFileServer(const SingleFileServer &) = delete;
    SingleFileServer &operator=(const SingleFileServer &) = delete;

    // Binds host:port (an IPv4 or IPv6 address) and starts answering; false
    // when the port cannot be had (the server may then be started again on
    // another port).
    bool start(const QString &host, int port);
    bool isRunning() const;
    // The port listened on, 0 when not running.
    int port() const;
    // Closes the port and ends every connection; returns when all are gone.
    void stop();

    void serve(const QByteArray &requestPath, const QString &filePath, const QString &contentType,
               const QString &peerAddress);
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
