/*
 * Carries out one HTTP request at a time over a socket of its own and reports the outcome through
 * finished(). post(), get() and head() build the header lines and pass them to start(), which
 * resets the state, connects and queues the request. Arriving bytes go through onReadyRead() to
 * the parser, and follow() turns each parser result into signals, more reading or finish(). Signal
 * receivers may delete this object or end the exchange, so the code checks a QPointer and
 * m_running after emitting.
 */
#include "kits/httpexchange.h"

#include <QLocale>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

// What the socket holds between two reads, and what one read takes.
const qint64 kReadPiece = 64 * 1024;

} // namespace

HttpExchange::HttpExchange(QObject *parent) : QObject(parent) {}

HttpExchange::~HttpExchange()
{
    if (m_socket) {
        // Disconnected first, because abort() can emit disconnected() and would call onClosed() on
        // an object being destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    return m_reply ? m_reply->header(name) : QByteArray();
}

QList<QPair<QByteArray, QByteArray>> HttpExchange::headers() const
{
    // An incomplete head yields an empty list rather than the lines read so far.
    return m_reply && m_reply->headerDone() ? m_reply->headers() : QList<QPair<QByteArray, QByteArray>>();
}

QByteArray HttpExchange::acceptLanguage()
{
    // Qt 5.15 takes the locale's name, not its list of UI languages.
    const QString name = QLocale::system().name().replace(QLatin1Char('_'), QLatin1Char('-'));
    // "C" names no language, so English is asked for. Otherwise "en_US" becomes "en-US,*" and
    // "de_DE" becomes "de-DE,en,*".
    if (name == QLatin1String("C"))
        return QByteArrayLiteral("en,*");
    if (name.startsWith(QLatin1String("en-")))
        return name.toLatin1() + ",*";
    return name.toLatin1() + ",en,*";
}

void HttpExchange::post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, qint64 maxBody)
{
    QByteArray headers;
    if (!contentType.isEmpty())
        headers += "Content-Type: " + contentType + "\r\n";
    headers += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The body stays in the parser instead of being passed on through bodyReceived().
    m_streaming = false;
    start(url, "POST", headers, body, maxBody);
}

void HttpExchange::get(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers, qint64 maxBody)
{
    QByteArray lines;
    // A header with an empty value is left out, so callers can pass optional ones unconditionally.
    for (const auto &h : headers)
        if (!h.second.isEmpty())
            lines += h.first + ": " + h.second + "\r\n";
    m_streaming = true;
    start(url, "GET", lines, QByteArray(), maxBody);
}

void HttpExchange::head(const QUrl &url)
{
    m_streaming = false;
    start(url, "HEAD", QByteArray(), QByteArray(), 0, HttpResponseParser::Kind::HeadOnly);
}

void HttpExchange::start(const QUrl &url, const QByteArray &method, const QByteArray &headers,
                         const QByteArray &body, qint64 maxBody, HttpResponseParser::Kind kind)
{
    // A request still running is dropped without a finished() signal; disconnecting first keeps
    // its late events out of the new exchange.
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_running = true;
    // A fresh parser per request; finish() leaves it in place, so the headers can still be read
    // afterwards.
    m_reply = std::make_unique<HttpResponseParser>(maxBody, kMaxHeadBytes, kind);
    m_headSignalled = false;
    m_failure = Failure::None;
    m_errorText.clear();

    const bool tls = url.scheme() == QLatin1String("https");
    if ((!tls && url.scheme() != QLatin1String("http")) || url.host().isEmpty()) {
        // Reported from the event loop, as every other outcome is.
        QPointer<HttpExchange> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->finish(Failure::Network, QStringLiteral("not an http or https address"));
        });
        return;
    }
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" with port
    // 8080 gives "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(port);
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();

    QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + headers;
    // identity asks for an uncompressed body, and Connection: close makes the server end the
    // connection after one reply.
    request += "Accept-Encoding: identity\r\nUser-Agent: " + QByteArray(kUserAgent)
               + "\r\nAccept-Language: " + acceptLanguage() + "\r\nConnection: close\r\n\r\n";
    request += body;

    QTcpSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    // The socket stops taking from the network once this much waits unread.
    socket->setReadBufferSize(kReadPiece);
    connect(socket, &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HttpExchange::onClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // The peer closing is a possible normal end of a reply, so the parser judges whether it
        // was complete. The disconnected signal that follows finds the exchange already finished.
        if (error == QAbstractSocket::RemoteHostClosedError)
            onClosed();
        else if (m_socket)
            finish(Failure::Network, m_socket->errorString());
    });
    if (tls)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);
    // Held by the socket until the connection (and for https the handshake) is up.
    socket->write(request);
}

