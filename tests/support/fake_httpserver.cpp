/*
 * Serves scripted resources over HTTP or HTTPS and can misbehave on request: stall, drop the
 * connection, shift a range, or send a head or body without end. Each socket has a Connection.
 * onRead gathers bytes, nextRequest cuts out and records one request, answer writes the head and
 * sets up the body, and pump writes the body and then asks nextRequest for the next one. The busy
 * flag keeps this to one answer at a time per connection. Resources and the certificate are shared
 * with the test's thread under m_mutex; connections stay on the server's thread.
 */
#include "tests/support/fake_httpserver.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>

namespace fake {

namespace {

// Hands out TLS sockets once a certificate is set, plain ones before.
class Server : public QTcpServer {
public:
    using Provider = std::function<bool(QSslCertificate *, QSslKey *)>;
    explicit Server(QObject *parent, Provider tls) : QTcpServer(parent), m_tls(std::move(tls)) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QSslCertificate cert;
        QSslKey key;
        // Asked anew for each connection, so setting a certificate affects later connections and
        // leaves open ones as they are.
        if (!m_tls(&cert, &key)) {
            QTcpServer::incomingConnection(descriptor);
            return;
        }
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(descriptor)) {
            delete s;
            return;
        }
        s->setLocalCertificate(cert);
        s->setPrivateKey(key);
        // A client that refuses the certificate just goes away.
        connect(s, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), s, [] {});
        s->startServerEncryption();
        // Queued while the handshake is still running; the rest of the code then reads and writes
        // plain text as on an ordinary socket.
        addPendingConnection(s);
    }

private:
    Provider m_tls;
};

// onRead aborts a connection once sixteen times this, 1 MiB, is exceeded by bytes not yet cut into
// requests.
const int kMaxHeadBytes = 64 * 1024;

QByteArray reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// Lives in m_connections from the accept to the disconnect, and that map owns it. A lookup that
// finds nothing means the socket is already gone.
struct HttpSide::Connection {
    QByteArray in;
    bool busy = false;      // an answer is being written
    // Stays empty for HEAD and for a made body.
    QByteArray out;         // the answer's body
    // Counts body bytes handed to the socket, without chunk framing; dropAt and stallAt are
    // measured against it.
    qint64 sent = 0;
    // A copy, so a resource replaced during the answer does not change it midway.
    Resource resource;
    bool closeAfter = false;
    // Set when the scripted stall has been taken, so that pump goes past that point when it is
    // resumed.
    bool stalled = false;
    qint64 from = 0;        // a made body: its first byte
    qint64 length = 0;      // a made body: bytes to send (-1: without end)
    bool made = false;
    bool draining = false;  // a made body waits for the socket to take its bytes
    bool chunked = false;   // the body goes in chunks; the last chunk ends it
    qint64 chunkLeft = 0;   // bytes still owed to the chunk announced last
    EndlessHead endlessHead = EndlessHead::None;
};

namespace {
// A made body is written no faster than the socket sends it.
const qint64 kMadeChunk = 64 * 1024;
// From this many unsent bytes on, pump stops and waits for bytesWritten. This keeps an endless
// body from filling the memory.
const qint64 kMadeQueued = 256 * 1024;
} // namespace

HttpSide::HttpSide(FakeReceiver *rx, quint16 port) : m_rx(rx), m_address(rx->address())
{
    m_server = new Server(this, [this](QSslCertificate *cert, QSslKey *key) {
        // The certificate and its key are read under one lock, so a connection cannot get a mixed
        // pair.
        QMutexLocker lock(&m_mutex);
        if (m_certificate.isNull())
            return false;
        *cert = m_certificate;
        *key = m_key;
        return true;
    });
    if (!m_server->listen(QHostAddress(m_address), port))
        qFatal("fake web server: cannot listen on %s:%u", qPrintable(m_address), unsigned(port));
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        acceptClients(
            m_server, this, m_rx, events,
            [this](QTcpSocket *s) {
                m_connections.insert(s, new Connection);
                connect(s, &QTcpSocket::bytesWritten, this, [this, s] {
                    Connection *c = m_connections.value(s);
                    // Resumes only a body that waits for room. Without this check, bytes going out
                    // would cut short a scripted stall or the delay between pieces.
                    if (c && c->draining) {
                        c->draining = false;
                        pump(s);
                    }
                });
            },
            [this](QTcpSocket *s) { onRead(s); },
            [this](QTcpSocket *s) { delete m_connections.take(s); });
    });
}

