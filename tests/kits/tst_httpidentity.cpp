// Replies taken as sent and bounded: which codings a header may name; why Qt's
// network manager is not used for them, and an HttpExchange against a real
// HTTP server in every framing, at its bound and one byte past it; the
// exchange's reply reader with the same outcome however the bytes are cut;
// a HEAD whole at its header's end, its header bounded too.
#include "kits/httpexchange.h"
#include "kits/httpidentity.h"
#include "kits/httpresponseparser.h"

#include "tests/support/fake_httpserver.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <memory>

// Checks reply handling at three levels: the header value functions, the parser fed byte arrays
// directly, and a whole exchange over a socket. initTestCase starts one local server that the
// network tests share: they put a Resource at a path, clear the recorded requests where they
// inspect them, run the exchange, then read its outcome and the request the server saw. Exchanges
// finish through the event loop, so those tests wait on a signal spy; the parser works inside
// feed(), so its tests only vary the cuts. The enums are metatypes because the data tables carry
// them as columns.
Q_DECLARE_METATYPE(HttpExchange::Failure)
Q_DECLARE_METATYPE(HttpResponseParser::Failure)
Q_DECLARE_METATYPE(fake::HttpSide::EndlessHead)

class TestHttpIdentity : public QObject {
    Q_OBJECT
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::HttpSide *web = nullptr;

private slots:
    void initTestCase()
    {
        // Set before any connection is made, so that requests go straight to the local server and
        // arrive as the client wrote them.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        rx = std::make_unique<fake::FakeReceiver>();
        web = rx->make<fake::HttpSide>();
    }

    void headerValues_data()
    {
        QTest::addColumn<QByteArray>("contentEncoding");
        QTest::addColumn<QByteArray>("transferEncoding");
        QTest::addColumn<bool>("plain");
        QTest::newRow("none") << QByteArray() << QByteArray() << true;
        QTest::newRow("identity") << QByteArray("identity") << QByteArray() << true;
        QTest::newRow("identity in capitals, blanks") << QByteArray("  IDENTITY ") << QByteArray() << true;
        QTest::newRow("identity twice") << QByteArray("identity, identity") << QByteArray() << true;
        QTest::newRow("chunked") << QByteArray() << QByteArray("Chunked") << true;
        QTest::newRow("gzip") << QByteArray("gzip") << QByteArray() << false;
        QTest::newRow("GZip") << QByteArray("GZip") << QByteArray() << false;
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << QByteArray() << false;
        QTest::newRow("deflate") << QByteArray("deflate") << QByteArray() << false;
        QTest::newRow("br") << QByteArray("br") << QByteArray() << false;
        QTest::newRow("compress") << QByteArray("compress") << QByteArray() << false;
        QTest::newRow("identity then gzip") << QByteArray("identity, gzip") << QByteArray() << false;
        QTest::newRow("gzip then identity") << QByteArray("gzip,identity") << QByteArray() << false;
        // An empty list item is passed over, but it must not end the search: the gzip after it
        // still counts.
        QTest::newRow("empty item then gzip") << QByteArray(", gzip") << QByteArray() << false;
        // An item has to be the bare word; with a parameter attached it no longer matches and is
        // refused.
        QTest::newRow("identity with a parameter") << QByteArray("identity;q=1") << QByteArray() << false;
        // Both items are looked at: accepting the list for its final chunked would let a
        // compressed body through as plain.
        QTest::newRow("gzip as a transfer coding") << QByteArray() << QByteArray("gzip, chunked") << false;
        QTest::newRow("deflate as a transfer coding") << QByteArray() << QByteArray("deflate") << false;
    }
    void headerValues()
    {
        QFETCH(QByteArray, contentEncoding);
        QFETCH(QByteArray, transferEncoding);
        QFETCH(bool, plain);
        // The rows fill at most one of the two headers. The empty one passes its own check, so the
        // result rests on the header that the row is about.
        QCOMPARE(httpidentity::isIdentity(contentEncoding) && httpidentity::isPlainTransfer(transferEncoding),
                 plain);
    }

