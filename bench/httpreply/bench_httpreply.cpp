// bench_httpreply [MiB, default 8]: feeds HttpResponseParser replies in the
// pieces a socket read gives (64 KiB, or a byte) and prints the time each
// took, so the cost can be seen to grow with the bytes and not with their
// square. Needs no network.
#include "kits/httpresponseparser.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRead = 64 * 1024;
const QByteArray kChunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

struct Case {
    const char *name;
    QByteArray reply;
    int piece;       // bytes a feed
    qint64 maxBody;
    bool streaming;  // the body handed out after every feed, as a download takes it
};

// Chunks of `size` bytes until the wire holds about `wire` bytes.
QByteArray chunks(qint64 wire, int size)
{
    QByteArray one = QByteArray::number(size, 16) + "\r\n" + QByteArray(size, 'x') + "\r\n";
    QByteArray out = kChunkedHead;
    out.reserve(int(wire + one.size() + 16));
    while (out.size() < wire)
        out += one;
    return out + "0\r\n\r\n";
}

QByteArray interims(qint64 wire)
{
    const QByteArray one = "HTTP/1.1 100 Continue\r\n\r\n";
    QByteArray out;
    out.reserve(int(wire + 64));
    while (out.size() < wire)
        out += one;
    return out + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
}

QByteArray bigHead()
{
    QByteArray h = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Pad: ";
    h += QByteArray(HttpResponseParser::kDefaultMaxHead - h.size() - 2, 'a');
    return h + "\r\n\r\nhello";
}

double run(const Case &c, bool *ok)
{
    QElapsedTimer t;
    t.start();
    HttpResponseParser p(c.maxBody);
    qint64 body = 0;
    for (int at = 0; at < c.reply.size() && !p.isOver(); at += c.piece) {
        p.feed(c.reply.constData() + at, qMin(c.piece, c.reply.size() - at));
        if (c.streaming)
            body += p.takeBody().size();
    }
    body += p.body().size();
    const double ms = t.nsecsElapsed() / 1e6;
    *ok = p.isOver() && p.failure() == HttpResponseParser::Failure::None;
    if (!*ok)
        std::fprintf(stderr, "%s: %s\n", c.name, qPrintable(p.errorText()));
    (void)body;
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 mib = argc > 1 ? std::atoll(argv[1]) : 8;
    const qint64 wire = mib << 20;
    const Case cases[] = {
        {"1-byte chunks, 64 KiB reads", chunks(wire, 1), kRead, wire, false},
        {"1-byte chunks, 64 KiB reads, streamed", chunks(wire, 1), kRead, wire, true},
        {"1-byte chunks, 1-byte reads, streamed", chunks(wire / 8, 1), 1, wire, true},
        {"16-byte chunks, 64 KiB reads", chunks(wire, 16), kRead, wire, false},
        {"one 64 KiB chunk a read", chunks(wire, kRead - 8), kRead, wire, false},
        {"interim answers, 64 KiB reads", interims(wire), kRead, 0, false},
        {"header at its bound, 1-byte reads", bigHead(), 1, 5, false},
    };
    int failed = 0;
    for (const Case &c : cases) {
        bool ok = false;
        const double ms = run(c, &ok);
        failed += !ok;
        const double mb = c.reply.size() / double(1 << 20);
        std::printf("RESULT httpreply name=\"%s\" wire_mib=%.2f ms=%.1f ms_per_mib=%.2f ok=%d\n", c.name, mb, ms,
                    ms / mb, ok ? 1 : 0);
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