HttpSide::~HttpSide()
{
    // Connections whose sockets have not reported a disconnect are still owned here.
    qDeleteAll(m_connections);
}

// The scheme follows the certificate, so setTls must come first for an https address.
QUrl HttpSide::url(const QString &path) const
{
    QMutexLocker lock(&m_mutex);
    const QString scheme = m_certificate.isNull() ? QStringLiteral("http") : QStringLiteral("https");
    return QUrl(QStringLiteral("%1://%2:%3%4").arg(scheme, m_address).arg(m_port).arg(path));
}

void HttpSide::setResource(const QString &path, const Resource &resource)
{
    QMutexLocker lock(&m_mutex);
    m_resources.insert(path, resource);
}

void HttpSide::queueResource(const QString &path, const Resource &resource)
{
    QMutexLocker lock(&m_mutex);
    m_queued[path].append(resource);
}

void HttpSide::setTls(const QSslCertificate &certificate, const QSslKey &key)
{
    QMutexLocker lock(&m_mutex);
    m_certificate = certificate;
    m_key = key;
}

void HttpSide::closeClients()
{
    m_rx->runOnThread([this] {
        // keys() is a copy, which the loop needs: abort can emit disconnected, and that handler
        // takes the entry out of the map.
        for (QTcpSocket *s : m_connections.keys())
            s->abort();
    });
}

// With no match the record is a default one; probeLeftOpenAfterGet recognises it by its zero peer
// port.
Record HttpSide::firstRequest(const QString &what) const
{
    for (const Record &r : requests.all())
        if (r.what == what)
            return r;
    return Record();
}

// Gives the time of the first recorded disconnect from that client port, or -1 if none comes in
// time.
qint64 HttpSide::connectionEndMs(quint16 peerPort, qint64 untilMs) const
{
    const auto end = [peerPort](const QList<Record> &all) {
        for (const Record &e : all)
            if (e.what == QLatin1String("disconnect") && e.peerPort == peerPort)
                return e.atMs;
        return qint64(-1);
    };
    // untilMs is a time on the receiver's clock, so the wait is what remains of it: until 5000 at
    // 4200 waits at most 800 ms. A moment already past leaves no waiting time, and the wait is
    // capped at 60 s.
    events.waitFor([&](const QList<Record> &all) { return end(all) >= 0; },
                   int(qBound<qint64>(0, untilMs - m_rx->elapsedMs(), 60000)));
    return end(events.all());
}

// An empty result means the HEAD's connection closed in time; otherwise the text says what was
// seen. A close before the GET also passes, as the difference is then negative.
QString HttpSide::probeLeftOpenAfterGet(const QString &path) const
{
    const Record probe = firstRequest(QStringLiteral("HEAD ") + path);
    const Record get = firstRequest(QStringLiteral("GET ") + path);
    if (!probe.peerPort || !get.peerPort)
        return QStringLiteral("HEAD or GET of %1 not seen").arg(path);
    const qint64 closedAt = connectionEndMs(probe.peerPort, get.atMs + kClosedWithinMs);
    if (closedAt >= 0 && closedAt - get.atMs <= kClosedWithinMs)
        return QString();
    return QStringLiteral("GET at %1 ms, probe closed at %2 ms").arg(get.atMs).arg(closedAt);
}