    // Why every request asks for identity: asked nothing, Qt inflates a
    // coded body itself, past every bound of ours. (It also shows the
    // fixture's gzip is real, its last piece shorter than the others.)
    void qtInflatesWhenNotAskedForIdentity()
    {
        const qint64 size = (4LL << 20) + 123;
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of(fake::HttpSide::gzipOfZeros(size));
        r.contentEncoding = "gzip";
        web->setResource(QStringLiteral("/inflated"), r);
        // No Accept-Encoding is set on the request. Qt then adds its own and decodes a gzip reply
        // before readAll() sees it.
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(web->url(QStringLiteral("/inflated"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        // Equal to the plain zeros, not to the coded bytes that were sent: the body grew inside
        // the manager.
        QCOMPARE(reply->readAll(), QByteArray(int(size), '\0'));
        delete reply;
    }

    // The exchange reads every framing itself: whole at the bound, refused
    // one byte past it or before (an announced length, a chunk's size),
    // refused for a coding or a status; never more kept than the bound.
    void exchange_data()
    {
        using F = HttpExchange::Failure;
        QTest::addColumn<QByteArray>("framing");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<F>("failure");
        for (const char *framing : {"length", "close", "chunked", "chunked in pieces"}) {
            // kMax is 100,000: a body of that size is kept whole, and 100,001 bytes end as
            // TooLarge with nothing kept. Each framing gets both rows because the excess shows at
            // a different place: in the announced length, in a chunk size, or only as bytes come
            // in.
            QTest::addRow("%s, at the bound", framing) << QByteArray(framing) << kMax << QByteArray() << F::None;
            QTest::addRow("%s, one byte past", framing) << QByteArray(framing) << kMax + 1 << QByteArray()
                                                        << F::TooLarge;
            // The size of 0 does not decide the body here: exchange() replaces it by compressed
            // zeros when the coding is gzip.
            QTest::addRow("%s, gzip", framing) << QByteArray(framing) << 0 << QByteArray("gzip") << F::Encoded;
        }
        QTest::newRow("empty, with its length") << QByteArray("length") << -1 << QByteArray() << F::None;
        QTest::newRow("endless, close-delimited") << QByteArray("endless") << 0 << QByteArray() << F::TooLarge;
        QTest::newRow("endless, small chunks") << QByteArray("endless chunks") << 0 << QByteArray() << F::TooLarge;
        QTest::newRow("one chunk that never ends") << QByteArray("one chunk") << 10 << QByteArray() << F::TooLarge;
        // Refused for what the header announces, 100,000,000 bytes, though only 10 bytes are there
        // to send.
        QTest::newRow("length lies large") << QByteArray("lie large") << 10 << QByteArray() << F::TooLarge;
        // Announces 10 of its 1000 bytes. The reply is over at the tenth, so it succeeds and the
        // rest is not part of it.
        QTest::newRow("length lies small") << QByteArray("lie small") << 1000 << QByteArray() << F::None;
        // The close comes at 500, short of the 1000 bytes announced. A close ends a reply properly
        // only where no length or chunking frames it.
        QTest::newRow("connection drops inside the length") << QByteArray("drop") << 1000 << QByteArray()
                                                            << F::Network;
        QTest::newRow("connection drops inside a chunk") << QByteArray("drop chunked") << 1000 << QByteArray()
                                                         << F::Network;
        QTest::newRow("server error") << QByteArray("500") << 10 << QByteArray() << F::Status;
        QTest::newRow("not found") << QByteArray("404") << 10 << QByteArray() << F::Status;
        QTest::newRow("identity named") << QByteArray("length") << 100 << QByteArray("identity") << F::None;
        QTest::newRow("x-gzip") << QByteArray("length") << 100 << QByteArray("x-gzip") << F::Encoded;
        QTest::newRow("br, chunked") << QByteArray("chunked") << 100 << QByteArray("br") << F::Encoded;
        QTest::newRow("gzip as a transfer coding") << QByteArray("transfer gzip") << 100 << QByteArray()
                                                   << F::Encoded;
    }
    void exchange()
    {
        using F = HttpExchange::Failure;
        QFETCH(QByteArray, framing);
        QFETCH(int, size);
        QFETCH(QByteArray, coding);
        QFETCH(F, failure);
        QByteArray sent;
        for (int i = 0; i < size; ++i)
            sent += fake::HttpSide::patternByte(i);
        // One GiB of zeros once decoded, far fewer bytes as sent. The rows for x-gzip and br keep
        // the plain pattern as body, because the refusal depends on the header's word and not on
        // the bytes.
        if (coding == "gzip")
            sent = fake::HttpSide::gzipOfZeros(1LL << 30);
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of(sent);
        r.contentEncoding = coding;
        r.contentLength = framing != "close";
        r.chunked = framing.startsWith("chunked") || framing == "endless chunks" || framing == "drop chunked"
                    || framing == "transfer gzip";
        // At 1000 bytes a piece, a body at the bound comes in about 100 pieces, so chunks are read
        // across many separate arrivals.
        if (framing == "chunked in pieces") {
            r.pieceBytes = 1000;
            r.pieceDelayMs = 1;
        }
        if (framing.startsWith("endless")) {
            r.body.clear();
            r.endless = true;
        }
        if (framing == "one chunk") {
            r.chunked = true;
            // 2 to the 40th, beyond 32 bits: the size line by itself is far past the bound, and a
            // value narrowed to 32 bits would be 0 and look like the last chunk.
            r.chunkSize = 1LL << 40;
            r.body.clear();
            r.endless = true;
        }
        if (framing == "lie large")
            r.announcedLength = qint64(kMax) * 1000;
        if (framing == "lie small")
            r.announcedLength = 10;
        if (framing.startsWith("drop"))
            r.dropAt = 500;
        if (framing == "500" || framing == "404")
            r.status = framing.toInt();
        // The chunked flag is on too, so gzip comes in addition to it and must still be found.
        if (framing == "transfer gzip")
            r.headers << qMakePair(QByteArray("Transfer-Encoding"), QByteArray("gzip"));
        web->requests.clear();
        web->setResource(QStringLiteral("/x?a=1"), r);

        HttpExchange x;
        QSignalSpy finished(&x, &HttpExchange::finished);
        x.post(web->url(QStringLiteral("/x?a=1")), "text/plain", "ping", kMax);
        QVERIFY(x.isRunning());
        QVERIFY(finished.wait(20000));
        // Gives a second finished() the time to show up; the count after it must still be 1.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!x.isRunning());
        QVERIFY2(x.failure() == failure, qPrintable(x.errorText()));

        const QByteArray request = web->requests.all().value(0).bytes;
        QVERIFY2(request.startsWith("POST /x?a=1 HTTP/1.1\r\n"), request.constData());
        QCOMPARE(fake::HttpSide::header(request, "Host"), (web->address() + QLatin1Char(':')
                                                           + QString::number(web->port())).toLatin1());
        QCOMPARE(fake::HttpSide::header(request, "Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(fake::HttpSide::header(request, "Content-Type"), QByteArray("text/plain"));
        QCOMPARE(fake::HttpSide::body(request), QByteArray("ping"));
        // On success the body is compared byte for byte, cut to 10 where the length said so. After
        // a failure it must be empty, even if part had already come.
        if (failure == F::None)
            QCOMPARE(x.body(), framing == "lie small" ? sent.left(10) : sent);
        else
            QVERIFY(x.body().isEmpty());
    }

    // The reader ends the same whether a reply comes whole or cut anywhere,
    // above all where a piece ends inside the line end that closes a header,
    // a trailer or a chunk-size line at its bound.
    void replyInPieces_data()
    {
        using F = HttpResponseParser::Failure;
        const int k = HttpExchange::kMaxHeadBytes;
        const int line = HttpResponseParser::kMaxChunkLine;
        // A header of exactly size bytes before its blank line.
        const auto head = [](const QByteArray &first, int size, const QByteArray &eol) {
            // size counts from the status line to the last pad byte, without the line ends after
            // it. With CRLF the fixed text is 34 + 2 + 7 = 43 bytes, so size - 43 letters fill it
            // up.
            QByteArray h = first + eol + "X-Pad: ";
            h += QByteArray(size - h.size(), 'a');
            return h + eol + eol;
        };
        const QByteArray ok = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
        const QByteArray chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        const auto trailer = [&](int size) {
            // Here size includes the two closing line ends, unlike the header's: 7 bytes of name,
            // size - 11 letters and 4 bytes of CRLF CRLF.
            QByteArray t = "X-Sum: ";
            t += QByteArray(size - t.size() - 4, 'b');
            return chunkedHead + "5\r\nhello\r\n0\r\n" + t + "\r\n\r\n";
        };
        const auto chunkLine = [&](int size) {
            // size counts the line with its CR but without the LF: 4 bytes, size - 5 letters, 1
            // CR. A cut at size therefore falls between CR and LF.
            QByteArray l = "5;x=";
            l += QByteArray(size - l.size() - 1, 'c');
            return chunkedHead + l + "\r\nhello\r\n0\r\n\r\n";
        };
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("cutAround"); // every cut near here is tried
        QTest::addColumn<F>("failure");
        QTest::addColumn<QByteArray>("body");
        // A bare LF is accepted as a line end, and the bound must fall at the same byte for both
        // forms, though one closes the header with 4 bytes and the other with 2.
        for (const QByteArray &eol : {QByteArray("\r\n"), QByteArray("\n")}) {
            const char *name = eol.size() == 2 ? "CRLF" : "LF";
            QTest::addRow("header at its bound, %s", name)
                << head("HTTP/1.1 200 OK\r\nContent-Length: 5", k, eol) + "hello" << k << F::None
                << QByteArray("hello");
            QTest::addRow("header one byte past its bound, %s", name)
                << head("HTTP/1.1 200 OK\r\nContent-Length: 5", k + 1, eol) + "hello" << k << F::Malformed
                << QByteArray();
        }
        // The interim answer is 25 bytes long, hence the cut at k + 25. Its bytes must not count
        // against the header that follows, or this row would fail.
        QTest::newRow("interim answer, then a header at its bound")
            << "HTTP/1.1 100 Continue\r\n\r\n" + head("HTTP/1.1 200 OK\r\nContent-Length: 5", k, "\r\n") + "hello"
            << k + 25 << F::None << QByteArray("hello");
        // The size line, the data and the 0 line take 3 + 7 + 3 = 13 bytes, so the trailer starts
        // at head + 13 and the cuts lie around its end.
        QTest::newRow("trailer at its bound") << trailer(k) << chunkedHead.size() + 13 + k << F::None
                                              << QByteArray("hello");
        QTest::newRow("trailer one byte past its bound") << trailer(k + 1) << chunkedHead.size() + 13 + k
                                                         << F::Malformed << QByteArray();
        QTest::newRow("chunk-size line at its bound") << chunkLine(line) << chunkedHead.size() + line << F::None
                                                      << QByteArray("hello");
        QTest::newRow("chunk-size line one byte past its bound") << chunkLine(line + 1) << chunkedHead.size() + line
                                                                 << F::Malformed << QByteArray();
        // The header takes 38 bytes and the body 5, so the cuts from 32 to 48 fall in the header's
        // end, in the body and after it.
        QTest::newRow("bytes past the length dropped") << ok + "HTTP/1.1 500 No\r\n\r\n" << 40 << F::None
                                                       << QByteArray("hello");
        // The line that begins with a blank would continue X-A. It is refused rather than read as
        // a Content-Length or joined to the line before.
        QTest::newRow("folded header line")
            << QByteArray("HTTP/1.1 200 OK\r\nX-A: 1\r\n Content-Length: 5\r\n\r\nhello") << 30 << F::Malformed
            << QByteArray();
        QTest::newRow("chunk not ended by its line end") << chunkedHead + "5\r\nhelloX\r\n0\r\n\r\n"
                                                         << chunkedHead.size() + 8 << F::Malformed << QByteArray();
    }
    void replyInPieces()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, cutAround);
        QFETCH(HttpResponseParser::Failure, failure);
        QFETCH(QByteArray, body);
        QList<int> cuts;
        for (int at = qMax(1, cutAround - 8); at <= qMin(reply.size() - 1, cutAround + 8); ++at)
            cuts << at;
        cuts << -1; // whole
        for (const int at : cuts) {
            // A body bound of 1000 is well above the 5 bytes sent, so no row ends for the size of
            // its body.
            HttpResponseParser p(1000);
            if (at < 0) {
                p.feed(reply);
            } else {
                p.feed(reply.left(at));
                // Fed even when the first piece has already ended the reply, so feed() after the
                // end must change neither outcome nor body.
                p.feed(reply.mid(at));
            }
            const QByteArray where = at < 0 ? QByteArray("whole") : "cut at " + QByteArray::number(at);
            QVERIFY2(p.isOver(), where.constData());
            QVERIFY2(p.failure() == failure, (where + ": " + p.errorText().toUtf8()).constData());
            QCOMPARE(p.body(), body);
        }
    }

    // Many small parts in one read, each line end and chunk taken where the
    // last left off: the reader ends the same, with the same body and words,
    // whole, a byte a feed, cut in two anywhere, or in uneven pieces, and a
    // reader that hands its body out as it goes hands out the same bytes.
    void smallPartsCutAnywhere_data()
    {
        using F = HttpResponseParser::Failure;
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("maxBody");
        QTest::addColumn<F>("failure");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QByteArray>("body");

        const QByteArray head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Chunks of 1 to 3 bytes; each line ended by CRLF, or LF with odd line forms.
        const auto chunks = [](int count, bool odd, QByteArray *body) {
            QByteArray out;
            for (int i = 0; i < count; ++i) {
                // Sizes run 1, 2, 3, 1 and so on: 150 chunks make 50 * 6 = 300 body bytes.
                const int n = 1 + i % 3;
                QByteArray data;
                // body->size() stays put during the loop, since k already counts the new bytes;
                // *body grows after it. The caller clears it before a new run, so positions start
                // at 0 again.
                for (int k = 0; k < n; ++k)
                    data += fake::HttpSide::patternByte(body->size() + k);
                *body += data;
                // The odd form mixes what a reader must put up with: a blank before the size, an
                // extension of 0 to 4 letters, a leading zero, a tab, and CRLF and LF in the same
                // reply. With i 0 the line is " 1 ;e=", with i 1 it is "02" and a tab.
                if (!odd)
                    out += QByteArray::number(n, 16) + "\r\n" + data + "\r\n";
                else if (i % 3 == 0)
                    out += " " + QByteArray::number(n, 16) + " ;e=" + QByteArray(i % 5, 'v') + "\n" + data + "\n";
                else
                    out += "0" + QByteArray::number(n, 16).toUpper() + "\t\r\n" + data + "\n";
            }
            return out;
        };
        QByteArray body;
        const QByteArray crlf = chunks(150, false, &body);
        const QByteArray crlfBody = body;
        QTest::newRow("1-3 byte chunks, CRLF, trailer")
            << head + crlf + "0\r\nX-A: 1\r\nX-B: 2\r\n\r\n" << 100000 << F::None << QString() << crlfBody;
        body.clear();
        const QByteArray odd = chunks(150, true, &body);
        QTest::newRow("1-3 byte chunks, LF, blanks, extensions")
            << head + odd + "0;end\nX-A: 1\n\n" << 100000 << F::None << QString() << body;
        QTest::newRow("after interim answers")
            << "HTTP/1.1 100 Continue\n\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n" + head + odd + "0\r\n\r\n"
            << 100000 << F::None << QString() << body;
        QTest::newRow("at the body bound") << head + crlf + "0\r\n\r\n" << crlfBody.size() << F::None << QString()
                                           << crlfBody;
        // One more chunk of 1 byte makes 301. The running total has to be compared, as no single
        // chunk size comes near the bound.
        QTest::newRow("one byte past the body bound")
            << head + crlf + "1\r\nz\r\n0\r\n\r\n" << crlfBody.size() << F::TooLarge
            << QStringLiteral("reply above %1 bytes").arg(crlfBody.size()) << QByteArray();
        // The size says 2, so ab is data and c stands where the line end is due.
        QTest::newRow("a chunk not ended by its line end, far in")
            << head + crlf + "2\r\nabc\r\n" + crlf + "0\r\n\r\n" << 100000 << F::Malformed
            << QStringLiteral("chunk not ended by its line end") << QByteArray();
        QTest::newRow("a size not hexadecimal, far in")
            << head + odd + "1g\r\nx\r\n0\r\n\r\n" << 100000 << F::Malformed
            << QStringLiteral("chunk size not hexadecimal") << QByteArray();
        QTest::newRow("an empty size line, far in") << head + odd + "\r\n0\r\n\r\n" << 100000 << F::Malformed
                                                    << QStringLiteral("no chunk size") << QByteArray();
        // A line is 6 bytes, and kMaxHeadBytes / 6 + 1 of them pass the bound although each is
        // short: the bound is on the trailer's sum.
        QTest::newRow("many short trailer lines past the bound")
            << head + crlf + "0\r\n" + QByteArray("T: 1\r\n").repeated(HttpExchange::kMaxHeadBytes / 6 + 1) + "\r\n"
            << 100000 << F::Malformed << QStringLiteral("trailer above %1 bytes").arg(HttpExchange::kMaxHeadBytes)
            << QByteArray();
        QTest::newRow("many interim answers, then a length")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(40) + "HTTP/1.1 200 OK\nContent-Length: 5\n\nhelloX"
            << 100000 << F::None << QString() << QByteArray("hello");
    }
    void smallPartsCutAnywhere()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, maxBody);
        QFETCH(HttpResponseParser::Failure, failure);
        QFETCH(QString, errorText);
        QFETCH(QByteArray, body);
        // Each way of cutting is a list of piece sizes, used in turn.
        QList<QPair<QByteArray, QList<int>>> ways{{"whole", {reply.size()}},
                                                  {"a byte a feed", {1}},
                                                  {"uneven pieces", {2, 3, 1, 5, 7, 11, 4}}};
        // Replies over 2000 bytes are cut at each seventh offset, shorter ones at each offset. The
        // second size is larger than what is left and is trimmed when used.
        for (int at = 1; at < reply.size(); at += reply.size() > 2000 ? 7 : 1)
            ways.append({"cut at " + QByteArray::number(at), {at, reply.size()}});
        // The streamed pass takes the body out after each feed. The bound still counts those
        // bytes: the row with 301 bytes against 300 must fail here too, though the parser may hold
        // few of them at a time.
        for (const bool streamed : {false, true}) {
            for (const auto &way : ways) {
                const QByteArray where = way.first + (streamed ? ", streamed" : "");
                HttpResponseParser p(maxBody);
                QByteArray handed;
                // Stops once the reply is over, so bytes behind the end may go unfed. i picks the
                // next size and wraps, giving 2, 3, 1, 5, 7, 11, 4, 2 for the uneven way.
                for (int at = 0, i = 0; at < reply.size() && !p.isOver(); ++i) {
                    const int n = qMin(way.second.at(i % way.second.size()), reply.size() - at);
                    p.feed(reply.constData() + at, n);
                    if (streamed)
                        handed += p.takeBody();
                    at += n;
                }
                // What is left after the last takeBody(), or the whole body when nothing was
                // taken.
                handed += p.body();
                QVERIFY2(p.isOver(), where.constData());
                QVERIFY2(p.failure() == failure, (where + ": " + p.errorText().toUtf8()).constData());
                QCOMPARE(p.errorText(), errorText);
                // After a failure only body() is checked. Bytes streamed out before it cannot be
                // called back, so handed may hold some.
                if (failure == HttpResponseParser::Failure::None)
                    QVERIFY2(handed == body, where.constData());
                else
                    QVERIFY2(p.body().isEmpty(), where.constData());
            }
        }
    }

    // The reply to a HEAD is whole at the end of its final header: its
    // Content-Length is the resource's size however large, no body is waited
    // for whatever the header frames, interim answers go first, and the
    // header is bounded as any other: a status line or header lines without
    // end fail at the bound. The same however the bytes are cut.
    void headReplyInPieces_data()
    {
        using F = HttpResponseParser::Failure;
        const int k = HttpExchange::kMaxHeadBytes;
        const auto head = [](const QByteArray &first, int size, const QByteArray &eol) {
            QByteArray h = first + eol + "X-Pad: ";
            h += QByteArray(size - h.size(), 'a');
            return h + eol + eol;
        };
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<F>("failure");
        QTest::addColumn<qint64>("length");
        const QByteArray big = "HTTP/1.1 200 OK\r\nContent-Length: 67108864\r\nAccept-Ranges: bytes\r\n"
                               "ETag: \"v1\"\r\n\r\n";
        // 64 << 20 is 67,108,864, the number in the header. The parser is given a body bound of 0,
        // and the length must not be held against it.
        QTest::newRow("64 MiB announced") << big << F::None << qint64(64 << 20);
        QTest::newRow("bytes past the header are no body") << big + "HTTP/1.1 500 No\r\n\r\n" << F::None
                                                           << qint64(64 << 20);
        QTest::newRow("LF line ends") << QByteArray("HTTP/1.1 200 OK\nContent-Length: 12\n\n") << F::None
                                      << qint64(12);
        QTest::newRow("no Content-Length") << QByteArray("HTTP/1.1 200 OK\r\nAccept-Ranges: bytes\r\n\r\n")
                                           << F::None << qint64(-1);
        // With Transfer-Encoding present the Content-Length is disregarded, so 5 is not reported.
        QTest::newRow("chunked: the length frames nothing")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n") << F::None
            << qint64(-1);
        QTest::newRow("interim answers first")
            << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
                          "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n")
            << F::None << qint64(10);
        QTest::newRow("header at its bound") << head("HTTP/1.1 200 OK\r\nContent-Length: 5", k, "\r\n") << F::None
                                             << qint64(5);
        QTest::newRow("header one byte past its bound")
            << head("HTTP/1.1 200 OK\r\nContent-Length: 5", k + 1, "\r\n") << F::Malformed << qint64(-1);
        // Has no line end at all, so the bound must be checked on the unfinished line and not only
        // when one is complete.
        QTest::newRow("status line without end") << "HTTP/1.1 200 " + QByteArray(k + 10, 'a') << F::Malformed
                                                 << qint64(-1);
        // A filler line is 16 bytes, so k / 16 + 1 of them exceed k without a blank line ever
        // coming.
        QTest::newRow("header lines without end")
            << "HTTP/1.1 200 OK\r\n" + QByteArray("X-Filler: aaaa\r\n").repeated(k / 16 + 1) << F::Malformed
            << qint64(-1);
        QTest::newRow("not found") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n")
                                   << F::Status << qint64(-1);
        QTest::newRow("coded") << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 9\r\n\r\n")
                               << F::Encoded << qint64(-1);
        QTest::newRow("coded after identity") << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: identity, br\r\n\r\n")
                                              << F::Encoded << qint64(-1);
        QTest::newRow("gzip as a transfer coding")
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n") << F::Encoded << qint64(-1);
        QTest::newRow("bad Content-Length") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5x\r\n\r\n")
                                            << F::Malformed << qint64(-1);
    }
    void headReplyInPieces()
    {
        QFETCH(QByteArray, reply);
        QFETCH(HttpResponseParser::Failure, failure);
        QFETCH(qint64, length);
        QList<QPair<QByteArray, QList<int>>> ways{{"whole", {reply.size()}}, {"a byte a feed", {1}}};
        for (int at = 1; at < reply.size(); at += reply.size() > 2000 ? 97 : 1)
            ways.append({"cut at " + QByteArray::number(at), {at, reply.size()}});
        for (const auto &way : ways) {
            // A bound of 0 leaves no room for a body, and HeadOnly makes the reader stop at the
            // blank line instead of waiting for one.
            HttpResponseParser p(0, HttpResponseParser::kDefaultMaxHead, HttpResponseParser::Kind::HeadOnly);
            for (int at = 0, i = 0; at < reply.size() && !p.isOver(); ++i) {
                const int n = qMin(way.second.at(i % way.second.size()), reply.size() - at);
                p.feed(reply.constData() + at, n);
                at += n;
            }
            QVERIFY2(p.isOver(), way.first.constData());
            QVERIFY2(p.failure() == failure, (way.first + ": " + p.errorText().toUtf8()).constData());
            QVERIFY(p.body().isEmpty());
            if (failure == HttpResponseParser::Failure::None)
                QCOMPARE(p.contentLength(), length);
        }
    }

