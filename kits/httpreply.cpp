/*
 * Parses one reply incrementally, cutting the input into lines until the header ends and then
 * counting body bytes. readFrom peeks at a device and passes the piece to feed, which joins split
 * lines through m_line and gives each whole one to takeLine. The empty line after the headers
 * leads to endOfHeader, which chooses between waiting for a body and being complete. m_state
 * steers all of this, and m_headerBytes carries the size limit across calls. A finished object
 * takes no more input until reset.
 */
#include "kits/httpreply.h"

#include <QIODevice>

#include <cstring>

HttpReply::HttpReply(int maxSize) : m_maxSize(maxSize > 0 ? maxSize : kDefaultMaxSize) {}

void HttpReply::reset()
{
    // m_maxSize is left alone, so the limit given at construction also holds for the next reply.
    m_state = WaitForStatusLine;
    m_line.clear();
    m_headerBytes = 0;
    m_words.clear();
    m_headers.clear();
    m_contentLength = -1;
    m_body.clear();
    m_error.clear();
}

void HttpReply::abort(const char *why)
{
    // Words and headers parsed so far stay readable after an abort; the unfinished line is
    // dropped.
    m_state = Aborted;
    m_error = why;
    m_line.clear();
}

qint64 HttpReply::feed(const char *data, qint64 length)
{
    qint64 used = 0;
    while (used < length && !isDone()) {
        const char *p = data + used;
        const qint64 left = length - used;
        if (m_state == WaitForBody) {
            // WaitForBody is entered only with a length above 0, so at least one byte is taken
            // here and the loop moves on.
            const qint64 take = qMin(left, m_contentLength - m_body.size());
            m_body.append(p, int(take));
            used += take;
            if (m_body.size() == m_contentLength)
                m_state = Complete;
            continue;
        }
        const void *nl = std::memchr(p, '\n', size_t(left));
        const qint64 lineBytes = nl ? static_cast<const char *>(nl) - p + 1 : left;
        // Refuse before buffering: the limit bounds memory, not only the result.
        if (m_headerBytes + lineBytes > m_maxSize) {
            // Taken up to the first byte past the limit, however the input was cut.
            used += m_maxSize - m_headerBytes + 1;
            // With a limit of 10 and 8 bytes counted, a 5-byte line would make 13: 10 - 8 + 1 = 3
            // bytes are taken, ending on byte 11.
            abort("header too large");
            break;
        }
        m_headerBytes += lineBytes;
        used += lineBytes;
        if (!nl) {
            m_line.append(p, int(lineBytes));
            break;
        }
        // A '\r' that ended the previous piece waits in m_line, so the chop below works even when
        // a CRLF was split.
        QByteArray line = m_line;
        line.append(p, int(lineBytes - 1));
        m_line.clear();
        if (line.endsWith('\r'))
            line.chop(1);
        takeLine(line);
    }
    return used;
}

void HttpReply::takeLine(QByteArray line)
{
    if (m_state == WaitForStatusLine) {
        if (line.isEmpty())
            return;
        const QList<QByteArray> words = line.split(' ');
        if (words.size() != 3) {
            abort("status line is not three words");
            return;
        }
        m_words = words;
        m_state = WaitForHeader;
        return;
    }
    // WaitForHeader
    if (line.isEmpty()) {
        endOfHeader();
        return;
    }
    const int colon = line.indexOf(':');
    if (colon <= 0)
        return;
    m_headers.append(qMakePair(line.left(colon).trimmed(), line.mid(colon + 1).trimmed()));
}

void HttpReply::endOfHeader()
{
    if (hasHeader("Content-Length")) {
        const QByteArray text = header("Content-Length");
        // Ten digits at most keep toLongLong from overflowing, and the limit check after it makes
        // n fit the int casts.
        bool digitsOnly = !text.isEmpty() && text.size() <= 10;
        for (char c : text)
            digitsOnly = digitsOnly && c >= '0' && c <= '9';
        if (!digitsOnly) {
            abort("bad Content-Length");
            return;
        }
        const qint64 n = text.toLongLong();
        if (n > m_maxSize) {
            abort("body too large");
            return;
        }
        m_contentLength = n;
    }
    // Without a Content-Length the value is still -1, so the reply completes with an empty body,
    // as with length 0.
    if (m_contentLength > 0) {
        m_body.reserve(int(m_contentLength));
        m_state = WaitForBody;
    } else {
        m_state = Complete;
    }
}

QByteArray HttpReply::header(const QByteArray &name) const
{
    for (const auto &h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool HttpReply::hasHeader(const QByteArray &name) const
{
    for (const auto &h : m_headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

qint64 HttpReply::wanted() const
{
    switch (m_state) {
    case WaitForBody:
        return m_contentLength - m_body.size();
    case WaitForStatusLine:
    case WaitForHeader:
        // Header bytes beyond the limit are never kept, so one more than the
        // remaining allowance is enough to decide.
        return m_maxSize - m_headerBytes + 1;
    default:
        return 0;
    }
}

qint64 HttpReply::readFrom(QIODevice *device)
{
    qint64 total = 0;
    while (device && !isDone()) {
        const qint64 chunk = qMin(wanted(), device->bytesAvailable());
        if (chunk <= 0)
            break;
        // Peek first so that bytes after the end of this reply stay in the device.
        const QByteArray bytes = device->peek(chunk);
        if (bytes.isEmpty())
            break;
        const qint64 used = feed(bytes);
        device->read(used);
        total += used;
        // feed leaves bytes over only when the reply ended inside this piece.
        if (used < bytes.size())
            break;
    }
    return total;
}