// Sends a HEAD through Qt's own network manager and returns the request as this server received
// it. The local event loop keeps the calling thread running meanwhile, for at most 20 s.
QByteArray HttpSide::requestOfQtManager(const QString &path)
{
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.head(QNetworkRequest(url(path)));
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    delete reply;
    const QString what = QStringLiteral("HEAD ") + path;
    QByteArray request;
    // The last match is kept, so an earlier HEAD of the same path does not get in the way.
    for (const Record &r : requests.all())
        if (r.what == what)
            request = r.bytes;
    return request;
}

QByteArray HttpSide::header(const QByteArray &request, const QByteArray &name)
{
    const int end = request.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = request.left(end < 0 ? request.size() : end).split('\n');
    // Starts at 1 to pass over the request line. Names are compared without case, the first match
    // wins, and a missing header gives an empty value.
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        // Only the first colon separates, so "Host: pc:80" gives "pc:80".
        const int colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return QByteArray();
}

QByteArray HttpSide::body(const QByteArray &request)
{
    const int end = request.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : request.mid(end + 4);
}

namespace {
// Raw deflate of data, ended by flush (Z_FULL_FLUSH: byte-aligned, so pieces can follow).
QByteArray deflateRaw(const QByteArray &data, int flush)
{
    z_stream z{};
    // The negative window size asks for raw deflate without zlib's own head and checksum, since
    // gzipMember adds the gzip ones.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        qFatal("fake web server: no deflate");
    // A single deflate call must take all the input and write all the output, so the buffer gets
    // the worst-case size and some room for the flush marker.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 64, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    if (deflate(&z, flush) == Z_STREAM_ERROR || z.avail_in != 0)
        qFatal("fake web server: deflate failed");
    out.resize(int(z.total_out));
    deflateEnd(&z);
    return out;
}

QByteArray gzipMember(const QByteArray &deflated, uLong crc, qint64 size)
{
    // No name, no time, made on Unix.
    QByteArray out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    out += deflated;
    // The trailer holds the checksum and then the size modulo 2^32, lowest byte first: a size of
    // 258 ends as 02 01 00 00.
    for (quint32 v : {quint32(crc), quint32(quint64(size) & 0xffffffffu)})
        for (int i = 0; i < 4; ++i)
            out += char((v >> (8 * i)) & 0xff);
    return out;
}
} // namespace

QByteArray HttpSide::gzip(const QByteArray &data)
{
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(data.constData()),
                            uInt(data.size()));
    return gzipMember(deflateRaw(data, Z_FINISH), crc, data.size());
}

// Builds the archive without holding the unpacked data: 40 MiB becomes two copies of one
// compressed 16 MiB piece and a rest of 8 MiB.
QByteArray HttpSide::gzipOfZeros(qint64 size)
{
    // Every whole piece deflates to the same bytes, as each starts afresh.
    const int piece = 16 << 20;
    const QByteArray zeros(piece, '\0');
    const QByteArray deflatedPiece = deflateRaw(zeros, Z_FULL_FLUSH);
    const uLong pieceCrc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(zeros.constData()), piece);
    QByteArray deflated;
    uLong crc = crc32(0L, Z_NULL, 0);
    for (qint64 i = 0; i < size / piece; ++i) {
        deflated += deflatedPiece;
        // Joins the checksums from the piece's length alone, without running over the zeros again.
        crc = crc32_combine(crc, pieceCrc, piece);
    }
    const int rest = int(size % piece);
    // Needed even when the rest is 0, because Z_FINISH writes the final block that ends the
    // stream.
    deflated += deflateRaw(zeros.left(rest), Z_FINISH);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(zeros.constData()), uInt(rest));
    return gzipMember(deflated, crc, size);
}

// Queued resources come before the fixed one, and an unknown path gives a "not found" text with
// found set to false.
HttpSide::Resource HttpSide::lookup(const QByteArray &method, const QString &path, bool *found)
{
    QMutexLocker lock(&m_mutex);
    *found = true;
    auto q = m_queued.find(path);
    if (q != m_queued.end() && !q->isEmpty())
        return method == "HEAD" ? q->first() : q->takeFirst();
    auto it = m_resources.constFind(path);
    if (it != m_resources.constEnd())
        return *it;
    *found = false;
    return Resource::of("not found\n", "text/plain");
}

