#pragma once
// Incremental parser for one RTSP- or HTTP-style reply read from a stream:
//
//   <word> SP <word> SP <word> CRLF      status line, exactly three words
//   <name>: <value> CRLF                 any number of header lines
//   CRLF                                 end of the header
//   <Content-Length bytes>               the body, when the header names a length
//
// Use one HttpReply per reply. Feed it bytes as they arrive (feed or
// readFrom) until state() is Complete or Aborted. The parser takes only the
// bytes that belong to its reply: feed returns how many it consumed, and
// readFrom leaves whatever follows the reply in the device for the next one.
//
// Lines may end in CRLF or in a bare LF. Empty lines before the status line
// are skipped. Header names compare case-insensitively; values are trimmed.
// A header line without a colon is ignored.
//
// The parser aborts (and then ignores further input) on:
//  - a status line that does not split at single spaces into exactly three words;
//  - a status line plus header lines of more than maxSize bytes in total,
//    including a single unterminated line growing past that;
//  - a Content-Length that is not a plain decimal number, or that exceeds maxSize.
// So at most about maxSize bytes are ever buffered, whatever the peer sends.

#include <QByteArray>
#include <QList>
#include <QPair>

class QIODevice;

class HttpReply {
public:
    enum State {
        WaitForStatusLine, // nothing of the reply seen yet, or only empty lines
        WaitForHeader,     // status line read; reading header lines
        WaitForBody,       // header done; reading Content-Length body bytes
        Complete,          // the whole reply is here
        Aborted            // the reply broke a rule above; see errorText()
    };

    // The size limit of a reply without a settings object.
    static constexpr int kDefaultMaxSize = 16000;

    explicit HttpReply(int maxSize = kDefaultMaxSize);

    // Consumes bytes of this reply from data; returns how many were taken.
    // Once Complete or Aborted, takes nothing.
    qint64 feed(const char *data, qint64 length);
    qint64 feed(const QByteArray &data) { return feed(data.constData(), data.size()); }

    // Reads what the device has available, at most up to the end of this reply.
    // Returns the number of bytes read (0 when none were available or the reply is done).
    qint64 readFrom(QIODevice *device);

    State state() const { return m_state; }
    bool isDone() const { return m_state == Complete || m_state == Aborted; }
    // Why the reply was aborted (empty otherwise).
    const QByteArray &errorText() const { return m_error; }

    // The three words of the status line, e.g. "RTSP/1.0", "200", "OK".
    QByteArray version() const { return m_words.value(0); }
    QByteArray statusCode() const { return m_words.value(1); }
    QByteArray reason() const { return m_words.value(2); }

    // The value of the first header with this name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // Every header in the order received; names as the peer wrote them.
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }

    // The body read so far (all of it once Complete).
    const QByteArray &body() const { return m_body; }
    // The announced body length, or -1 when no Content-Length was given.
    qint64 contentLength() const { return m_contentLength; }

    // Forgets everything; ready for a new reply.
    void reset();

private:
    void takeLine(QByteArray line);
    void endOfHeader();
    void abort(const char *why);
    // Bytes still wanted before the state can change (for readFrom).
    qint64 wanted() const;

    int m_maxSize;
    State m_state = WaitForStatusLine;
    QByteArray m_line;        // the unfinished line
    qint64 m_headerBytes = 0; // status line and header bytes taken so far
    QList<QByteArray> m_words;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    qint64 m_contentLength = -1;
    QByteArray m_body;
    QByteArray m_error;
};
