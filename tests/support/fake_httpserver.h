#pragma once
// A small HTTP/1.1 server on the fake receiver's thread: the web service a
// test talks to (the update service, a receiver's file offer). It keeps
// connections alive, answers HEAD, GET and POST per path, serves byte ranges
// (206 with Content-Range), and on request misbehaves: no Accept-Ranges, no
// Content-Length, a Range ignored with a 200, a pause (stall) or a dropped
// connection after so many body bytes, or no answer at all; it can also send
// a body with a Content-Encoding, chunked, or under a Content-Length that
// lies. It can play a file that changed between the probe and the transfer
// (a HEAD of another version, a 206 ignoring If-Range, a Content-Range of its
// own), and answer with a status line or header that never ends. With a
// certificate set it speaks TLS instead.
//
//   fake::FakeReceiver rx;
//   auto *web = rx.make<fake::HttpSide>();
//   fake::HttpSide::Resource file = fake::HttpSide::Resource::of(bytes);
//   file.pieceBytes = 1000; file.pieceDelayMs = 20;
//   web->setResource("/file.bin", file);
//   ... download web->url("/file.bin") ...
//   web->requests.all()  // what = "GET /file.bin", bytes = head and body
//
// A path without a resource gets 404. All methods may be called from any thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <memory>

class QTcpServer;
class QTcpSocket;

namespace fake {

class HttpSide : public QObject {
    Q_OBJECT
public:
    // An answer whose head never ends: header lines without end after the
    // status line, or a status line without end. It goes out as fast as the
    // client takes it until the client closes, or for kEndlessHeadMs at most.
    enum class EndlessHead { None, Lines, StatusLine };
    static constexpr int kEndlessHeadMs = 30000;
    // How long a check waits for a connection the client closes at once to
    // be seen closed: a bound that only ends the wait. One left open lasts
    // as long as the client lets it, an endless head's 30 s, or the 5 s a
    // download waits for a stalled transfer.
    static constexpr int kClosedWithinMs = 4000;

    struct Resource {
        QByteArray body;
        int status = 200;
        QByteArray contentType = "application/octet-stream";
        QByteArray acceptRanges = "bytes"; // the Accept-Ranges value; empty: no such header
        bool contentLength = true;         // false: none, and the body ends with the connection
        bool honourRange = true;           // false: a Range request gets 200 and the whole body
        int headStatus = 0;                // the HEAD answer's status, when not 0
        int pieceBytes = 0;                // the body goes out in pieces of this size (0: at once)
        int pieceDelayMs = 0;              // pause between pieces
        qint64 stallAt = -1;               // pause once for stallMs after this many body bytes
        int stallMs = 0;                   // -1: hold the connection until the client drops it
        qint64 dropAt = -1;                // close the connection after this many body bytes
        bool silent = false;               // never answer
        qint64 size = -1;                  // with no body: this many bytes of patternByte(), made as sent
        bool endless = false;              // the made body never ends (sent without Content-Length)
        qint64 rangeShift = 0;             // a 206 starts this many bytes after the asked byte
        // A Range request whose If-Range differs from this resource's ETag or
        // Last-Modified header (in headers) gets 200 and the whole body.
        QList<QPair<QByteArray, QByteArray>> headers; // extra headers of every answer
        // How the body is framed and coded (e.g. body = gzipOfZeros(1 << 30), contentEncoding = "gzip").
        QByteArray contentEncoding;  // sent as the Content-Encoding header; the body goes as it is
        bool chunked = false;        // Transfer-Encoding: chunked; an endless made body: chunks without end
        qint64 chunkSize = 0;        // with chunked: each chunk announces this many bytes (0: one per write);
                                     // more than the body holds gives a chunk that never ends
        qint64 announcedLength = -1; // this Content-Length whatever the body's size; the connection closes after it
        // A file that changed under the client, or a server that lies about it.
        std::shared_ptr<const Resource> headAs; // HEAD answers as this one does (the probe saw another file)
        bool ignoreIfRange = false;             // a Range request gets its 206 whatever its If-Range names
        QByteArray contentRange;                // a 206 sends this Content-Range instead of its own ("-": none)
        EndlessHead endlessHead = EndlessHead::None; // (with headAs: the HEAD's alone)

