// The reply parser, fed whole and in every kind of piece.
#include "kits/httpreply.h"

#include <QBuffer>
#include <QTest>

// Feeds byte strings to an HttpReply and checks the state it stops in, the fields it parsed and
// how many bytes it took. Most cases are rows of a table that one test runs through at several
// chunk sizes. Two further tests cover consecutive replies on one device, and header lookup with
// reset. The byte count matters throughout, because whatever a finished or aborted reply leaves
// untaken belongs to the next reader. The macro lets the enum travel through the table's columns,
// so it has to come before their first use.
Q_DECLARE_METATYPE(HttpReply::State)

class TestHttpReply : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before parse() and then runs parse() once per row. The column names and
    // types must match the QFETCH lines there.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<HttpReply::State>("state");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("consumed"); // -1: all of the input

        const QByteArray ok = "RTSP/1.0 200 OK\r\nCSeq: 3\r\nContent-Length: 15\r\n\r\n{\"command\":768}";
        QTest::newRow("complete") << ok << HttpReply::Complete << QByteArray("200")
                                  << QByteArray("{\"command\":768}") << -1;
        // The reply is 48 bytes of header plus 15 of body, so 63 of the 75 bytes are taken and the
        // start of the next reply stays.
        QTest::newRow("trailing bytes stay") << ok + "RTSP/1.0 200" << HttpReply::Complete << QByteArray("200")
                                             << QByteArray("{\"command\":768}") << ok.size();
        // Without a length the body is empty and the reply ends at the blank line: 17 bytes of
        // status line plus 2. The JSON is not taken.
        QTest::newRow("no content-length") << QByteArray("RTSP/1.0 200 OK\r\n\r\n{\"x\":1}") << HttpReply::Complete
                                           << QByteArray("200") << QByteArray() << 19;
        QTest::newRow("bare line feeds") << QByteArray("RTSP/1.0 200 OK\nContent-Length: 2\n\nab")
                                         << HttpReply::Complete << QByteArray("200") << QByteArray("ab") << -1;
        QTest::newRow("empty lines before status") << QByteArray("\r\n\r\nRTSP/1.0 200 OK\r\n\r\n")
                                                   << HttpReply::Complete << QByteArray("200") << QByteArray() << -1;
        QTest::newRow("header name any case") << QByteArray("RTSP/1.0 200 OK\r\ncontent-LENGTH:  3 \r\n\r\nabc")
                                              << HttpReply::Complete << QByteArray("200") << QByteArray("abc") << -1;
        QTest::newRow("line without colon ignored")
            << QByteArray("RTSP/1.0 200 OK\r\nnonsense\r\nContent-Length: 1\r\n\r\nz") << HttpReply::Complete
            << QByteArray("200") << QByteArray("z") << -1;
        // The status line must have three words, so parsing stops right after its line end, at 22
        // + 2 bytes.
        QTest::newRow("four words") << QByteArray("RTSP/1.0 404 Not Found\r\nContent-Length: 2\r\n\r\nab")
                                    << HttpReply::Aborted << QByteArray() << QByteArray() << 24;
        QTest::newRow("one word") << QByteArray("garbage\r\n") << HttpReply::Aborted << QByteArray() << QByteArray()
                                  << -1;
        // The length is judged at the blank line, after 17 + 23 + 2 bytes, so no body byte is
        // taken. The status code stays readable after this abort.
        QTest::newRow("body too large") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 16001\r\n\r\nab")
                                        << HttpReply::Aborted << QByteArray("200") << QByteArray() << 42;
        QTest::newRow("body at the limit") << "RTSP/1.0 200 OK\r\nContent-Length: 16000\r\n\r\n" + QByteArray(16000, 'b')
                                           << HttpReply::Complete << QByteArray("200") << QByteArray(16000, 'b') << -1;
        QTest::newRow("negative length") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n")
                                         << HttpReply::Aborted << QByteArray("200") << QByteArray() << -1;
        // The whole value must be a number: it is not read as 1 or as 1000.
        QTest::newRow("length not a number") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 1e3\r\n\r\n")
                                             << HttpReply::Aborted << QByteArray("200") << QByteArray() << -1;
        // Twenty digits do not fit in a signed 64-bit integer, and the overflow must abort rather
        // than wrap to a small length.
        QTest::newRow("huge length") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n")
                                     << HttpReply::Aborted << QByteArray("200") << QByteArray() << -1;
        // The limit counts from the first byte, status line included, and the abort comes on the
        // first byte beyond it.
        QTest::newRow("header too large") << "RTSP/1.0 200 OK\r\nX: " + QByteArray(16000, 'h') + "\r\n\r\n"
                                          << HttpReply::Aborted << QByteArray("200") << QByteArray()
                                          << HttpReply::kDefaultMaxSize + 1;
        QTest::newRow("endless line") << QByteArray(20000, 'a') << HttpReply::Aborted << QByteArray() << QByteArray()
                                      << HttpReply::kDefaultMaxSize + 1;
        // A partial body can already be read while the rest is awaited.
        QTest::newRow("incomplete body") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nab")
                                         << HttpReply::WaitForBody << QByteArray("200") << QByteArray("ab") << -1;
        QTest::newRow("incomplete header") << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\n") << HttpReply::WaitForHeader
                                           << QByteArray("200") << QByteArray() << -1;
    }

    void parse()
    {
        QFETCH(QByteArray, input);
        QFETCH(HttpReply::State, state);
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, body);
        QFETCH(int, consumed);
        const qint64 expectUsed = consumed < 0 ? input.size() : consumed;

        // Any cut into pieces gives the same result as one piece.
        for (int piece : {1, 2, 7, 4096, int(input.size())}) {
            HttpReply reply;
            // Sums what each call took. Calls after the end add 0, so the total does not depend on
            // the piece size.
            qint64 used = 0;
            for (int pos = 0; pos < input.size(); pos += piece)
                used += reply.feed(input.mid(pos, piece));
            QCOMPARE(reply.state(), state);
            QCOMPARE(used, expectUsed);
            QCOMPARE(reply.body(), body);
            if (state != HttpReply::Aborted || !code.isEmpty())
                QCOMPARE(reply.statusCode(), code);
        }
    }

    // readFrom() must not read ahead: each reply is 41 bytes, and any extra byte taken by the
    // first would be lost to the second.
    void readFromLeavesTheNextReply()
    {
        const QByteArray first = "RTSP/1.0 200 OK\r\nContent-Length: 3\r\n\r\none";
        const QByteArray second = "RTSP/1.0 200 OK\r\nContent-Length: 3\r\n\r\ntwo";
        QByteArray all = first + second;
        QBuffer device(&all);
        QVERIFY(device.open(QIODevice::ReadOnly));
        HttpReply a;
        QCOMPARE(a.readFrom(&device), qint64(first.size()));
        QCOMPARE(a.state(), HttpReply::Complete);
        QCOMPARE(a.body(), QByteArray("one"));
        HttpReply b;
        b.readFrom(&device);
        QCOMPARE(b.state(), HttpReply::Complete);
        QCOMPARE(b.body(), QByteArray("two"));
        QCOMPARE(device.bytesAvailable(), qint64(0));
    }

    void headersAndWords()
    {
        HttpReply reply;
        reply.feed(QByteArray("RTSP/1.0 200 OK\r\nCSeq: 4\r\nSession: abc:def\r\ncseq: 5\r\n\r\n"));
        QCOMPARE(reply.state(), HttpReply::Complete);
        QCOMPARE(reply.version(), QByteArray("RTSP/1.0"));
        QCOMPARE(reply.reason(), QByteArray("OK"));
        // Of two headers with the same name the first wins, though both are kept, hence three
        // entries below.
        QCOMPARE(reply.header("CSEQ"), QByteArray("4"));
        // Only the first colon separates name from value.
        QCOMPARE(reply.header("session"), QByteArray("abc:def"));
        QCOMPARE(reply.headers().size(), 3);
        // -1 means no length was given, which differs from a length of 0.
        QCOMPARE(reply.contentLength(), qint64(-1));
        // Done: nothing more is taken until reset.
        QCOMPARE(reply.feed(QByteArray("x")), qint64(0));
        reply.reset();
        QCOMPARE(reply.state(), HttpReply::WaitForStatusLine);
        QVERIFY(reply.headers().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHttpReply)
#include "tst_httpreply.moc"
