/*
 * Turns the bytes of an HTTP/1.x reply into status, headers and a decoded body, with bounds on
 * each part. feed runs parse over the new bytes, joined to what the last call left in m_in, and
 * parse moves m_stage from the header to a body that is counted, chunked or ended by the
 * connection's close. parseHead makes that choice, and takeBody counts body bytes against m_max
 * whichever way they came. Every ending goes through done or fail, which set Stage::Over; after
 * that further input is ignored. The caller has to report the connection's end through close,
 * since some bodies end only there.
 */
#include "kits/httpresponseparser.h"

#include "kits/httpidentity.h"

#include <cstring>

namespace {

// Repeated headers become one comma-separated list, so a check on the result sees every line:
// "Content-Length: 5" sent twice reads "5, 5", and a coding named in a second line is not missed.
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

// Compares whole list items, so "xchunked" does not count as "chunked".
bool hasToken(const QByteArray &list, const QByteArray &token)
{
    for (const QByteArray &part : list.split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// As QByteArray::trimmed counts blanks.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The first '\n' in in[from, to), as an index, or -1.
int newlineIn(const char *in, int from, int to)
{
    // A resumed search may have no new bytes; from then equals to and there is nothing to look
    // through.
    if (from >= to)
        return -1;
    const void *at = std::memchr(in + from, '\n', size_t(to - from));
    return at ? int(static_cast<const char *>(at) - in) : -1;
}

} // namespace

// Negative bounds become 0: with maxBody 0 an empty body still passes, and the first body byte
// fails the reply.
HttpResponseParser::HttpResponseParser(qint64 maxBody, int maxHead, Kind kind)
    : m_max(qMax<qint64>(0, maxBody)), m_maxHead(qMax(0, maxHead)), m_kind(kind)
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
    // Snapshots for result(), which names what this call changed by comparing them with the state
    // afterwards.
    const bool headerBefore = m_headerDone;
    const qint64 bodyBefore = m_taken;
    if (n > 0) {
        // Read where it lies, unless a part of a header or line waits before it.
        QByteArray carried;
        const char *in = data;
        int size = int(n);
        if (!m_in.isEmpty()) {
            m_in.append(data, size);
            // The waiting bytes move to a local because done() and fail() clear m_in while parse
            // may still be reading them. If the reply ends, the local is simply dropped.
            carried.swap(m_in);
            in = carried.constData();
            size = carried.size();
        }
        int pos = 0;
        if (parse(in, size, pos) && pos < size) {
            // What is left is that part again, within its bound.
            if (carried.isEmpty()) {
                // Copied, because data belongs to the caller and need not outlive this call.
                m_in = QByteArray(in + pos, size - pos);
            } else {
                carried.remove(0, pos);
                m_in.swap(carried);
            }
        }
    }
    return result(headerBefore, bodyBefore);
}

HttpResponseParser::Result HttpResponseParser::close()
{
    const bool headerBefore = m_headerDone;
    const qint64 bodyBefore = m_taken;
    // Only a body with neither chunks nor a length may end this way. A close in any other
    // unfinished stage means bytes are lacking, and a reply already over keeps its outcome.
    if (m_stage == Stage::Body && m_closeEnds)
        done();
    else if (m_stage != Stage::Over)
        fail(Failure::Truncated, QStringLiteral("the connection closed before the reply ended"));
    return result(headerBefore, bodyBefore);
}

// Reports the furthest progress: a piece that brings both the header and body bytes gives
// BodyBytes, not HeaderDone, and one that also ends the reply gives Done. A caller must therefore
// look for a new header and for body bytes on those results too.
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

// Drops body bytes not yet handed out, so a failed reply leaves no partial body behind. Status and
// headers are kept for the caller.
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
    // m_taken never exceeds m_max, so the subtraction stays at 0 or above, where adding n to
    // m_taken could overflow.
    if (n > m_max - m_taken) {
        fail(Failure::TooLarge, QStringLiteral("reply above %1 bytes").arg(m_max));
        return false;
    }
    m_taken += n;
    m_body.append(data, int(n));
    return true;
}

// Empties the buffer but leaves m_taken as it is, so maxBody limits the whole reply even when the
// body is handed out in parts.
QByteArray HttpResponseParser::takeBody()
{
    QByteArray out;
    out.swap(m_body);
    return out;
}

