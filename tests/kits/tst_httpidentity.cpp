// Replies taken as sent and bounded: which codings a header may name, and a
// guarded reply against a real HTTP server in every framing, at its bound and
// one byte past it.
#include "kits/httpidentity.h"

#include "tests/support/fake_httpserver.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using httpidentity::Refusal;
Q_DECLARE_METATYPE(Refusal)

class TestHttpIdentity : public QObject {
    Q_OBJECT
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::HttpSide *web = nullptr;

private slots:
    void initTestCase()
    {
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
        QTest::newRow("empty item then gzip") << QByteArray(", gzip") << QByteArray() << false;
        QTest::newRow("identity with a parameter") << QByteArray("identity;q=1") << QByteArray() << false;
        QTest::newRow("gzip as a transfer coding") << QByteArray() << QByteArray("gzip, chunked") << false;
        QTest::newRow("deflate as a transfer coding") << QByteArray() << QByteArray("deflate") << false;
    }
    void headerValues()
    {
        QFETCH(QByteArray, contentEncoding);
        QFETCH(QByteArray, transferEncoding);
        QFETCH(bool, plain);
        QCOMPARE(httpidentity::isIdentity(contentEncoding) && httpidentity::isPlainTransfer(transferEncoding),
                 plain);
    }

    // kMax bytes in every framing are kept whole; one more is refused, as is a
    // coded body of any size.
    void guardedReply_data()
    {
        QTest::addColumn<QByteArray>("framing");
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("coding");
        QTest::addColumn<Refusal>("refusal");
        for (const char *framing : {"length", "close", "chunked", "chunked in pieces"}) {
            QTest::addRow("%s, at the bound", framing) << QByteArray(framing) << kMax << QByteArray() << Refusal::None;
            QTest::addRow("%s, one byte past", framing)
                << QByteArray(framing) << kMax + 1 << QByteArray() << Refusal::TooLarge;
            QTest::addRow("%s, gzip", framing) << QByteArray(framing) << 0 << QByteArray("gzip") << Refusal::Encoded;
        }
        QTest::newRow("length lies large") << QByteArray("lie large") << 10 << QByteArray() << Refusal::TooLarge;
        QTest::newRow("identity named") << QByteArray("length") << 100 << QByteArray("identity") << Refusal::None;
        QTest::newRow("deflate, empty body") << QByteArray("length") << -1 << QByteArray("deflate")
                                             << Refusal::Encoded;
    }
    void guardedReply()
    {
        QFETCH(QByteArray, framing);
        QFETCH(int, size);
        QFETCH(QByteArray, coding);
        QFETCH(Refusal, refusal);
        QByteArray sent;
        for (int i = 0; i < size; ++i)
            sent += fake::HttpSide::patternByte(i);
        if (coding == "gzip")
            sent = fake::HttpSide::gzipOfZeros(64LL << 20);
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of(sent);
        r.contentEncoding = coding;
        r.contentLength = framing != "close";
        r.chunked = framing.startsWith("chunked");
        if (framing == "chunked in pieces") {
            r.pieceBytes = 1000;
            r.pieceDelayMs = 1;
        }
        if (framing == "lie large")
            r.announcedLength = qint64(kMax) * 1000;
        web->requests.clear();
        web->setResource(QStringLiteral("/r"), r);

        QNetworkAccessManager manager;
        QNetworkRequest request(web->url(QStringLiteral("/r")));
        httpidentity::askIdentity(request);
        QNetworkReply *reply = manager.get(request);
        httpidentity::guard(reply, kMax);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));

        QCOMPARE(fake::HttpSide::header(web->requests.all().value(0).bytes, "Accept-Encoding"),
                 QByteArray("identity"));
        QCOMPARE(httpidentity::refusal(reply), refusal);
        if (refusal == Refusal::None) {
            QCOMPARE(reply->error(), QNetworkReply::NoError);
            QCOMPARE(httpidentity::body(reply), sent);
        } else {
            // An empty body may be over before its header is looked at.
            if (size >= 0)
                QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
            QVERIFY(httpidentity::body(reply).isEmpty());
        }
        QCOMPARE(httpidentity::isEncoded(reply), refusal == Refusal::Encoded);
        delete reply;
    }

    // Why every request asks for identity: asked nothing, Qt inflates a
    // coded body itself, out of the guard's sight. (It also shows the
    // fixture's gzip is real, its last piece shorter than the others.)
    void qtInflatesWhenNotAskedForIdentity()
    {
        const qint64 size = (4LL << 20) + 123;
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of(fake::HttpSide::gzipOfZeros(size));
        r.contentEncoding = "gzip";
        web->setResource(QStringLiteral("/inflated"), r);
        QNetworkAccessManager manager;
        QNetworkReply *reply = manager.get(QNetworkRequest(web->url(QStringLiteral("/inflated"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(20000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(reply->readAll(), QByteArray(int(size), '\0'));
        delete reply;
    }

private:
    static constexpr int kMax = 100 * 1000;
};

#include "tst_httpidentity.moc"
QTEST_GUILESS_MAIN(TestHttpIdentity)
