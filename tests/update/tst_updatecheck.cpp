// The update check end to end against a real HTTP server on loopback: what
// the check sends, one answer per check for every kind of reply, replies that
// are oversized in any framing or coded (a gzip bomb among them) dropped
// without the process growing, endpoints that are refused, an untrusted
// certificate, the offer, the download, the digest check and the hand-over
// to the desktop.
#include "kits/logger.h"
#include "platform/fake/fake_netadapters.h"
#include "platform/paths.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordcount.h"
#include "tests/support/residentsize.h"
#include "update/DownloadManager.h"
#include "update/UpdateManager.h"
#include "update/UpdateMessageDialog.h"
#include "update/UpdateProgressDialog.h"
#include "update/VersionUpdate.h"
#include "update/skipversion.h"
#include "update/updateinstall.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkProxy>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Shared by the request and the log test, which searches the log for exactly the text that the
// form carried.
const char *const kAppKey = "Ab11Vt28Ys56Bs24Gd98Bk59Ce49Hk33";

// Records what is handed to the desktop instead of opening it.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    // Emptied before each test, so a size of 1 means that the running test handed over exactly one
    // file.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Builds a manifest that offers an update. The version brings its own JSON quotes: the default
// gives the string "442", while passing 442 without inner quotes gives a number. The digest goes
// in as it is, so an empty one yields an empty md5Code.
QByteArray offer(const QUrl &package, const QByteArray &md5, const QByteArray &version = "\"442\"")
{
    return "{\"code\":0,\"needUpdate\":true,\"versionCode\":" + version + ",\"packageUrl\":\""
           + package.toEncoded() + "\",\"md5Code\":\"" + md5
           + "\",\"updateInfo\":\"Faster%20casting\",\"force_update\":false}";
}

} // namespace

// Each test sets what the fake server answers under /app_update.php, starts a check on a fresh
// UpdateManager and counts the answering signals through Outcome. Tests that go further press a
// button in the offer window and follow the download to its end. Opening a file and quitting are
// diverted into recorder and quits, so the test process survives both and can inspect them. The
// server and these two hooks are set up once and shared, while init clears what they recorded and
// the stored skip version before every test.
class TestUpdateCheck : public QObject {
    Q_OBJECT
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::HttpSide *web = nullptr;
    OpenRecorder recorder;
    // Exit codes passed to the quit handler that initTestCase installs. An empty list means that
    // nobody asked the program to quit.
    QList<int> quits;
    // 16 bytes repeated 700 times make 11200 bytes, far more than the 100 bytes of free space that
    // one of the failure rows pretends to have.
    const QByteArray package = QByteArray("installer bytes ").repeated(700);

    QString endpoint() const { return web->url(QStringLiteral("/app_update.php")).toString(); }
    QByteArray packageMd5() const { return QCryptographicHash::hash(package, QCryptographicHash::Md5).toHex(); }

    // Counts the four ways a check can answer. It has to be built before the check starts, because
    // a refused endpoint is answered inside the checkUpdate call itself. A total of 1 after some
    // further waiting shows that one answer came and no second one of any of these kinds.
    struct Outcome {
        explicit Outcome(UpdateManager *m)
            : newest(m, &UpdateManager::EventAlreadyNewestVersion),
              error(m, &UpdateManager::sinnalNetworkError),
              offered(m, &UpdateManager::signalNewVersion),
              notConfigured(m, &UpdateManager::signalNotConfigured)
        {
        }
        int total() const { return newest.count() + error.count() + offered.count() + notConfigured.count(); }
        QSignalSpy newest, error, offered, notConfigured;
    };