void HttpExchange::abort()
{
    finish(Failure::Aborted, QStringLiteral("aborted"));
}

void HttpExchange::onReadyRead()
{
    QPointer<HttpExchange> self(this);
    // self is tested first: a receiver may have deleted this object during the previous round, and
    // then no member may be touched.
    while (self && m_running && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray part = m_socket->read(kReadPiece);
        if (part.isEmpty())
            break;
        if (!follow(m_reply->feed(part)))
            return;
    }
}

void HttpExchange::onClosed()
{
    if (!m_running)
        return;
    // What arrived before the end is read first.
    QPointer<HttpExchange> self(this);
    onReadyRead();
    if (!self || !m_running)
        return;
    // Reached only if the remaining bytes did not settle the reply; the parser now decides whether
    // the end of the connection completes it or cuts it short.
    follow(m_reply->close());
}

// Gives a streaming caller what the parser has gathered, the head once and before any body bytes.
// False means the caller must stop, possibly because this object is gone.
bool HttpExchange::handOn()
{
    if (!m_streaming)
        return m_running;
    QPointer<HttpExchange> self(this);
    if (!m_headSignalled && m_reply->headerDone() && m_reply->failure() == HttpResponseParser::Failure::None) {
        m_headSignalled = true;
        emit headReceived();
        if (!self || !m_running)
            return false;
    }
    QByteArray bytes = m_reply->takeBody();
    if (!bytes.isEmpty()) {
        emit bodyReceived(bytes);
        if (!self)
            return false;
    }
    return m_running; // the receiver may have ended the exchange
}

// Returns true only while more input is wanted. After false the caller must return at once, since
// finished() may have led to this object's deletion.
bool HttpExchange::follow(HttpResponseParser::Result result)
{
    using P = HttpResponseParser::Failure;
    // The header and the body's bytes go before the end.
    if (result != HttpResponseParser::Result::Failed && !handOn())
        return false;
    if (result == HttpResponseParser::Result::Done) {
        finish(Failure::None);
        return false;
    }
    // Neither done nor failed: the reply needs more bytes.
    if (result != HttpResponseParser::Result::Failed)
        return true;
    const auto mapped = [](P f) {
        switch (f) {
        case P::None: break;
        case P::Malformed: return Failure::Malformed;
        case P::Status: return Failure::Status;
        case P::Encoded: return Failure::Encoded;
        case P::TooLarge: return Failure::TooLarge;
        // A reply cut off by the connection's end counts as a network failure, not as a malformed
        // one.
        case P::Truncated: return Failure::Network;
        }
        return Failure::Malformed;
    };
    finish(mapped(m_reply->failure()), m_reply->errorText());
    return false;
}

void HttpExchange::finish(Failure failure, const QString &text)
{
    // Lets the first outcome win: a later abort() or socket event changes nothing, and finished()
    // is emitted once per exchange.
    if (!m_running)
        return;
    m_running = false;
    m_failure = failure;
    m_errorText = text;
    if (m_socket) {
        QTcpSocket *socket = m_socket;
        // Cleared and disconnected before abort(), so signals from closing cannot come back in
        // here; deleteLater() is needed because this may be running inside one of the socket's own
        // signals.
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    // Comes last, with all state settled, because a receiver may start the next request or delete
    // this object.
    emit finished();
}