void HttpSide::onRead(QTcpSocket *s)
{
    Connection *c = m_connections.value(s);
    if (!c)
        return;
    // Bytes are gathered even while an answer is running; nextRequest leaves them in place until
    // busy is cleared.
    c->in += s->readAll();
    if (c->in.size() > kMaxHeadBytes * 16) {
        s->abort();
        return;
    }
    nextRequest(s);
}

// Takes at most one complete request from the buffer. It is called when bytes arrive and again
// when pump has finished an answer, so requests sent back to back are answered in order.
void HttpSide::nextRequest(QTcpSocket *s)
{
    Connection *c = m_connections.value(s);
    if (!c || c->busy)
        return;
    const int end = c->in.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = c->in.left(end + 4);
    // A missing or unreadable length counts as 0, which makes the request end with its head.
    const qint64 length = header(head, "Content-Length").toLongLong();
    if (c->in.size() < end + 4 + length)
        return;
    const QByteArray request = c->in.left(int(end + 4 + length));
    c->in.remove(0, request.size());

    // value() gives an empty string when the request line has too few words, where indexing would
    // be out of range.
    const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray method = first.value(0);
    const QString path = QString::fromLatin1(first.value(1));
    requests.add({QString::fromLatin1(method) + QLatin1Char(' ') + path, request,
                  s->peerAddress().toString(), s->peerPort(), m_rx->elapsedMs()});
    answer(s, method, path, request);
}

