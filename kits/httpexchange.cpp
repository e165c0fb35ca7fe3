#include "kits/httpexchange.h"

#include "kits/httpidentity.h"

#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

// What the socket holds between two reads, and what one read takes.
const qint64 kReadPiece = 64 * 1024;
// A chunk-size line is a few hex digits and perhaps an extension.
const int kMaxChunkLine = 1024;

QByteArray joined(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    QByteArray out;
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!out.isEmpty())
            out += ", ";
        out += h.second;
    }
    return out;
}

bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &part : list.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// A line without its CR.
QByteArray takeLine(QByteArray &in, int newline)
{
    QByteArray line = in.left(newline);
    in.remove(0, newline + 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

} // namespace

HttpExchange::HttpExchange(QObject *parent) : QObject(parent) {}

HttpExchange::~HttpExchange()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

QByteArray HttpExchange::header(const QByteArray &name) const
{
    return joined(m_headers, name);
}

void HttpExchange::post(const QUrl &url, const QByteArray &contentType, const QByteArray &body, qint64 maxBody)
{
    QByteArray headers;
    if (!contentType.isEmpty())
        headers += "Content-Type: " + contentType + "\r\n";
    headers += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    m_streaming = false;
    start(url, "POST", headers, body, maxBody);
}

void HttpExchange::get(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers, qint64 maxBody)
{
    QByteArray lines;
    for (const auto &h : headers)
        if (!h.second.isEmpty())
            lines += h.first + ": " + h.second + "\r\n";
    m_streaming = true;
    start(url, "GET", lines, QByteArray(), maxBody);
}

void HttpExchange::start(const QUrl &url, const QByteArray &method, const QByteArray &headers,
                         const QByteArray &body, qint64 maxBody)
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_running = true;
    m_stage = Stage::Head;
    m_in.clear();
    m_headers.clear();
    m_status = 0;
    m_max = qMax<qint64>(0, maxBody);
    m_length = -1;
    m_chunkLeft = 0;
    m_trailerBytes = 0;
    m_closeEnds = false;
    m_body.clear();
    m_taken = 0;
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
    request += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    request += body;

    QTcpSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    // The socket stops taking from the network once this much waits unread.
    socket->setReadBufferSize(kReadPiece);
    connect(socket, &QTcpSocket::readyRead, this, &HttpExchange::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HttpExchange::onClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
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
    while (self && m_running && m_socket && m_socket->bytesAvailable() > 0) {
        const QByteArray part = m_socket->read(kReadPiece);
        if (part.isEmpty())
            break;
        m_in += part;
        if (!parse() || !handOn())
            return;
    }
}

bool HttpExchange::handOn()
{
    if (m_pending.isEmpty())
        return m_running;
    QByteArray bytes;
    bytes.swap(m_pending);
    emit bodyReceived(bytes);
    return m_running; // the receiver may have ended the exchange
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
    if (m_stage == Stage::Body && m_closeEnds)
        finish(Failure::None);
    else
        finish(Failure::Network, QStringLiteral("the connection closed before the reply ended"));
}

bool HttpExchange::takeBody(const char *data, qint64 n)
{
    if (n > m_max - m_taken) {
        finish(Failure::TooLarge, QStringLiteral("reply above %1 bytes").arg(m_max));
        return false;
    }
    m_taken += n;
    if (!m_streaming) {
        m_body.append(data, int(n));
        return true;
    }
    // Handed on once per socket read, not per chunk.
    m_pending.append(data, int(n));
    return true;

}

bool HttpExchange::parse()
{
    for (;;) {
        switch (m_stage) {
        case Stage::Head: {
            const int before = m_in.size();
            if (!parseHead())
                return false;
            if (m_stage == Stage::Head && m_in.size() == before)
                return true;
            break;
        }
        case Stage::Body: {
            qint64 n = m_in.size();
            if (m_length >= 0)
                n = qMin(n, m_length - m_taken);
            if (n > 0 && !takeBody(m_in.constData(), n))
                return false;
            m_in.clear(); // bytes past an announced length belong to nothing
            if (m_length >= 0 && m_taken == m_length) {
                finish(Failure::None);
                return false;
            }
            return true;
        }
        case Stage::ChunkSize: {
            const int newline = m_in.indexOf('\n');
            if (newline < 0) {
                if (m_in.size() > kMaxChunkLine) {
                    finish(Failure::Malformed, QStringLiteral("chunk size line too long"));
                    return false;
                }
                return true;
            }
            if (newline > kMaxChunkLine) {
                finish(Failure::Malformed, QStringLiteral("chunk size line too long"));
                return false;
            }
            QByteArray digits = takeLine(m_in, newline);
            const int semicolon = digits.indexOf(';');
            if (semicolon >= 0)
                digits.truncate(semicolon);
            digits = digits.trimmed();
            if (digits.isEmpty()) {
                finish(Failure::Malformed, QStringLiteral("no chunk size"));
                return false;
            }
            qint64 size = 0;
            for (const char c : digits) {
                const int v = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (v < 0) {
                    finish(Failure::Malformed, QStringLiteral("chunk size not hexadecimal"));
                    return false;
                }
                // A chunk past the room left is refused before its first byte
                // (and before its size could overflow).
                const qint64 room = m_max - m_taken;
                if (room < v || size > (room - v) / 16) {
                    finish(Failure::TooLarge, QStringLiteral("reply above %1 bytes").arg(m_max));
                    return false;
                }
                size = size * 16 + v;
            }
            m_chunkLeft = size;
            m_stage = size == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            if (m_in.isEmpty())
                return true;
            const qint64 n = qMin<qint64>(m_in.size(), m_chunkLeft);
            if (!takeBody(m_in.constData(), n))
                return false;
            m_in.remove(0, int(n));
            m_chunkLeft -= n;
            if (m_chunkLeft == 0)
                m_stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd: {
            if (m_in.startsWith("\r\n")) {
                m_in.remove(0, 2);
            } else if (m_in.startsWith('\n')) {
                m_in.remove(0, 1);
            } else if (m_in.isEmpty() || m_in == "\r") {
                return true;
            } else {
                finish(Failure::Malformed, QStringLiteral("chunk not ended by its line end"));
                return false;
            }
            m_stage = Stage::ChunkSize;
            break;
        }
        case Stage::Trailer: {
            const int newline = m_in.indexOf('\n');
            if (newline < 0 ? m_in.size() + m_trailerBytes > kMaxHeadBytes
                            : newline + 1 + m_trailerBytes > kMaxHeadBytes) {
                finish(Failure::Malformed, QStringLiteral("trailer above %1 bytes").arg(kMaxHeadBytes));
                return false;
            }
            if (newline < 0)
                return true;
            m_trailerBytes += newline + 1;
            if (takeLine(m_in, newline).isEmpty()) {
                finish(Failure::None);
                return false;
            }
            break;
        }
        case Stage::Done:
            return false;
        }
    }
}

bool HttpExchange::parseHead()
{
    int end = m_in.indexOf("\r\n\r\n");
    int endBytes = 4;
    const int bare = m_in.indexOf("\n\n");
    if (bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        endBytes = 2;
    }
    if (end < 0 ? m_in.size() > kMaxHeadBytes : end > kMaxHeadBytes) {
        finish(Failure::Malformed, QStringLiteral("reply header above %1 bytes").arg(kMaxHeadBytes));
        return false;
    }
    if (end < 0)
        return true;
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    m_in.remove(0, end + endBytes);

    const QList<QByteArray> words = lines.value(0).trimmed().split(' ');
    bool numeric = false;
    const int status = words.value(1).toInt(&numeric);
    if (!words.value(0).startsWith("HTTP/1.") || !numeric || words.value(1).size() != 3) {
        finish(Failure::Malformed, QStringLiteral("not an HTTP reply"));
        return false;
    }
    m_headers.clear();
    for (int i = 1; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        const int colon = line.indexOf(':');
        // A folded line could carry a header past these checks.
        if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t')) {
            finish(Failure::Malformed, QStringLiteral("malformed header line"));
            return false;
        }
        m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    m_status = status;
    if (status >= 100 && status < 200)
        return true; // an interim answer; the real one follows

    const QByteArray content = joined(m_headers, "Content-Encoding");
    const QByteArray transfer = joined(m_headers, "Transfer-Encoding");
    if (!httpidentity::isIdentity(content) || !httpidentity::isPlainTransfer(transfer)) {
        finish(Failure::Encoded, !httpidentity::isIdentity(content)
                                     ? QStringLiteral("Content-Encoding: ") + QString::fromLatin1(content.left(80))
                                     : QStringLiteral("Transfer-Encoding: ") + QString::fromLatin1(transfer.left(80)));
        return false;
    }
    if (status < 200 || status > 299) {
        finish(Failure::Status, QStringLiteral("HTTP status %1").arg(status));
        return false;
    }
    if (m_streaming) {
        emit headReceived();
        if (!m_running)
            return false;
    }
    if (hasToken(transfer, "chunked")) {
        m_stage = Stage::ChunkSize;
        return true;
    }
    const QByteArray length = joined(m_headers, "Content-Length");
    if (!length.isEmpty()) {
        // One plain decimal number (a list of equal ones is one).
        qint64 value = -1;
        for (const QByteArray &part : length.split(',')) {
            const QByteArray digits = part.trimmed();
            bool ok = !digits.isEmpty() && digits.size() <= 18;
            for (const char c : digits)
                ok = ok && c >= '0' && c <= '9';
            const qint64 v = ok ? digits.toLongLong() : -1;
            if (v < 0 || (value >= 0 && v != value)) {
                finish(Failure::Malformed, QStringLiteral("bad Content-Length"));
                return false;
            }
            value = v;
        }
        if (value > m_max) {
            finish(Failure::TooLarge, QStringLiteral("reply announces %1 bytes, above %2").arg(value).arg(m_max));
            return false;
        }
        m_length = value;
        m_stage = Stage::Body;
        if (value == 0) {
            finish(Failure::None);
            return false;
        }
        return true;
    }
    m_closeEnds = true;
    m_stage = Stage::Body;
    return true;
}

void HttpExchange::finish(Failure failure, const QString &text)
{
    if (!m_running)
        return;
    // The body's last bytes go before its end.
    if (failure == Failure::None && !handOn())
        return;
    m_pending.clear();
    m_running = false;
    m_stage = Stage::Done;
    m_failure = failure;
    m_errorText = text;
    m_in.clear();
    if (failure != Failure::None) {
        m_body.clear();
        m_body.squeeze();
    }
    if (m_socket) {
        QTcpSocket *socket = m_socket;
        m_socket = nullptr;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    emit finished();
}
