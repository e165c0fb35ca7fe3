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

class SingleFileServer {
public:
    static constexpr int kMaxConnections = 8;
    static constexpr int kRequestHeadMs = 10000;
    static constexpr int kIdleMs = 15000;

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
