// What every HTTP request of the program says of itself, as Qt's network
// manager says it: "User-Agent: Mozilla/5.0" and an Accept-Language made
// from the locale, here and in Qt's own request alike. CTest runs this under
// LANG=C and under another locale, with the Accept-Language expected there
// in NORTAVIA_EXPECTED_ACCEPT_LANGUAGE.
#include "app/CrashInfor.h"
#include "platform/paths.h"
#include "tests/support/fake_httpserver.h"
#include "update/DownloadManager.h"
#include "update/UpdateManager.h"

#include <QNetworkProxy>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Each test makes one part of the program send its requests to a fake HTTP server, then picks them
// out of the server's records and compares two headers with the expected values. initTestCase has
// to come first, since it starts the server and reads the expected language. The records are
// emptied before each test, so a request found there belongs to the test that is running.
class TestRequestHeaders : public QObject {
    Q_OBJECT
    std::unique_ptr<fake::FakeReceiver> rx;
    // Obtained from rx and not deleted here; it is null until initTestCase has run.
    fake::HttpSide *web = nullptr;
    QByteArray expected;

    // The request recorded as what ("POST /x"), waited for.
    QByteArray request(const QString &what)
    {
        // The outcome of the wait is not looked at. When nothing matches within 10 seconds the
        // lookup below still runs, and an empty result is left for saysWhatQtSays to report.
        web->requests.waitFor(
            [&](const QList<fake::Record> &all) {
                for (const fake::Record &r : all)
                    if (r.what == what)
                        return true;
                return false;
            },
            10000);
        return web->firstRequest(what).bytes;
    }
    void saysWhatQtSays(const QByteArray &request)
    {
        // A failed check returns from this helper only, not from the test that called it.
        // downloadProbeAndTransfer therefore still goes on to its second request, though the test
        // is already marked as failed.
        QVERIFY2(!request.isEmpty(), "no request");
        QCOMPARE(fake::HttpSide::header(request, "User-Agent"), QByteArray("Mozilla/5.0"));
        QCOMPARE(fake::HttpSide::header(request, "Accept-Language"), expected);
    }

private slots:
    void initTestCase()
    {
        // A proxy configured on the machine must not come between the program and the fake server.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        rx = std::make_unique<fake::FakeReceiver>();
        web = rx->make<fake::HttpSide>();
        expected = qgetenv("NORTAVIA_EXPECTED_ACCEPT_LANGUAGE");
        // An unset variable reads as empty. Failing here makes QtTest skip the tests, so none of
        // them compares against an expectation nobody set.
        QVERIFY2(!expected.isEmpty(), "run through CTest, which sets the locale");
        // Qt's own manager says the same under this locale.
        const QByteArray qt = web->requestOfQtManager(QStringLiteral("/qt"));
        QCOMPARE(fake::HttpSide::header(qt, "User-Agent"), QByteArray("Mozilla/5.0"));
        QCOMPARE(fake::HttpSide::header(qt, "Accept-Language"), expected);
    }
    void init() { web->requests.clear(); }

    void downloadProbeAndTransfer()
    {
        web->setResource(QStringLiteral("/file.bin"), fake::HttpSide::Resource::of(QByteArray(3000, 'f')));
        QTemporaryDir dir;
        DownloadManager dm;
        // Connected before the download starts, so the finish cannot be missed.
        QSignalSpy finish(&dm, &DownloadManager::EventDownloadFinish);
        dm.setDownloadSaveFile(dir.filePath(QStringLiteral("file.bin")));
        dm.download(web->url(QStringLiteral("/file.bin")));
        QVERIFY(finish.wait(10000));
        // One download makes two requests, a HEAD probe and the GET for the content, and both have
        // to carry the headers.
        saysWhatQtSays(request(QStringLiteral("HEAD /file.bin")));
        saysWhatQtSays(request(QStringLiteral("GET /file.bin")));
    }

    void updateCheck()
    {
        web->setResource(QStringLiteral("/app_update.php"),
                         fake::HttpSide::Resource::json("{\"code\":0,\"needUpdate\":false}"));
        UpdateManager m;
        QSignalSpy newest(&m, &UpdateManager::EventAlreadyNewestVersion);
        m.checkUpdate(QStringLiteral("Ab12Cd34Ef56Gh78Ij90Kl12Mn34Op56"), QStringLiteral("Vimbly"),
                      web->url(QStringLiteral("/app_update.php")).toString(), QStringLiteral("441"),
                      QStringLiteral("7.6.0807"));
        QVERIFY(newest.wait(10000));
        saysWhatQtSays(request(QStringLiteral("POST /app_update.php")));
    }

    void crashReport()
    {
        web->setResource(QStringLiteral("/log.php"), fake::HttpSide::Resource::json("{\"status\":\"OK\"}"));
        {
            // The settings object dies at the end of the block, which writes the address to the
            // ini file before CrashInfor is created.
            QSettings s(platform::settingsIniPath(), QSettings::IniFormat);
            s.setValue(CrashInfor::reportUrlKey(), web->url(QStringLiteral("/log.php")).toString());
        }
        CrashInfor infor;
        infor.sendCrashMessage(QStringLiteral("101"), QStringLiteral("ErrorCode:C0000005\r\n"));
        // There is no signal to spy on here, so the state is polled; the macro keeps events
        // running between looks.
        QTRY_VERIFY_WITH_TIMEOUT(!infor.reportRunning(), 10000);
        saysWhatQtSays(request(QStringLiteral("POST /log.php")));
    }
};

QTEST_MAIN(TestRequestHeaders)
#include "tst_requestheaders.moc"