        static Resource of(const QByteArray &body, const QByteArray &type = "application/octet-stream")
        {
            Resource r;
            r.body = body;
            r.contentType = type;
            return r;
        }
        static Resource json(const QByteArray &body) { return of(body, "application/json"); }
    };

    // port 0: any free port. The side listens on the fake receiver's address.
    explicit HttpSide(FakeReceiver *rx, quint16 port = 0);
    ~HttpSide() override;

    quint16 port() const { return m_port; }
    QString address() const { return m_address; }
    // "http://<address>:<port><path>", or https once a certificate is set.
    QUrl url(const QString &path) const;

    void setResource(const QString &path, const Resource &resource);
    // Answers for the next GET or POST requests of path, before the one set
    // above (HEAD requests always get the set one, or the first queued).
    void queueResource(const QString &path, const Resource &resource);
    // Speak TLS with this certificate and key from the next connection on.
    void setTls(const QSslCertificate &certificate, const QSslKey &key);
    void closeClients();

    // what = "<METHOD> <path>", bytes = the request's head and body.
    Recorder requests;
    // "connect" and "disconnect", with the peer.
    Recorder events;

    // Byte i of a made body.
    static char patternByte(qint64 i) { return char((i * 7 + i / 251) & 0xff); }

    // The first request recorded as what ("HEAD /x"), or an empty record.
    Record firstRequest(const QString &what) const;
    // When the client's connection from peerPort ended, in ms on the fake
    // receiver's clock, waiting for it until that clock reads untilMs; -1
    // while it lasts.
    qint64 connectionEndMs(quint16 peerPort, qint64 untilMs) const;
    // Empty when the HEAD of path had its connection closed within
    // kClosedWithinMs of the GET of path; else what was seen instead.
    QString probeLeftOpenAfterGet(const QString &path) const;

    // The request Qt's own network manager sends for a HEAD of path, as this
    // side received it: what the program's requests are to say of themselves
    // (User-Agent, Accept-Language). Runs the caller's event loop meanwhile.
    QByteArray requestOfQtManager(const QString &path);

    // The value of a header of a recorded request (name without case), or empty.
    static QByteArray header(const QByteArray &request, const QByteArray &name);
    // The body of a recorded request.
    static QByteArray body(const QByteArray &request);

    // A gzip member holding data.
    static QByteArray gzip(const QByteArray &data);
    // A gzip member holding size zero bytes, made without holding them: a GiB
    // of zeros takes about a megabyte.
    static QByteArray gzipOfZeros(qint64 size);

private:
    struct Connection;
    void onRead(QTcpSocket *s);
    void nextRequest(QTcpSocket *s);
    void answer(QTcpSocket *s, const QByteArray &method, const QString &path, const QByteArray &head);
    void pump(QTcpSocket *s);
    void writeBody(QTcpSocket *s, Connection *c, const char *data, qint64 n);
    void endBody(QTcpSocket *s, Connection *c);
    Resource lookup(const QByteArray &method, const QString &path, bool *found);

    FakeReceiver *m_rx;
    QTcpServer *m_server = nullptr;
    QString m_address;
    quint16 m_port = 0;
    QHash<QTcpSocket *, Connection *> m_connections;

    mutable QMutex m_mutex;
    QHash<QString, Resource> m_resources;
    QHash<QString, QList<Resource>> m_queued;
    QSslCertificate m_certificate;
    QSslKey m_key;
};

// A fresh self-signed certificate (RSA 2048, valid for a day) naming host,
// for a TLS server that a client must refuse.
bool makeSelfSignedCertificate(const QString &host, QSslCertificate *certificate, QSslKey *key);

} // namespace fake