    // A HEAD through the exchange ends with its header, without waiting for
    // the body its Content-Length announces, and closes its connection then;
    // a status line or header without end fails at the bound, an abort at
    // once, and either closes the connection at once too. The request says
    // what Qt's network manager says of itself.
    void exchangeHead_data()
    {
        using F = HttpExchange::Failure;
        using E = fake::HttpSide::EndlessHead;
        QTest::addColumn<E>("endless");
        QTest::addColumn<bool>("silent"); // no answer: aborted instead
        QTest::addColumn<F>("failure");
        QTest::newRow("64 MiB announced") << E::None << false << F::None;
        QTest::newRow("header lines without end") << E::Lines << false << F::Malformed;
        QTest::newRow("status line without end") << E::StatusLine << false << F::Malformed;
        QTest::newRow("no answer, aborted") << E::None << true << F::Aborted;
    }
    void exchangeHead()
    {
        QFETCH(fake::HttpSide::EndlessHead, endless);
        QFETCH(bool, silent);
        QFETCH(HttpExchange::Failure, failure);
        fake::HttpSide::Resource r;
        r.size = 64LL << 20;
        r.endlessHead = endless;
        r.silent = silent;
        // A hash of the row's name gives the row a path of its own, without the name's blanks and
        // commas in the URL.
        const QString path = QStringLiteral("/head-%1").arg(qHash(QByteArray(QTest::currentDataTag())));
        web->setResource(path, r);
        web->requests.clear();

        HttpExchange x;
        QSignalSpy finished(&x, &HttpExchange::finished);
        x.head(web->url(path));
        if (silent) {
            // Waits until the server has the request, so that the abort meets an exchange waiting
            // for its answer and not one still connecting.
            QTRY_VERIFY_WITH_TIMEOUT(web->requests.count() > 0, 10000);
            x.abort();
        }
        // abort() reports inside the call, before a wait could begin, so the count is looked at
        // first.
        QVERIFY(finished.count() == 1 || finished.wait(10000));
        const qint64 endedAt = rx->elapsedMs();
        QVERIFY2(x.failure() == failure, qPrintable(x.errorText()));
        QCOMPARE(x.contentLength(), failure == HttpExchange::Failure::None ? r.size : qint64(-1));
        QVERIFY(x.body().isEmpty());

        const fake::Record request = web->requests.all().value(0);
        QVERIFY2(request.bytes.startsWith("HEAD " + path.toLatin1() + " HTTP/1.1\r\n"), request.bytes.constData());
        QCOMPARE(fake::HttpSide::header(request.bytes, "Connection"), QByteArray("close"));
        QCOMPARE(fake::HttpSide::header(request.bytes, "Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(fake::HttpSide::header(request.bytes, "User-Agent"), QByteArray(HttpExchange::kUserAgent));
        QCOMPARE(fake::HttpSide::header(request.bytes, "Accept-Language"), HttpExchange::acceptLanguage());
        QVERIFY(!HttpExchange::acceptLanguage().isEmpty());
        // The record's peer port picks out this connection. A negative result means that it was
        // not seen to close by the deadline.
        const qint64 closedAt = web->connectionEndMs(request.peerPort, endedAt + fake::HttpSide::kClosedWithinMs);
        QVERIFY2(closedAt >= 0 && closedAt - endedAt <= fake::HttpSide::kClosedWithinMs,
                 qPrintable(QStringLiteral("ended at %1 ms, closed at %2 ms").arg(endedAt).arg(closedAt)));
    }

    // Accept-Language is made as Qt's network manager makes it, from the
    // locale of this run; a HEAD through the manager says the same.
    void acceptLanguageIsQtManagers()
    {
        // Sends a request through Qt's own manager and takes what the server received as the
        // expected text, so no language is written into the test.
        const QByteArray qt = web->requestOfQtManager(QStringLiteral("/qt"));
        QCOMPARE(fake::HttpSide::header(qt, "Accept-Language"), HttpExchange::acceptLanguage());
        QCOMPARE(fake::HttpSide::header(qt, "User-Agent"), QByteArray(HttpExchange::kUserAgent));
    }

    void exchangeWithoutServerFails()
    {
        // Listening and closing yields a port number on which nothing answers, so the connection
        // is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        HttpExchange x;
        QSignalSpy finished(&x, &HttpExchange::finished);
        x.post(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), "text/plain", "ping", kMax);
        QVERIFY(finished.wait(10000));
        QCOMPARE(x.failure(), HttpExchange::Failure::Network);
        // The scheme is turned down, but only after post() has returned: wait() misses a signal
        // emitted before it starts. The same object is used again after each end.
        x.post(QUrl(QStringLiteral("ftp://127.0.0.1/")), "text/plain", "ping", kMax);
        QVERIFY(finished.wait(10000));
        QCOMPARE(x.failure(), HttpExchange::Failure::Network);
        // Aborted: reported at once, once.
        fake::HttpSide::Resource silent;
        silent.silent = true;
        web->setResource(QStringLiteral("/silent"), silent);
        web->requests.clear();
        x.post(web->url(QStringLiteral("/silent")), "text/plain", "ping", kMax);
        QTRY_COMPARE_WITH_TIMEOUT(web->requests.count() > 0, true, 10000);
        // Drops the two reports of the earlier posts, so the count starts at 0 for the abort.
        finished.clear();
        x.abort();
        // Read without a turn of the event loop: abort() emits before it returns.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(x.failure(), HttpExchange::Failure::Aborted);
        QTest::qWait(100);
        QCOMPARE(finished.count(), 1);
    }

private:
    // The body bound in bytes given to the posts; kMax + 1 fills the rows just past it.
    static constexpr int kMax = 100 * 1000;
};

#include "tst_httpidentity.moc"
QTEST_GUILESS_MAIN(TestHttpIdentity)
