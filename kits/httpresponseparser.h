#pragma once
// The reader of one HTTP/1.x reply, apart from any socket: HttpExchange feeds
// it what arrives, in whatever pieces the network cuts.
//
//   HttpResponseParser p(maxBody);
//   for each piece:  if (p.feed(data, n) >= Result::Done) break;
//   at the connection's end:  p.close();
//   p.failure() == Failure::None ? use(p.body()) : report(p.errorText())
//
// It reads the status line and header (interim 1xx answers skipped, folded
// lines refused, at most maxHead bytes), refuses a Content-Encoding other
// than identity or a Transfer-Encoding other than chunked, a status other
// than 2xx, and then takes the body as a Content-Length, chunks (their
// trailer at most maxHead bytes too) or the connection's end frame it,
// never keeping more than maxBody. Bytes past the reply's end are dropped.
// The outcome does not depend on how the bytes were cut into pieces.
//
// The reply to a HEAD (Kind::HeadOnly) has no body whatever its header says:
// it is whole at the end of its final header, its Content-Length (checked
// as a GET's, but not against maxBody) is the size the resource has, and
// its framing headers frame nothing.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class HttpResponseParser {
public:
    // What one feed (or close) did.
    enum class Result {
        NeedMore,   // nothing to report: the header is not whole yet, or no body byte came
        HeaderDone, // the final header was read, no body byte yet
        BodyBytes,  // body bytes were taken (body() grew)
        Done,       // the reply is whole
        Failed,     // see failure() and errorText()
    };
    enum class Failure {
        None,
        Malformed, // not an HTTP reply, or a header, trailer or chunk line past its bound
        Status,    // a final status other than 2xx
        Encoded,   // a coded body
        TooLarge,  // more than maxBody announced or sent
        Truncated, // the connection ended before the reply did
    };

    // Whether a body follows the header.
    enum class Kind { WithBody, HeadOnly };

    static constexpr int kDefaultMaxHead = 16 * 1024;
    // A chunk-size line is a few hex digits and perhaps an extension.
    static constexpr int kMaxChunkLine = 1024;

    explicit HttpResponseParser(qint64 maxBody, int maxHead = kDefaultMaxHead, Kind kind = Kind::WithBody);

    // Takes n bytes of the reply; once Done or Failed, takes nothing more.
    Result feed(const char *data, qint64 n);
    Result feed(const QByteArray &data) { return feed(data.constData(), data.size()); }
    // The connection ended: a close-delimited body is Done, anything unfinished Truncated.
    Result close();

    bool isOver() const { return m_stage == Stage::Over; }
    bool headerDone() const { return m_headerDone; }
    Failure failure() const { return m_failure; }
    QString errorText() const { return m_errorText; }
    int status() const { return m_status; }
    const QList<QPair<QByteArray, QByteArray>> &headers() const { return m_headers; }
    // A header (name without case), several of one name joined by ", "; or empty.
    QByteArray header(const QByteArray &name) const;
    // How the body is framed once the header is done: its Content-Length, or
    // -1 (for a HEAD: the Content-Length it announces, or -1).
    qint64 contentLength() const { return m_length; }
    bool chunked() const { return m_chunked; }
    // The body taken so far; emptied on failure.
    const QByteArray &body() const { return m_body; }
    // Hands out the body taken since the last call and keeps none of it (a
    // reader that writes the body away as it comes); the bounds still count it.
    QByteArray takeBody();

private:
    enum class Stage { Head, Body, ChunkSize, ChunkData, ChunkEnd, Trailer, Over };
    // Consumes what it can of in[pos, size), moving pos past it; false once
    // the reply is over. Nothing is removed from the front while it reads,
    // so a read of many small parts costs what its bytes do.
    bool parse(const char *in, int size, int &pos);
    bool parseHead(const char *in, int size, int &pos);
    void consumed() { m_scanned = 0; }
    bool takeBody(const char *data, qint64 n);
    void fail(Failure failure, const QString &text);
    void done();
    Result result(bool headerBefore, qint64 bodyBefore) const;

    const qint64 m_max;
    const int m_maxHead;
    const Kind m_kind;
    Stage m_stage = Stage::Head;
    QByteArray m_in;           // what a feed left unread: a part of a header or line
    int m_scanned = 0;         // bytes at m_in's front already searched for that part's end
    QList<QPair<QByteArray, QByteArray>> m_headers;
    int m_status = 0;
    bool m_headerDone = false;
    bool m_chunked = false;
    qint64 m_length = -1;      // Content-Length, or -1
    qint64 m_chunkLeft = 0;    // bytes of the current chunk still to come
    qint64 m_trailerBytes = 0; // trailer lines taken so far
    bool m_closeEnds = false;  // the body ends with the connection
    QByteArray m_body;
    qint64 m_taken = 0;        // body bytes taken in all, handed out or not
    Failure m_failure = Failure::None;
    QString m_errorText;
};