void HttpSide::answer(QTcpSocket *s, const QByteArray &method, const QString &path, const QByteArray &request)
{
    Connection *c = m_connections.value(s);
    bool found = false;
    const bool head = method == "HEAD";
    const Resource asked = lookup(method, path, &found);
    // A resource can script a wholly different answer for HEAD.
    const Resource r = head && asked.headAs ? *asked.headAs : asked;
    c->busy = true;
    // busy stays set, so later requests on this connection are held back as well.
    if (r.silent)
        return;
    if (r.endlessHead != EndlessHead::None) {
        c->resource = r;
        c->endlessHead = r.endlessHead;
        // Either a complete status line that header lines will follow, or a status line left open
        // for pump to lengthen.
        s->write(r.endlessHead == EndlessHead::Lines ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 200 ");
        QPointer<QTcpSocket> guard(s);
        // This head has no end of its own, so the timer cuts the connection. The guard covers a
        // client that has left by then.
        QTimer::singleShot(kEndlessHeadMs, this, [guard] {
            if (guard)
                guard->abort();
        });
        pump(s);
        return;
    }

    int status = found ? r.status : 404;
    if (head && found && r.headStatus)
        status = r.headStatus;
    QByteArray body = r.body;
    // A made body is computed while it is sent, from a size or without end, and is chosen only
    // when no body bytes are given.
    const bool made = r.body.isEmpty() && (r.size >= 0 || r.endless);
    const qint64 wholeSize = made ? r.size : r.body.size();
    qint64 from = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    const QByteArray range = header(request, "Range");
    bool rangeValid = true;
    const QByteArray ifRange = header(request, "If-Range");
    // The range counts only if If-Range equals the resource's ETag or Last-Modified value;
    // otherwise the whole body goes out with 200.
    if (!ifRange.isEmpty() && !r.ignoreIfRange) {
        rangeValid = false;
        for (const auto &h : r.headers)
            if ((h.first.toLower() == "etag" || h.first.toLower() == "last-modified") && h.second == ifRange)
                rangeValid = true;
    }
    if (made) {
        // A resource scripted with another status keeps it, as ranges apply only to 200.
        if (!head && found && status == 200 && r.honourRange && rangeValid && range.startsWith("bytes=")
            && !r.endless) {
            // For size 1000 and no shift, "bytes=100-" gives from 100, the header "bytes
            // 100-999/1000" and 900 bytes. An end given in the range is ignored. rangeShift makes
            // the answer begin elsewhere than asked.
            const qint64 asked = range.mid(6, range.indexOf('-') - 6).toLongLong();
            from = qMin(asked + r.rangeShift, wholeSize);
            status = 206;
            headers.append({"Content-Range", "bytes " + QByteArray::number(from) + "-"
                                                 + QByteArray::number(wholeSize - 1) + "/"
                                                 + QByteArray::number(wholeSize)});
        }
    } else if (!head && found && status == 200 && r.honourRange && rangeValid && range.startsWith("bytes=")) {
        const QByteArray spec = range.mid(6);
        const int dash = spec.indexOf('-');
        bool ok = false;
        const qint64 from = spec.left(dash).toLongLong(&ok);
        // A range without a first number, such as "-500", is passed over and the whole body is
        // sent with 200.
        if (ok && dash > 0) {
            // A start at or past the end leaves nothing to send: with 1000 bytes, 1000 is refused
            // and 999 gives one byte.
            if (from >= body.size()) {
                status = 416;
                headers.append({"Content-Range", "bytes */" + QByteArray::number(r.body.size())});
                body.clear();
            } else {
                status = 206;
                const qint64 start = qMin<qint64>(from + r.rangeShift, body.size());
                headers.append({"Content-Range", "bytes " + QByteArray::number(start) + "-"
                                                     + QByteArray::number(r.body.size() - 1) + "/"
                                                     + QByteArray::number(r.body.size())});
                body = body.mid(int(start));
            }
        }
    }
    // A scripted Content-Range replaces the computed one, and "-" leaves the header out.
    if (status == 206 && !r.contentRange.isEmpty()) {
        // Runs backwards so that a removal does not shift entries still to be looked at.
        for (int i = headers.size() - 1; i >= 0; --i)
            if (headers.at(i).first == "Content-Range")
                headers.removeAt(i);
        if (r.contentRange != "-")
            headers.append({"Content-Range", r.contentRange});
    }

    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason(status) + "\r\n";
    out += "Content-Type: " + r.contentType + "\r\n";
    if (!r.acceptRanges.isEmpty())
        out += "Accept-Ranges: " + r.acceptRanges + "\r\n";
    // HEAD has no body to cut into chunks, and a scripted length takes the place of chunking.
    const bool chunked = r.chunked && !head && r.announcedLength < 0;
    // The first case that fits decides how the client learns the body's end, so the order matters:
    // a scripted length comes before chunks, and those before the real length.
    if (r.announcedLength >= 0)
        out += "Content-Length: " + QByteArray::number(r.announcedLength) + "\r\n";
    else if (chunked)
        out += "Transfer-Encoding: chunked\r\n";
    else if (made && r.endless && head && r.size >= 0)
        out += "Content-Length: " + QByteArray::number(r.size) + "\r\n";
    else if (made && r.contentLength && !r.endless)
        out += "Content-Length: " + QByteArray::number(wholeSize - from) + "\r\n";
    else if (r.contentLength && !made)
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    else
        out += "Connection: close\r\n";
    if (!r.contentEncoding.isEmpty())
        out += "Content-Encoding: " + r.contentEncoding + "\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    for (const auto &h : r.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    s->write(out);

    c->resource = r;
    c->out = head || made ? QByteArray() : body;
    c->made = made && !head;
    c->from = from;
    // Zero where nothing is made, -1 for a body without end, otherwise what remains after the
    // range's start.
    c->length = !c->made ? 0 : r.endless ? -1 : wholeSize - from;
    c->sent = 0;
    c->stalled = false;
    c->draining = false;
    c->chunked = chunked;
    c->chunkLeft = 0;
    // Closing is needed where the head gives no usable end, and also after a scripted length,
    // since that need not match the bytes sent. A HEAD answer leaves the connection open.
    c->closeAfter = !head && (r.announcedLength >= 0 || (!chunked && (!r.contentLength || (made && r.endless))));
    pump(s);
}

// Adds the chunk framing where the answer uses it; the caller counts plain body bytes only.
void HttpSide::writeBody(QTcpSocket *s, Connection *c, const char *data, qint64 n)
{
    if (!c->chunked || n <= 0) {
        s->write(data, n);
        return;
    }
    const qint64 size = c->resource.chunkSize;
    // Without a fixed size each write becomes its own chunk, with its length in hex: 300 bytes are
    // announced as "12c".
    if (size <= 0) {
        s->write(QByteArray::number(n, 16) + "\r\n");
        s->write(data, n);
        s->write("\r\n");
        return;
    }
    // Chunks of a fixed size can span several calls. With size 10 and two writes of 6, the first
    // leaves 4 owed; the second pays those, closes the chunk, announces a new one and leaves 8
    // owed.
    while (n > 0) {
        if (c->chunkLeft == 0) {
            s->write(QByteArray::number(size, 16) + "\r\n");
            c->chunkLeft = size;
        }
        const qint64 part = qMin(n, c->chunkLeft);
        s->write(data, part);
        data += part;
        n -= part;
        c->chunkLeft -= part;
        if (c->chunkLeft == 0)
            s->write("\r\n");
    }
}

void HttpSide::endBody(QTcpSocket *s, Connection *c)
{
    // Only a chunked body carries its own end mark; otherwise the length or the close tells the
    // client.
    if (c->chunked)
        s->write("0\r\n\r\n");
    c->chunked = false;
}

// Writes as much of the body as the script and the socket allow, then returns. It is entered from
// answer, from bytesWritten and from timers, and goes on each time from the state in the
// Connection, above all from sent.
void HttpSide::pump(QTcpSocket *s)
{
    Connection *c = m_connections.value(s);
    if (!c)
        return;
    const Resource &r = c->resource;
    // A timer may fire after the client has gone and its socket was deleted; the guard is then
    // null.
    QPointer<QTcpSocket> guard(s);
    if (c->endlessHead != EndlessHead::None) {
        // Lines of 64 bytes, or one line that never ends.
        static const QByteArray lines = QByteArray("X-Filler: " + QByteArray(52, 'a') + "\r\n").repeated(1024);
        static const QByteArray status(64 * 1024, 'a');
        // Tops the socket up to the limit; draining then makes the next bytesWritten come back
        // here.
        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < kMadeQueued)
            s->write(c->endlessHead == EndlessHead::Lines ? lines : status);
        c->draining = true;
        return;
    }
    if (c->made) {
        while (c->length < 0 || c->sent < c->length) {
            // Bytes already queued still go out before the close, so the client gets the body up
            // to dropAt. busy stays set, and no further request is answered.
            if (r.dropAt >= 0 && c->sent >= r.dropAt) {
                s->disconnectFromHost();
                return;
            }
            if (r.stallAt >= 0 && !c->stalled && c->sent >= r.stallAt) {
                c->stalled = true;
                // A negative stallMs sets no timer, so the body stays halted until the connection
                // ends.
                if (r.stallMs >= 0)
                    QTimer::singleShot(r.stallMs, this, [this, guard] {
                        if (guard)
                            pump(guard);
                    });
                return;
            }
            if (s->bytesToWrite() >= kMadeQueued) {
                c->draining = true;
                return;
            }
            qint64 n = kMadeChunk;
            if (c->length >= 0)
                n = qMin(n, c->length - c->sent);
            // Shortens the piece so that sent lands exactly on the next limit: with stallAt 100000
            // the pieces are 65536 and 34464 bytes. A stall already taken no longer counts.
            for (qint64 limit : {r.dropAt, c->stalled ? qint64(-1) : r.stallAt})
                if (limit > c->sent)
                    n = qMin(n, limit - c->sent);
            QByteArray chunk(int(n), Qt::Uninitialized);
            // The byte depends on its position in the whole resource, so a body from a range
            // matches the same part of the full one.
            for (qint64 i = 0; i < n; ++i)
                chunk[int(i)] = patternByte(c->from + c->sent + i);
            writeBody(s, c, chunk.constData(), n);
            c->sent += n;
        }
        endBody(s, c);
        c->busy = false;
        if (c->closeAfter) {
            s->disconnectFromHost();
            return;
        }
        // A request may have arrived in full during this answer, and no new readyRead would
        // announce it.
        nextRequest(s);
        return;
    }
    // The same steps for a body given as bytes, which may also be cut into pieces with pauses
    // between them.
    while (c->sent < c->out.size()) {
        if (r.dropAt >= 0 && c->sent >= r.dropAt) {
            s->disconnectFromHost();
            return;
        }
        if (r.stallAt >= 0 && !c->stalled && c->sent >= r.stallAt) {
            c->stalled = true;
            if (r.stallMs >= 0)
                QTimer::singleShot(r.stallMs, this, [this, guard] {
                    if (guard)
                        pump(guard);
                });
            return;
        }
        qint64 n = c->out.size() - c->sent;
        if (r.pieceBytes > 0)
            n = qMin<qint64>(n, r.pieceBytes);
        for (qint64 limit : {r.dropAt, c->stalled ? qint64(-1) : r.stallAt})
            if (limit > c->sent)
                n = qMin(n, limit - c->sent);
        writeBody(s, c, c->out.constData() + c->sent, n);
        c->sent += n;
        // No pause follows the last piece: 10 bytes in pieces of 4 go out as 4, 4 and 2 with two
        // pauses.
        if (c->sent < c->out.size() && r.pieceDelayMs > 0) {
            QTimer::singleShot(r.pieceDelayMs, this, [this, guard] {
                if (guard)
                    pump(guard);
            });
            return;
        }
    }
    endBody(s, c);
    c->busy = false;
    if (c->closeAfter) {
        s->disconnectFromHost();
        return;
    }
    nextRequest(s);
}

