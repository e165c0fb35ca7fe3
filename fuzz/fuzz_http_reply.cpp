// The HTTP reply reader of HttpExchange with arbitrary bytes: fed whole and in
// pieces cut where the input says, it comes to the same end; it never keeps
// more body than its bound, nor reads past a piece; and a whole reply's body
// is what its framing (a length, chunks, the connection's end) says, as read
// here by a plain decoder of its own. Read as the reply to a HEAD, the same
// bytes end the same however cut, with no body, at the same final header as
// the reader of a body found, whose Content-Length is the size it announces.
//
// Input: byte 0 picks the body bound, byte 1 the header bound, bytes 2..7
// the lengths of the pieces (used in turn); the reply follows.
#include "kits/httpresponseparser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using P = HttpResponseParser;

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Feeds exactly n bytes from a buffer of their own, so any read past them is seen.
P::Result feedExact(P &p, const char *data, int n)
{
    std::unique_ptr<char[]> copy(new char[size_t(n > 0 ? n : 1)]);
    if (n > 0)
        std::memcpy(copy.get(), data, size_t(n));
    return p.feed(copy.get(), n);
}

void checkStep(const P &p, P::Result r, bool headerBefore, int bodyBefore, qint64 maxBody)
{
    check(p.body().size() <= maxBody);
    switch (r) {
    case P::Result::NeedMore:
        check(!p.isOver() && p.body().size() == bodyBefore && p.headerDone() == headerBefore);
        break;
    case P::Result::HeaderDone:
        check(!p.isOver() && !headerBefore && p.headerDone() && p.body().size() == bodyBefore);
        break;
    case P::Result::BodyBytes:
        check(!p.isOver() && p.headerDone() && p.body().size() > bodyBefore);
        break;
    case P::Result::Done:
        check(p.isOver() && p.failure() == P::Failure::None && p.headerDone());
        check(p.status() >= 200 && p.status() <= 299);
        break;
    case P::Result::Failed:
        check(p.isOver() && p.failure() != P::Failure::None && p.body().isEmpty());
        break;
    }
}

bool same(const P &a, const P &b)
{
    return a.isOver() == b.isOver() && a.headerDone() == b.headerDone() && a.failure() == b.failure()
           && a.errorText() == b.errorText() && a.status() == b.status() && a.headers() == b.headers()
           && a.body() == b.body() && a.contentLength() == b.contentLength() && a.chunked() == b.chunked();
}

// Where the final (non-1xx) header ends in the input, or -1.
int bodyStart(const QByteArray &in)
{
    int at = 0;
    for (;;) {
        int end = in.indexOf("\r\n\r\n", at);
        int endBytes = 4;
        const int bare = in.indexOf("\n\n", at);
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            endBytes = 2;
        }
        if (end < 0)
            return -1;
        const QByteArray first = in.mid(at, end - at).split('\n').value(0).trimmed();
        const int status = first.split(' ').value(1).toInt();
        at = end + endBytes;
        if (status < 100 || status > 199)
            return at;
    }
}

// A plain chunked decoder: the body, or false when the chunks do not end.
bool dechunk(const QByteArray &in, int at, QByteArray *out)
{
    for (;;) {
        const int nl = in.indexOf('\n', at);
        if (nl < 0)
            return false;
        QByteArray line = in.mid(at, nl - at);
        at = nl + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.contains(';'))
            line.truncate(line.indexOf(';'));
        bool ok = false;
        const qint64 size = line.trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0 || size > in.size() - at)
            return false;
        if (size == 0)
            return true;
        out->append(in.constData() + at, int(size));
        at += int(size);
        if (in.mid(at, 2) == "\r\n")
            at += 2;
        else if (in.mid(at, 1) == "\n")
            at += 1;
        else
            return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8 || size > 256 * 1024)
        return 0;
    const qint64 maxBody = data[0] % 2 ? data[0] / 2 : qint64(data[0] / 2) * 64;
    const int maxHead = data[1] == 255 ? P::kDefaultMaxHead : 16 + data[1] * 4;
    const int pieces[6] = {1 + data[2] % 64, 1 + data[3] % 64, 1 + data[4], 1 + data[5] * 4, 1, 2};
    const QByteArray input(reinterpret_cast<const char *>(data + 8), int(size - 8));

    P whole(maxBody, maxHead);
    {
        const P::Result r = feedExact(whole, input.constData(), input.size());
        checkStep(whole, r, false, 0, maxBody);
    }

    P cut(maxBody, maxHead);
    for (int at = 0, i = 0; at < input.size(); ++i) {
        const int n = qMin(pieces[i % 6], input.size() - at);
        const bool headerBefore = cut.headerDone();
        const int bodyBefore = cut.body().size();
        const P::Result r = feedExact(cut, input.constData() + at, n);
        checkStep(cut, r, headerBefore, bodyBefore, maxBody);
        at += n;
    }
    check(same(whole, cut));

    // A reply that holds is what its framing says.
    if (whole.isOver() && whole.failure() == P::Failure::None) {
        const int start = bodyStart(input);
        check(start >= 0);
        if (whole.chunked()) {
            QByteArray body;
            check(dechunk(input, start, &body) && body == whole.body());
        } else {
            check(whole.contentLength() >= 0 && whole.body() == input.mid(start, int(whole.contentLength())));
        }
    }

    // The same bytes as the reply to a HEAD.
    P head(maxBody, maxHead, P::Kind::HeadOnly);
    P headCut(maxBody, maxHead, P::Kind::HeadOnly);
    feedExact(head, input.constData(), input.size());
    for (int at = 0, i = 0; at < input.size(); ++i) {
        const int n = qMin(pieces[i % 6], input.size() - at);
        feedExact(headCut, input.constData() + at, n);
        at += n;
    }
    check(same(head, headCut) && head.body().isEmpty());
    if (head.isOver() && head.failure() == P::Failure::None) {
        check(head.headerDone() && head.status() >= 200 && head.status() <= 299);
        check(whole.headerDone() && whole.status() == head.status() && whole.headers() == head.headers());
        if (whole.chunked())
            check(head.contentLength() == -1);
        else if (whole.failure() != P::Failure::TooLarge || whole.contentLength() >= 0)
            check(whole.contentLength() == head.contentLength());
    }
    if (whole.headerDone() && whole.failure() == P::Failure::None)
        check(head.isOver() && head.failure() == P::Failure::None);
    head.close();
    headCut.close();
    check(head.isOver() && same(head, headCut));
    check(head.failure() != P::Failure::None || head.headerDone());

    // Then the connection ends.
    const bool overBefore = whole.isOver();
    const bool headerBefore = whole.headerDone();
    const int bodyBefore = whole.body().size();
    const P::Result r = whole.close();
    check(whole.isOver());
    checkStep(whole, r, headerBefore, bodyBefore, maxBody);
    cut.close();
    check(same(whole, cut));
    if (!overBefore && whole.failure() == P::Failure::None) {
        const int start = bodyStart(input);
        check(start >= 0 && !whole.chunked() && whole.contentLength() < 0 && whole.body() == input.mid(start));
    }
    return 0;
}
