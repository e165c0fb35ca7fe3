#include "kits/httpresponseparser.h"

#include "kits/httpidentity.h"

namespace {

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

HttpResponseParser::HttpResponseParser(qint64 maxBody, int maxHead)
    : m_max(qMax<qint64>(0, maxBody)), m_maxHead(qMax(0, maxHead))
{
}

QByteArray HttpResponseParser::header(const QByteArray &name) const
{
    return joined(m_headers, name);
}

HttpResponseParser::Result HttpResponseParser::feed(const char *data, qint64 n)
{
    if (m_stage == Stage::Over)
        return result(m_headerDone, m_taken);
    const bool headerBefore = m_headerDone;
    const qint64 bodyBefore = m_taken;
    if (n > 0) {
        m_in.append(data, int(n));
        parse();
    }
    return result(headerBefore, bodyBefore);
}

HttpResponseParser::Result HttpResponseParser::close()
{
    const bool headerBefore = m_headerDone;
    const qint64 bodyBefore = m_taken;
    if (m_stage == Stage::Body && m_closeEnds)
        done();
    else if (m_stage != Stage::Over)
        fail(Failure::Truncated, QStringLiteral("the connection closed before the reply ended"));
    return result(headerBefore, bodyBefore);
}

HttpResponseParser::Result HttpResponseParser::result(bool headerBefore, qint64 bodyBefore) const
{
    if (m_stage == Stage::Over)
        return m_failure == Failure::None ? Result::Done : Result::Failed;
    if (m_taken != bodyBefore)
        return Result::BodyBytes;
    if (m_headerDone && !headerBefore)
        return Result::HeaderDone;
    return Result::NeedMore;
}

void HttpResponseParser::fail(Failure failure, const QString &text)
{
    m_stage = Stage::Over;
    m_failure = failure;
    m_errorText = text;
    m_in.clear();
    m_in.squeeze();
    m_body.clear();
    m_body.squeeze();
}

void HttpResponseParser::done()
{
    m_stage = Stage::Over;
    m_in.clear();
    m_in.squeeze();
}

bool HttpResponseParser::takeBody(const char *data, qint64 n)
{
    if (n > m_max - m_taken) {
        fail(Failure::TooLarge, QStringLiteral("reply above %1 bytes").arg(m_max));
        return false;
    }
    m_taken += n;
    m_body.append(data, int(n));
    return true;
}

QByteArray HttpResponseParser::takeBody()
{
    QByteArray out;
    out.swap(m_body);
    return out;
}

bool HttpResponseParser::parse()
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
                done();
                return false;
            }
            return true;
        }
        case Stage::ChunkSize: {
            const int newline = m_in.indexOf('\n');
            if (newline < 0 ? m_in.size() > kMaxChunkLine : newline > kMaxChunkLine) {
                fail(Failure::Malformed, QStringLiteral("chunk size line too long"));
                return false;
            }
            if (newline < 0)
                return true;
            QByteArray digits = takeLine(m_in, newline);
            const int semicolon = digits.indexOf(';');
            if (semicolon >= 0)
                digits.truncate(semicolon);
            digits = digits.trimmed();
            if (digits.isEmpty()) {
                fail(Failure::Malformed, QStringLiteral("no chunk size"));
                return false;
            }
            qint64 size = 0;
            for (const char c : digits) {
                const int v = c >= '0' && c <= '9' ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
                if (v < 0) {
                    fail(Failure::Malformed, QStringLiteral("chunk size not hexadecimal"));
                    return false;
                }
                // A chunk past the room left is refused before its first byte
                // (and before its size could overflow).
                const qint64 room = m_max - m_taken;
                if (room < v || size > (room - v) / 16) {
                    fail(Failure::TooLarge, QStringLiteral("reply above %1 bytes").arg(m_max));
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
                fail(Failure::Malformed, QStringLiteral("chunk not ended by its line end"));
                return false;
            }
            m_stage = Stage::ChunkSize;
            break;
        }
        case Stage::Trailer: {
            const int newline = m_in.indexOf('\n');
            if (newline < 0 ? m_in.size() + m_trailerBytes > m_maxHead
                            : newline + 1 + m_trailerBytes > m_maxHead) {
                fail(Failure::Malformed, QStringLiteral("trailer above %1 bytes").arg(m_maxHead));
                return false;
            }
            if (newline < 0)
                return true;
            m_trailerBytes += newline + 1;
            if (takeLine(m_in, newline).isEmpty()) {
                done();
                return false;
            }
            break;
        }
        case Stage::Over:
            return false;
        }
    }
}

bool HttpResponseParser::parseHead()
{
    int end = m_in.indexOf("\r\n\r\n");
    int endBytes = 4;
    const int bare = m_in.indexOf("\n\n");
    if (bare >= 0 && (end < 0 || bare < end)) {
        end = bare;
        endBytes = 2;
    }
    // Without an end yet, a piece may stop inside the line ends that close a
    // header within the bound: those may still come.
    if (end < 0 ? m_in.size() > m_maxHead + 3 : end > m_maxHead) {
        fail(Failure::Malformed, QStringLiteral("reply header above %1 bytes").arg(m_maxHead));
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
        fail(Failure::Malformed, QStringLiteral("not an HTTP reply"));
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
            fail(Failure::Malformed, QStringLiteral("malformed header line"));
            return false;
        }
        m_headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    m_status = status;
    if (status >= 100 && status < 200)
        return true; // an interim answer; the real one follows
    m_headerDone = true;

    const QByteArray content = joined(m_headers, "Content-Encoding");
    const QByteArray transfer = joined(m_headers, "Transfer-Encoding");
    if (!httpidentity::isIdentity(content) || !httpidentity::isPlainTransfer(transfer)) {
        fail(Failure::Encoded, !httpidentity::isIdentity(content)
                                   ? QStringLiteral("Content-Encoding: ") + QString::fromLatin1(content.left(80))
                                   : QStringLiteral("Transfer-Encoding: ") + QString::fromLatin1(transfer.left(80)));
        return false;
    }
    if (status < 200 || status > 299) {
        fail(Failure::Status, QStringLiteral("HTTP status %1").arg(status));
        return false;
    }
    if (hasToken(transfer, "chunked")) {
        m_chunked = true;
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
                fail(Failure::Malformed, QStringLiteral("bad Content-Length"));
                return false;
            }
            value = v;
        }
        if (value > m_max) {
            fail(Failure::TooLarge, QStringLiteral("reply announces %1 bytes, above %2").arg(value).arg(m_max));
            return false;
        }
        m_length = value;
        m_stage = Stage::Body;
        if (value == 0) {
            done();
            return false;
        }
        return true;
    }
    m_closeEnds = true;
    m_stage = Stage::Body;
    return true;
}