    // Only a null url stands for the fake server's own address. An empty one that is not null is
    // passed on unchanged, so that a test can run a check with an empty endpoint.
    void check(UpdateManager &m, const QString &url = QString())
    {
        m.checkUpdate(QString::fromLatin1(kAppKey), QStringLiteral("Vimbly"), url.isNull() ? endpoint() : url,
                      QStringLiteral("441"), QStringLiteral("7.6.0807"));
    }
    // Keeps only the checks themselves; the HEAD and GET requests of a package download are
    // recorded in the same list and must not be counted.
    QList<fake::Record> posts() const
    {
        QList<fake::Record> out;
        for (const fake::Record &r : web->requests.all())
            if (r.what.startsWith(QLatin1String("POST ")))
                out << r;
        return out;
    }
    QString progressText(UpdateManager &m) const
    {
        return m.progressDialog()->findChild<QLabel *>(QStringLiteral("progressLable"))->text();
    }

private slots:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        // Takes over file addresses for the whole process, so a downloaded package is recorded and
        // not opened on the machine running the tests.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
        setUpdateQuitHandler([this](int code) { quits << code; });
        rx = std::make_unique<fake::FakeReceiver>();
        web = rx->make<fake::HttpSide>();
    }
    // The handler refers to recorder, a member of this object, so it has to be unregistered before
    // the object goes away.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void init()
    {
        web->requests.clear();
        recorder.opened.clear();
        quits.clear();
        // The skipped version is stored on disk and would outlive the test that wrote it. A 442
        // left behind would turn the offers of later tests into "newest" answers.
        QFile::remove(skipVersionIniPath());
    }

    void checkSendsFormWithoutLoggingTheKey_data()
    {
        QTest::addColumn<bool>("haveAdapter");
        QTest::addColumn<QByteArray>("macField");
        // The adapter below has its address in lower case, 0a1b2c3d4e5f, and the form is expected
        // to carry it in upper case.
        QTest::newRow("wi-fi adapter") << true << QByteArray("0A1B2C3D4E5F");
        // Without an adapter a fixed text takes the place of the address, with its space sent as
        // %20 and not as a plus sign.
        QTest::newRow("no adapter") << false << QByteArray("UNKNOWN%20MAC");
    }
    void checkSendsFormWithoutLoggingTheKey()
    {
        QFETCH(bool, haveAdapter);
        QFETCH(QByteArray, macField);
        QList<platform::NetAdapter> table;
        if (haveAdapter)
            table << platform::fake::adapter(QStringLiteral("wlan0"), QStringLiteral("wireless"),
                                             platform::AdapterType::WiFi, QStringLiteral("192.0.2.1"),
                                             QStringLiteral("192.0.2.254"), QStringLiteral("0a1b2c3d4e5f"),
                                             QStringLiteral("0a1b2c3d4e5f"));
        // Replaces the machine's real adapters while it lives, so it has to be in place before the
        // check puts the address into the form.
        platform::fake::ScopedNetAdapters adapters(table);
        QTemporaryDir logDir;
        nvlog::Logger::instance().setLogFile(logDir.filePath(QStringLiteral("log.txt")));

        web->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json("{\"code\":0,\"needUpdate\":false}"));
        UpdateManager m;
        Outcome out(&m);
        check(m);
        QVERIFY(out.newest.wait(hang::kBoundMs));
        // The first answer has arrived; this leaves time for a wrong second one to show up in the
        // total.
        QTest::qWait(100);
        QCOMPARE(out.total(), 1);

        const QList<fake::Record> p = posts();
        QCOMPARE(p.size(), 1);
        QCOMPARE(p.at(0).what, QStringLiteral("POST /app_update.php"));
        QCOMPARE(fake::HttpSide::header(p.at(0).bytes, "Content-Type"),
                 QByteArray("application/x-www-form-urlencoded"));
        // Compares the whole body, so the order of the fields and their encoding are fixed along
        // with their values.
        QCOMPARE(fake::HttpSide::body(p.at(0).bytes),
                 "app_key=" + QByteArray(kAppKey) + "&version_code=441&mac_address=" + macField);

        // The logger has to let go of the file before it is read back and before logDir deletes
        // its directory at the end of the test.
        nvlog::Logger::instance().closeLogFile();
        QFile log(logDir.filePath(QStringLiteral("log.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray logged = log.readAll();
        // Shows that the check did write to this log. Without it an empty log would pass the next
        // line and prove nothing about the key.
        QVERIFY(logged.contains("APP_UPDATE_URL:"));
        QVERIFY(!logged.contains(kAppKey));
    }

    void oneAnswerPerReply_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("skipped"); // 0: none stored
        QTest::addColumn<QString>("answer");

        const QByteArray md5 = "0123456789abcdef0123456789abcdef";
        const QUrl pkg(QStringLiteral("http://127.0.0.2:1/pkg.exe"));
        QTest::newRow("offer") << offer(pkg, md5) << 200 << 0 << "offered";
        QTest::newRow("offer skipped") << offer(pkg, md5) << 200 << 442 << "newest";
        // Skipping applies to one exact version: with 441 stored, the offered 442 is still shown,
        // while the row above stores 442 and gets "newest".
        QTest::newRow("other version skipped") << offer(pkg, md5) << 200 << 441 << "offered";
        QTest::newRow("version as a number") << offer(pkg, md5, "442") << 200 << 0 << "offered";
        QTest::newRow("version unreadable") << offer(pkg, md5, "\"new\"") << 200 << 0 << "error";
        QTest::newRow("package over plain http to the network")
            << offer(QUrl(QStringLiteral("http://192.0.2.9/pkg.exe")), md5) << 200 << 0 << "error";
        QTest::newRow("package as a file") << offer(QUrl(QStringLiteral("file:///tmp/pkg.exe")), md5) << 200 << 0
                                           << "error";
        QTest::newRow("newest") << QByteArray("{\"code\":0,\"needUpdate\":false}") << 200 << 0 << "newest";
        // A missing code does not make the reply an error, and in the next row a missing
        // needUpdate counts as no update.
        QTest::newRow("no code") << QByteArray("{\"needUpdate\":false}") << 200 << 0 << "newest";
        QTest::newRow("no needUpdate") << QByteArray("{\"code\":0}") << 200 << 0 << "newest";
        // The non-zero code decides, even though needUpdate is true.
        QTest::newRow("refused") << QByteArray("{\"code\":2,\"needUpdate\":true}") << 200 << 0 << "error";
        QTest::newRow("array") << QByteArray("[]") << 200 << 0 << "error";
        QTest::newRow("empty body") << QByteArray() << 200 << 0 << "error";
        QTest::newRow("not json") << QByteArray("<html>busy</html>") << 200 << 0 << "error";
        // The body is the one from the "newest" row, so the status 500 alone makes the difference.
        QTest::newRow("server error") << QByteArray("{\"code\":0,\"needUpdate\":false}") << 500 << 0 << "error";
    }
    void oneAnswerPerReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(int, skipped);
        QFETCH(QString, answer);
        // init has already removed the stored version, so leaving it alone for 0 means that
        // nothing is skipped.
        if (skipped)
            setSkipVersionNumber(skipped);
        fake::HttpSide::Resource r = fake::HttpSide::Resource::json(body);
        r.status = status;
        web->setResource(QStringLiteral("/app_update.php"), r);

        QWidget owner;
        owner.show();
        UpdateManager m(&owner);
        Outcome out(&m);
        check(m);
        // Waits for any answer and not for the expected one, so a wrong kind of answer fails at
        // once in the comparisons below and does not run into the time limit.
        QTRY_VERIFY_WITH_TIMEOUT(out.total() > 0, hang::kBoundMs);
        QTest::qWait(200);
        QCOMPARE(out.total(), 1);
        QCOMPARE(out.newest.count(), answer == QLatin1String("newest") ? 1 : 0);
        QCOMPARE(out.error.count(), answer == QLatin1String("error") ? 1 : 0);
        QCOMPARE(out.offered.count(), answer == QLatin1String("offered") ? 1 : 0);
        // An offer fills and shows its window and hides the owner; nothing else does.
        QCOMPARE(m.messageDialog()->isVisible(), answer == QLatin1String("offered"));
        QCOMPARE(owner.isVisible(), answer != QLatin1String("offered"));
    }

    void refusedEndpointsSendNothing_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString(QLatin1String(""));
        QTest::newRow("blank") << QStringLiteral("  ");
        QTest::newRow("plain http to the network") << QStringLiteral("http://192.0.2.2/app_update.php");
        // The host is a loopback address, so here it is the scheme that gets the endpoint refused.
        QTest::newRow("other scheme") << QStringLiteral("ftp://127.0.0.2/app_update.php");
    }
    void refusedEndpointsSendNothing()
    {
        QFETCH(QString, url);
        web->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json("{\"code\":0,\"needUpdate\":false}"));
        // One manager runs both checks, which is why the total goes from 1 to 2 and why the
        // refused check must not leave it unable to run the next.
        UpdateManager m;
        Outcome out(&m);
        check(m, url);
        // Answered at once, before any event could carry a request: not a
        // network failure, the check cannot run at all.
        QCOMPARE(out.notConfigured.count(), 1);
        QCOMPARE(out.total(), 1);
        // A check that can run comes after it: by its answer, the refused one
        // has sent nothing and said nothing more.
        check(m);
        QTRY_COMPARE_WITH_TIMEOUT(out.newest.count(), 1, 10000);
        QCOMPARE(out.total(), 2);
        // Both checks have been answered, yet the server saw a single POST, the one from the
        // second check.
        QCOMPARE(posts().size(), 1);
    }

    void untrustedCertificateFails()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS library");
        QSslCertificate cert;
        QSslKey key;
        QVERIFY(fake::makeSelfSignedCertificate(QStringLiteral("127.0.0.2"), &cert, &key));
        // A second server, so that web keeps its own scheme for the other tests.
        auto *tls = rx->make<fake::HttpSide>();
        tls->setTls(cert, key);
        tls->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json("{\"code\":0,\"needUpdate\":false}"));
        // Makes sure the check really goes over TLS; otherwise its failure would say nothing about
        // the certificate.
        QCOMPARE(tls->url(QStringLiteral("/")).scheme(), QStringLiteral("https"));

        UpdateManager m;
        Outcome out(&m);
        check(m, tls->url(QStringLiteral("/app_update.php")).toString());
        QVERIFY(out.error.wait(hang::kBoundMs));
        QTest::qWait(100);
        QCOMPARE(out.total(), 1);
        // The connection failed before the request went out, so the form with the application key
        // never reached this server.
        QCOMPARE(tls->requests.count(), 0);
    }

    void timeoutReportsOneError()
    {
        fake::HttpSide::Resource r;
        // The server takes the request and never answers, which leaves the manager's own time
        // limit as the only way out.
        r.silent = true;
        web->setResource(QStringLiteral("/app_update.php"), r);
        UpdateManager m;
        Outcome out(&m);
        check(m);
        // Waits 3 seconds longer than the manager's limit, so that the limit itself has room to
        // fire on a slow machine.
        QVERIFY(out.error.wait(UpdateManager::kCheckTimeoutMs + 3000));
        // Ending the stalled request could bring a second error after the first, so it gets half a
        // second to appear.
        QTest::qWait(500);
        QCOMPARE(out.error.count(), 1);
        QCOMPARE(out.total(), 1);
    }

    // However the reply is framed, no more than the cap is read before it is
    // dropped, and the process does not grow meanwhile.
    void oversizedReplyIsDroppedAtTheCap_data()
    {
        QTest::addColumn<QByteArray>("framing");
        QTest::newRow("endless, close-delimited") << QByteArray("close");
        QTest::newRow("endless, chunked") << QByteArray("chunked");
        QTest::newRow("endless, one chunk that never ends") << QByteArray("one chunk");
        QTest::newRow("endless, Content-Length lies small") << QByteArray("lie small");
        QTest::newRow("endless, Content-Length lies large") << QByteArray("lie large");
        QTest::newRow("2 MiB with its length") << QByteArray("length");
    }
    void oversizedReplyIsDroppedAtTheCap()
    {
        QFETCH(QByteArray, framing);
        fake::HttpSide::Resource r;
        // Only the "length" row has an end: 2 << 20 is 2097152 bytes, twice the cap of 1048576.
        // The other rows send without end and have -1 as their size.
        r.endless = framing != "length";
        r.size = framing == "length" ? 2 << 20 : -1;
        r.chunked = framing == "chunked" || framing == "one chunk";
        // Announces a chunk of 70368744177664 bytes, so the cap has to work inside a chunk and
        // cannot wait for one to be complete.
        if (framing == "one chunk")
            r.chunkSize = 1LL << 46;
        if (framing == "lie small")
            r.announcedLength = 1000;
        // Announces 64 GiB. The reply has to be given up without that much being received or set
        // aside for it.
        if (framing == "lie large")
            r.announcedLength = 64LL << 30;
        r.contentType = "application/json";
        web->setResource(QStringLiteral("/app_update.php"), r);
        LogCapture log;
        // init does not clear the events, so the earlier ones are counted here and only
        // disconnects that come after them are accepted below.
        const int before = web->events.count();
        UpdateManager m;
        Outcome out(&m);
        // Reset directly before the check, so that the peak read at the end belongs to this check
        // and not to an earlier test.
        residentsize::resetPeak();
        const qint64 base = residentsize::now();
        check(m);
        QVERIFY(out.error.wait(UpdateManager::kCheckTimeoutMs + 5000));
        if (framing == "lie small") {
            // The body ends where its length says: 1000 bytes that are no manifest.
            QVERIFY2(log.text().contains(QStringLiteral("version check failed")), qPrintable(log.text()));
        } else {
            QVERIFY2(log.text().contains(QStringLiteral("update reply above 1048576 bytes")),
                     qPrintable(log.text()));
        }
        // A timeout would have ended in an error as well; the log tells that the reply was dropped
        // for what it was and not for taking too long.
        QVERIFY(!log.text().contains(QStringLiteral("check timeout")));
        // The server sees the request go; nothing else is reported. The wait
        // keeps this thread's events flowing, as the program's own loop does.
        QTRY_VERIFY_WITH_TIMEOUT(fake::countOf(web->events, QStringLiteral("disconnect"), before) > 0, 30000);
        QCoreApplication::processEvents();
        QCOMPARE(out.total(), 1);
        // The bound is 64 MiB, 64 times the cap, which leaves room for ordinary allocations around
        // the check.
        QVERIFY2(residentsize::peak() - base < 64LL * 1024 * 1024,
                 qPrintable(QStringLiteral("grew by %1 bytes").arg(residentsize::peak() - base)));
    }

    // A gigabyte of zeros in a megabyte of gzip: refused at its header,
    // never inflated.
    void gzipBombFailsAtItsHeader()
    {
        // 1 << 30 is 1073741824 zero bytes before compression.
        fake::HttpSide::Resource r = fake::HttpSide::Resource::json(fake::HttpSide::gzipOfZeros(1LL << 30));
        r.contentEncoding = "gzip";
        // The compressed body has to stay below 1 MiB, because a larger one could be dropped by
        // the size cap and the test would no longer show that the coding is what gets it refused.
        QVERIFY2(r.body.size() < 1024 * 1024, qPrintable(QString::number(r.body.size())));
        web->setResource(QStringLiteral("/app_update.php"), r);
        LogCapture log;
        UpdateManager m;
        Outcome out(&m);
        residentsize::resetPeak();
        const qint64 base = residentsize::now();
        check(m);
        QVERIFY(out.error.wait(UpdateManager::kCheckTimeoutMs + 5000));
        QTest::qWait(200);
        QCOMPARE(out.total(), 1);
        QVERIFY2(residentsize::peak() - base < 64LL * 1024 * 1024,
                 qPrintable(QStringLiteral("grew by %1 bytes").arg(residentsize::peak() - base)));
        // The check asks for an uncoded reply and this server sends gzip all the same, so asking
        // is not enough and the answer has to be looked at too. value(0) gives an empty record
        // when there is no request, which fails the comparison without reading past the list.
        QCOMPARE(fake::HttpSide::header(posts().value(0).bytes, "Accept-Encoding"), QByteArray("identity"));
        QVERIFY2(log.text().contains(QStringLiteral("update reply coded (Content-Encoding: gzip)")),
                 qPrintable(log.text()));
        QVERIFY(!log.text().contains(QStringLiteral("check timeout")));
    }

    // A manifest that comes coded is not the manifest, in whatever form the
    // coding is named; identity named outright is plain.
    void codedManifestFails_data()
    {
        QTest::addColumn<QByteArray>("contentEncoding");
        QTest::addColumn<QByteArray>("transferEncoding");
        QTest::newRow("gzip") << QByteArray("gzip") << QByteArray();
        QTest::newRow("GZIP") << QByteArray("GZIP") << QByteArray();
        QTest::newRow("x-gzip") << QByteArray("x-gzip") << QByteArray();
        QTest::newRow("deflate") << QByteArray("deflate") << QByteArray();
        QTest::newRow("br") << QByteArray("br") << QByteArray();
        QTest::newRow("gzip, identity") << QByteArray("gzip, identity") << QByteArray();
        QTest::newRow("identity,gzip") << QByteArray("identity,gzip") << QByteArray();
        // Here Content-Encoding stays empty and the coding is named in Transfer-Encoding instead,
        // which has to be refused just the same.
        QTest::newRow("gzip as a transfer coding") << QByteArray() << QByteArray("gzip");
        QTest::newRow("identity") << QByteArray("identity") << QByteArray();
    }
    void codedManifestFails()
    {
        QFETCH(QByteArray, contentEncoding);
        QFETCH(QByteArray, transferEncoding);
        const QByteArray manifest = "{\"code\":0,\"needUpdate\":false}";
        // Only "identity" on its own counts as plain. "gzip, identity" and "identity,gzip" still
        // contain a coding, and the transfer coding row has an empty value here, so these are
        // expected to fail.
        const bool plain = contentEncoding == "identity";
        // Every coded row sends gzip bytes, those named "br" and "deflate" included. What is
        // tested is the name in the header, not whether the body could be decoded.
        fake::HttpSide::Resource r = fake::HttpSide::Resource::json(plain ? manifest : fake::HttpSide::gzip(manifest));
        r.contentEncoding = contentEncoding;
        if (!transferEncoding.isEmpty()) {
            r.chunked = true;
            r.headers << qMakePair(QByteArray("Transfer-Encoding"), transferEncoding);
        }
        web->setResource(QStringLiteral("/app_update.php"), r);
        LogCapture log;
        UpdateManager m;
        Outcome out(&m);
        check(m);
        QTRY_VERIFY_WITH_TIMEOUT(out.total() > 0, hang::kBoundMs);
        QTest::qWait(200);
        QCOMPARE(out.total(), 1);
        QCOMPARE(fake::HttpSide::header(posts().value(0).bytes, "Accept-Encoding"), QByteArray("identity"));
        if (plain) {
            QCOMPARE(out.newest.count(), 1);
        } else {
            QCOMPARE(out.error.count(), 1);
            // Looks only for the common start of the message, since the coding it names differs
            // from row to row.
            QVERIFY2(log.text().contains(QStringLiteral("update reply coded")), qPrintable(log.text()));
        }
    }

    void newerCheckReplacesPendingOne()
    {
        fake::HttpSide::Resource slow = fake::HttpSide::Resource::json("{\"code\":0,\"needUpdate\":false}");
        slow.silent = true;
        // The queued silent reply is meant for the first request; the one set below answers the
        // second.
        web->queueResource(QStringLiteral("/app_update.php"), slow);
        web->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json("{\"code\":0,\"needUpdate\":false}"));
        UpdateManager m;
        Outcome out(&m);
        check(m);
        // The first request has to be at the server before the second check starts; otherwise
        // there would be no pending check to replace.
        QTRY_COMPARE_WITH_TIMEOUT(posts().size(), 1, hang::kBoundMs);
        check(m);
        QVERIFY(out.newest.wait(hang::kBoundMs));
        QTest::qWait(300);
        // Two requests went out but only one answer came, so the replaced check ended without
        // reporting an error of its own.
        QCOMPARE(out.total(), 1);
        QCOMPARE(posts().size(), 2);
    }

    void upgradeChecksDigestAndHandsOverToDesktop()
    {
        web->setResource(QStringLiteral("/pkg.exe"), fake::HttpSide::Resource::of(package));
        // The digest is offered in upper case while packageMd5 gives lower case, so the comparison
        // has to ignore case for this test to pass.
        web->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json(offer(web->url(QStringLiteral("/pkg.exe")),
                                                              packageMd5().toUpper())));
        QWidget owner;
        owner.show();
        UpdateManager m(&owner);
        Outcome out(&m);
        // Counts how often the finished file goes into its digest check, which has to be once
        // before it is handed over.
        QSignalSpy checking(m.versionUpdate(), &VersionUpdate::EventCheckingFile);
        check(m);
        QVERIFY(out.offered.wait(hang::kBoundMs));
        QVERIFY(m.messageDialog()->isVisible());
        QVERIFY(!owner.isVisible());

        // Accepting closes the offer and shows the progress window in the same call, so both are
        // checked without waiting.
        QTest::mouseClick(m.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
        QVERIFY(!m.messageDialog()->isVisible());
        QVERIFY(m.progressDialog()->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(recorder.opened.size(), 1, 10000);
        QCOMPARE(checking.count(), 1);
        const QString path = recorder.opened.at(0).toLocalFile();
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(platform::downloadDir()).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), package);
        // The package is handed over as plain data: its owner cannot execute it and other users
        // cannot read it.
        QVERIFY(!(QFileInfo(path).permissions() & (QFileDevice::ExeOwner | QFileDevice::ReadOther)));
        // After the hand-over the program asks to quit exactly once, with code 0.
        QCOMPARE(quits, QList<int>{0});
        // The download directory is shared between tests, so the package is not left there.
        f.remove();
    }

    // The package comes through the same download: a probe answered with
    // header lines without end fails at its bound and closes its connection
    // at once, and the package still comes whole, is checked and handed over.
    void packageWhoseProbeHeaderNeverEnds()
    {
        fake::HttpSide::Resource endless = fake::HttpSide::Resource::of(package);
        endless.endlessHead = fake::HttpSide::EndlessHead::Lines;
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of(package);
        // Only the HEAD request gets the endless header; the GET is answered by r itself, with the
        // ordinary package.
        r.headAs = std::make_shared<const fake::HttpSide::Resource>(endless);
        web->setResource(QStringLiteral("/endless.exe"), r);
        web->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json(offer(web->url(QStringLiteral("/endless.exe")), packageMd5())));
        QWidget owner;
        UpdateManager m(&owner);
        Outcome out(&m);
        check(m);
        QVERIFY(out.offered.wait(hang::kBoundMs));
        QTest::mouseClick(m.messageDialog()->findChild<QPushButton *>(QStringLiteral("BtnOk")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.opened.size(), 1, 10000);
        QFile f(recorder.opened.at(0).toLocalFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), package);
        f.remove();

        // The helper returns a description of what it found, and an empty text means that the
        // probe's connection was closed in time.
        const QString leftOpen = web->probeLeftOpenAfterGet(QStringLiteral("/endless.exe"));
        QVERIFY2(leftOpen.isEmpty(), qPrintable(leftOpen));
    }

    void failedDownloadOrDigestOpensNothing_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("md5");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<qint64>("free"); // -1: the disk's own
        QTest::newRow("other digest") << "/pkg.exe" << QByteArray("0123456789abcdef0123456789abcdef")
                                      << "CheckingFileFailed" << qint64(-1);
        // An offer without a digest fails the check like a wrong one; it does not mean that there
        // is nothing to check.
        QTest::newRow("no digest") << "/pkg.exe" << QByteArray() << "CheckingFileFailed" << qint64(-1);
        // No resource is set under this path, so the download itself fails. The empty digest plays
        // no part, as the expected text shows that the digest check was not reached.
        QTest::newRow("package missing") << "/gone.exe" << QByteArray() << "DownloadError" << qint64(-1);
        QTest::newRow("no room on the disk") << "/pkg.exe" << QByteArray() << "DownloadNoSpace" << qint64(100);
    }
    void failedDownloadOrDigestOpensNothing()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, md5);
        QFETCH(QString, shown);
        QFETCH(qint64, free);
        if (free >= 0)
            DownloadManagerHTTP::setFreeSpaceProbe([free](const QString &) { return free; });
        // The probe is a process-wide setting, and a failing check returns early from the test.
        // The guard puts the default back on every way out, so later tests do not run with 100
        // bytes of free space.
        const auto restore = qScopeGuard([] { DownloadManagerHTTP::setFreeSpaceProbe(nullptr); });
        web->setResource(QStringLiteral("/pkg.exe"), fake::HttpSide::Resource::of(package));
        web->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json(offer(web->url(path), md5)));
        // Starts with no files from other tests, so whatever is found in the directory at the end
        // was left by this download.
        QDir(platform::downloadDir()).removeRecursively();
        QWidget owner;
        owner.show();
        UpdateManager m(&owner);
        Outcome out(&m);
        QSignalSpy failed(m.versionUpdate(), &VersionUpdate::EventCheckingFileFailed);
        QSignalSpy error(m.versionUpdate(), &VersionUpdate::EventDownloadError);
        check(m);
        QVERIFY(out.offered.wait(hang::kBoundMs));
        m.messageDialog()->on_BtnOk_clicked();
        // The rows fail at different stages, so either signal ends the wait; the text compared
        // below tells which failure it was.
        QTRY_VERIFY_WITH_TIMEOUT(failed.count() + error.count() > 0, 10000);
        // Gives a late hand-over or quit the time to show up before the lists are found empty.
        QTest::qWait(200);
        QCOMPARE(progressText(m), shown);
        QVERIFY(recorder.opened.isEmpty());
        QVERIFY(quits.isEmpty());
        // Nothing that failed its check is left for anyone to open.
        QCOMPARE(QDir(platform::downloadDir()).entryList(QDir::Files), QStringList());
        // Escape on the failure does not leave the program invisible.
        QTest::keyClick(m.progressDialog(), Qt::Key_Escape);
        QVERIFY(!m.progressDialog()->isVisible());
        QVERIFY(owner.isVisible());
        QVERIFY(quits.isEmpty());
    }

    void decliningTheOffer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("quitsProgram");
        QTest::newRow("cancel") << "cancel" << false;
        QTest::newRow("escape") << "escape" << false;
        // Cancel and Escape go back to the owner window, while closing the offer by its close box
        // ends the program.
        QTest::newRow("close box") << "close" << true;
    }
    void decliningTheOffer()
    {
        QFETCH(QString, how);
        QFETCH(bool, quitsProgram);
        web->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json(offer(web->url(QStringLiteral("/pkg.exe")), packageMd5())));
        QWidget owner;
        owner.show();
        UpdateManager m(&owner);
        Outcome out(&m);
        // Spies on the download manager itself, since a download must not even start once the
        // offer is declined.
        QSignalSpy download(m.versionUpdate()->downloadManager(), &DownloadManager::EventDownloadStart);
        check(m);
        QVERIFY(out.offered.wait(hang::kBoundMs));
        QVERIFY(!owner.isVisible());
        UpdateMessageDialog *d = m.messageDialog();
        if (how == QLatin1String("cancel"))
            QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("BtnCancel")), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->close();
        QVERIFY(!d->isVisible());
        // Checked without a wait, so the quit has to be asked for while the window is closing and
        // not later.
        QCOMPARE(quits, quitsProgram ? QList<int>{0} : QList<int>());
        if (!quitsProgram)
            QVERIFY(owner.isVisible());
        // A download started with a delay would show up within this time.
        QTest::qWait(200);
        QCOMPARE(download.count(), 0);
        // Declining is not skipping: 0 means that no version is stored, so the same offer will
        // come again at the next check.
        QCOMPARE(getSkipVersionNumber(), 0);
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
