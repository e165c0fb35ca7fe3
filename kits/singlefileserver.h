#pragma once
// SingleFileServer: the small web server behind a file push. It serves one
// file under one request path, only to one peer address, and nothing else:
// no file-system mapping, no listing, no upload. Any other path is 404, any
// other peer 403 with the connection closed, both logged. HEAD and byte
// ranges are answered (players seek). Requests are answered on the server's
// own threads; the file is read there, never written.
//
//   SingleFileServer server;
//   for (int port = 8989; !server.start("0.0.0.0", port) && port < 65535; ++port) {}
//   server.serve("/%2Fhome%2Fu%2Fa%20b.pdf", "/home/u/a b.pdf", "application/pdf", "192.0.2.2");
//   ...
//   server.clear();          // the push is over: every request is 404 again
//
// The path is compared with the request target exactly as it was sent.

#include <QByteArray>
#include <QString>

#include <memory>

class SingleFileServer {
public:
    SingleFileServer();
    ~SingleFileServer();
    SingleFileServer(const SingleFileServer &) = delete;
    SingleFileServer &operator=(const SingleFileServer &) = delete;

    // Binds host:port and starts answering; false when the port cannot be had
    // (the server may then be started again on another port).
    bool start(const QString &host, int port);
    bool isRunning() const;
    // The port listened on, 0 when not running.
    int port() const;
    void stop();

    void serve(const QByteArray &requestPath, const QString &filePath, const QString &contentType,
               const QString &peerAddress);
    void clear();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