// Returns true when it needs more input, with pos at the first byte to keep, and false once the
// reply is over. Each pass handles one stage, so a single piece may run through many chunks.
bool HttpResponseParser::parse(const char *in, int size, int &pos)
{
    for (;;) {
        const int left = size - pos;
        switch (m_stage) {
        case Stage::Head: {
            const int before = pos;
            if (!parseHead(in, size, pos))
                return false;
            // Still in Head with pos moved means an interim answer was read, and the loop goes on
            // to the next header; pos unmoved means the header is incomplete.
            if (m_stage == Stage::Head && pos == before)
                return true;
            break;
        }
        case Stage::Body: {
            qint64 n = left;
            // A negative m_length means the body runs to the close: all bytes are taken and only
            // takeBody bounds them.
            if (m_length >= 0)
                n = qMin(n, m_length - m_taken);
            if (n > 0 && !takeBody(in + pos, n))
                return false;
            pos = size; // bytes past an announced length belong to nothing
            consumed();
            if (m_length >= 0 && m_taken == m_length) {
                done();
                return false;
            }
            return true;
        }
        case Stage::ChunkSize: {
            // A newline past the bound fails anyway: look no further.
            const int window = qMin(left, kMaxChunkLine + 1);
            // m_scanned counts from pos: those bytes were searched by an earlier feed and held no
            // newline, so a line arriving byte by byte is not searched again from its start.
            const int newline = newlineIn(in, pos + m_scanned, pos + window);
            if (newline < 0) {
                if (left > kMaxChunkLine) {
                    fail(Failure::Malformed, QStringLiteral("chunk size line too long"));
                    return false;
                }
                m_scanned = window;
                return true;
            }
            const char *digits = in + pos;
            int length = newline - pos;
            pos = newline + 1;
            consumed();
            if (length > 0 && digits[length - 1] == '\r')
                --length;
            for (int i = 0; i < length; ++i) {
                if (digits[i] == ';') { // an extension, ignored
                    length = i;
                    break;
                }
            }
            while (length > 0 && isBlank(digits[0])) {
                ++digits;
                --length;
            }
            while (length > 0 && isBlank(digits[length - 1]))
                --length;
            if (length == 0) {
                fail(Failure::Malformed, QStringLiteral("no chunk size"));
                return false;
            }
            qint64 chunk = 0;
            for (int i = 0; i < length; ++i) {
                const char c = digits[i];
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
                // Keeps chunk * 16 + v within room. With room 100, hex "64" passes, as (100 - 4) /
                // 16 = 6 is not below 6; "65" fails, as (100 - 5) / 16 = 5 is. The first test is
                // needed because a small negative difference divides to 0: room 3 and digit 'a'
                // would pass.
                if (room < v || chunk > (room - v) / 16) {
                    fail(Failure::TooLarge, QStringLiteral("reply above %1 bytes").arg(m_max));
                    return false;
                }
                chunk = chunk * 16 + v;
            }
            m_chunkLeft = chunk;
            m_stage = chunk == 0 ? Stage::Trailer : Stage::ChunkData;
            break;
        }
        case Stage::ChunkData: {
            if (left == 0)
                return true;
            // m_chunkLeft is above 0 here, since a size of 0 goes to the trailer, and it was
            // checked against the room when the size was read.
            const qint64 n = qMin<qint64>(left, m_chunkLeft);
            if (!takeBody(in + pos, n))
                return false;
            pos += int(n);
            consumed();
            m_chunkLeft -= n;
            if (m_chunkLeft == 0)
                m_stage = Stage::ChunkEnd;
            break;
        }
        case Stage::ChunkEnd: {
            if (left >= 2 && in[pos] == '\r' && in[pos + 1] == '\n') {
                pos += 2;
            } else if (left >= 1 && in[pos] == '\n') {
                pos += 1;
            } else if (left == 0 || (left == 1 && in[pos] == '\r')) {
                // A lone '\r' stays unread until the next byte shows whether the line end is
                // complete.
                return true;
            } else {
                fail(Failure::Malformed, QStringLiteral("chunk not ended by its line end"));
                return false;
            }
            consumed();
            m_stage = Stage::ChunkSize;
            break;
        }
        case Stage::Trailer: {
            // This line may take what the trailer's bound leaves, its newline with it.
            const qint64 room = m_maxHead - m_trailerBytes;
            // The bound covers all trailer lines together. With 10 allowed and 8 used, "\r\n"
            // still fits, while three bytes without a newline among the first two fail. Trailer
            // lines are skipped and do not join m_headers.
            const int window = int(qMin<qint64>(left, room));
            const int newline = newlineIn(in, pos + m_scanned, pos + window);
            if (newline < 0) {
                if (left > room) {
                    fail(Failure::Malformed, QStringLiteral("trailer above %1 bytes").arg(m_maxHead));
                    return false;
                }
                m_scanned = window;
                return true;
            }
            const int length = newline - pos;
            const bool blank = length == 0 || (length == 1 && in[pos] == '\r');
            m_trailerBytes += length + 1;
            pos = newline + 1;
            consumed();
            if (blank) {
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

bool HttpResponseParser::parseHead(const char *in, int size, int &pos)
{
    // The header ends at the first "\r\n\r\n" or "\n\n". One that starts past
    // the bound fails anyway, so the search stops there; and it goes on where
    // the last feed's search left off.
    const char *head = in + pos;
    const int left = size - pos;
    // The 4 leaves room for a "\r\n\r\n" that starts exactly at the bound.
    const int window = int(qMin<qint64>(left, qint64(m_maxHead) + 4));
    int end = -1;
    int endBytes = 0;
    for (int i = m_scanned; (i = newlineIn(head, i, window)) >= 0; ++i) {
        if (i + 1 < window && head[i + 1] == '\n') {
            end = i;
            endBytes = 2;
            break;
        }
        if (i >= 1 && head[i - 1] == '\r' && i + 2 < window && head[i + 1] == '\r' && head[i + 2] == '\n') {
            end = i - 1;
            endBytes = 4;
            break;
        }
    }
    // Without an end yet, a piece may stop inside the line ends that close a
    // header within the bound: those may still come.
    if (end < 0 ? left > qint64(m_maxHead) + 3 : end > m_maxHead) {
        // With a bound of 100, a header of 100 bytes and its "\r\n\r\n" make 104. So 103 bytes
        // without an end may still be completed, but 104 cannot.
        fail(Failure::Malformed, QStringLiteral("reply header above %1 bytes").arg(m_maxHead));
        return false;
    }
    // For example, with 20 bytes searched and "\n\r" at 18 and 19, the next search starts at 18
    // and finds the end once '\n' arrives at 20.
    if (end < 0) {
        // A newline among the last two bytes has not been looked past yet.
        m_scanned = qMax(0, window - 2);
        return true;
    }
    const QList<QByteArray> lines = QByteArray(head, end).split('\n');
    pos += end + endBytes;
    consumed();

    // The reason phrase is not checked: it may be absent or hold several words. A doubled space
    // before the status leaves words.value(1) empty and fails.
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
    // m_headerDone stays false and the stage stays Head, so the next header replaces this one's
    // status and lines.
    if (status >= 100 && status < 200)
        return true; // an interim answer; the real one follows
    // Set before the checks below, so a reply refused by them still counts as having its header.
    m_headerDone = true;

    const QByteArray content = joined(m_headers, "Content-Encoding");
    const QByteArray transfer = joined(m_headers, "Transfer-Encoding");
    // Tested before the status, so a coded 404 fails as Encoded, not as Status.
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
    const bool headOnly = m_kind == Kind::HeadOnly;
    // Chunked framing wins: this branch returns before a Content-Length is looked at.
    if (hasToken(transfer, "chunked")) {
        if (headOnly) {
            // A GET would come chunked: a Content-Length beside it says nothing.
            done();
            return false;
        }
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
            // Eighteen digits fit a qint64, so the conversion cannot overflow. "5, 5" gives 5,
            // while "5, 6" or an empty item fails.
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
        // A head-only reply may announce more than m_max, since none of that body is going to be
        // read.
        if (value > m_max && !headOnly) {
            fail(Failure::TooLarge, QStringLiteral("reply announces %1 bytes, above %2").arg(value).arg(m_max));
            return false;
        }
        m_length = value;
        if (value == 0 || headOnly) {
            done();
            return false;
        }
        m_stage = Stage::Body;
        return true;
    }
    if (headOnly) {
        done();
        return false;
    }
    // Neither chunks nor a length: close() will turn the connection's end into success.
    m_closeEnds = true;
    m_stage = Stage::Body;
    return true;
}