// Makes an RSA key and a certificate for host signed with that same key. The results are written
// only if signing worked, and false is returned if either cannot be made or read back.
bool makeSelfSignedCertificate(const QString &host, QSslCertificate *certificate, QSslKey *key)
{
    EVP_PKEY *pkey = EVP_RSA_gen(2048);
    X509 *x509 = X509_new();
    bool ok = pkey && x509;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(x509), 1);
        // Starting a minute in the past allows for small clock differences; the certificate then
        // holds for a day.
        X509_gmtime_adj(X509_getm_notBefore(x509), -60);
        X509_gmtime_adj(X509_getm_notAfter(x509), 24 * 3600);
        X509_set_pubkey(x509, pkey);
        X509_NAME *name = X509_get_subject_name(x509);
        const QByteArray cn = host.toUtf8();
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
        // Issuer and subject being the same name is what makes it self-signed.
        X509_set_issuer_name(x509, name);
        ok = X509_sign(x509, pkey, EVP_sha256()) > 0;
    }
    if (ok) {
        // PEM text in memory carries the OpenSSL objects over to the Qt types, with no file
        // involved.
        BIO *certBio = BIO_new(BIO_s_mem());
        BIO *keyBio = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(certBio, x509);
        PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        char *data = nullptr;
        // The data still belongs to the BIO, so it must be copied into the Qt objects before
        // BIO_free.
        long n = BIO_get_mem_data(certBio, &data);
        *certificate = QSslCertificate(QByteArray(data, int(n)), QSsl::Pem);
        n = BIO_get_mem_data(keyBio, &data);
        *key = QSslKey(QByteArray(data, int(n)), QSsl::Rsa, QSsl::Pem);
        BIO_free(certBio);
        BIO_free(keyBio);
        ok = !certificate->isNull() && !key->isNull();
    }
    // Both calls accept null, so this exit also serves when creating the key or the certificate
    // failed.
    X509_free(x509);
    EVP_PKEY_free(pkey);
    return ok;
}

} // namespace fake
