// The resumable download against a real HTTP server on loopback: probing,
// continuing a part file, servers that ignore ranges, stalls, drops, pause and
// resume, failed renames and answers that are not the file.
#include "platform/paths.h"
#include "tests/support/fake_httpserver.h"
#include "update/DownloadManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QByteArray pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Every signal of one manager, kept in order.
struct Events {
    explicit Events(DownloadManager *dm)
        : start(dm, &DownloadManager::EventDownloadStart),
          progress(dm, &DownloadManager::EventDownloadProgress),
          finish(dm, &DownloadManager::EventDownloadFinish),
          error(dm, &DownloadManager::EventDownloadError)
    {
    }
    // Waits for a finish or an error.
    bool waitEnd(int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (finish.count() + error.count() == 0 && t.elapsed() < ms)
            QTest::qWait(10);
        return finish.count() + error.count() > 0;
    }
    QSignalSpy start, progress, finish, error;
};

} // namespace

class TestDownloadManager : public QObject {
    Q_OBJECT
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::HttpSide *web = nullptr;
    QTemporaryDir dir;
    const QByteArray body = pattern(5000);

    fake::HttpSide::Resource paced(const QByteArray &bytes) const
    {
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of(bytes);
        r.pieceBytes = 1000;
        // Progress reports come at most every 100 ms.
        r.pieceDelayMs = 120;
        return r;
    }
    QList<fake::Record> gets() const
    {
        QList<fake::Record> out;
        for (const fake::Record &r : web->requests.all())
            if (r.what.startsWith(QLatin1String("GET ")))
                out << r;
        return out;
    }

private slots:
    void initTestCase()
    {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        rx = std::make_unique<fake::FakeReceiver>();
        web = rx->make<fake::HttpSide>();
    }

    void init() { web->requests.clear(); }

    void resume_data()
    {
        QTest::addColumn<QByteArray>("acceptRanges");
        QTest::addColumn<int>("partBytes"); // -1: no part file
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<bool>("honourRange");
        QTest::addColumn<QByteArray>("rangeSent"); // empty: no Range header
        QTest::addColumn<bool>("keepsPart");
        QTest::addColumn<qint64>("firstTotal"); // -1: not known until the end

        QTest::newRow("no ranges: part deleted") << QByteArray() << 1000 << true << true << QByteArray() << false
                                                 << qint64(5000);
        QTest::newRow("ranges: part continued") << QByteArray("bytes") << 1000 << true << true
                                                << QByteArray("bytes=1000-") << true << qint64(5000);
        QTest::newRow("upper-case BYTES") << QByteArray("BYTES") << 1000 << true << true
                                          << QByteArray("bytes=1000-") << true << qint64(5000);
        QTest::newRow("part as long as the file") << QByteArray("bytes") << 5000 << true << true
                                                  << QByteArray("bytes=0-") << false << qint64(5000);
        QTest::newRow("part longer than the file") << QByteArray("bytes") << 6000 << true << true
                                                   << QByteArray("bytes=0-") << false << qint64(5000);
        QTest::newRow("no Content-Length: part deleted") << QByteArray("bytes") << 1000 << false << true
                                                         << QByteArray("bytes=0-") << false << qint64(-1);
        QTest::newRow("200 to a range: restart from 0") << QByteArray("bytes") << 1000 << true << false
                                                        << QByteArray("bytes=1000-") << false << qint64(5000);
        QTest::newRow("no part") << QByteArray("bytes") << -1 << true << true << QByteArray("bytes=0-") << false
                                 << qint64(5000);
    }
    void resume()
    {
        QFETCH(QByteArray, acceptRanges);
        QFETCH(int, partBytes);
        QFETCH(bool, contentLength);
        QFETCH(bool, honourRange);
        QFETCH(QByteArray, rangeSent);
        QFETCH(bool, keepsPart);
        QFETCH(qint64, firstTotal);

        fake::HttpSide::Resource r = paced(body);
        r.acceptRanges = acceptRanges;
        r.contentLength = contentLength;
        r.honourRange = honourRange;
        web->setResource(QStringLiteral("/resume.bin"), r);

        const QString target = dir.filePath(QStringLiteral("resume-%1.bin").arg(QTest::currentDataTag()));
        // The old bytes differ from the file's own, so the result shows whether they were kept.
        const QByteArray old(qMax(partBytes, 0), 'P');
        if (partBytes >= 0)
            writeFile(target + QStringLiteral(".part"), old);

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/resume.bin")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(ev.finish.count(), 1);
        QCOMPARE(ev.start.count(), 1);
        QCOMPARE(ev.finish.at(0).at(0).toString(), target);

        const QList<fake::Record> g = gets();
        QCOMPARE(g.size(), 1);
        QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "Range"), rangeSent);

        const QByteArray expected = keepsPart ? old + body.mid(partBytes) : body;
        QCOMPARE(readFile(target), expected);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));

        QVERIFY(ev.progress.count() >= 2);
        if (keepsPart)
            QVERIFY(ev.progress.first().at(0).toLongLong() > partBytes);
        else
            QVERIFY(ev.progress.first().at(0).toLongLong() < 5000);
        QCOMPARE(ev.progress.last().at(0).toLongLong(), qint64(5000));
        QCOMPARE(ev.progress.first().at(1).toLongLong(), firstTotal);
        QCOMPARE(ev.progress.last().at(1).toLongLong(), qint64(5000));
        // Every report counts from the file's first byte and never goes back.
        qint64 last = 0;
        for (const QList<QVariant> &p : ev.progress) {
            QVERIFY(p.at(0).toLongLong() >= last);
            last = p.at(0).toLongLong();
        }
    }

    void defaultNameInDownloadFolderOwnerOnly()
    {
        web->setResource(QStringLiteral("/pkg"), paced(body));
        QDir(platform::downloadDir()).removeRecursively(); // a new account may have none yet
        DownloadManager dm;
        Events ev(&dm);
        dm.download(web->url(QStringLiteral("/pkg")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.finish.count(), 1);
        const QString path = ev.finish.at(0).at(0).toString();
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QDir(platform::downloadDir()).absolutePath());
        QVERIFY2(QRegularExpression(QStringLiteral("^Vimbly_\\d{14}\\.exe$")).match(info.fileName()).hasMatch(),
                 qPrintable(info.fileName()));
        QCOMPARE(readFile(path), body);
        QCOMPARE(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                       | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther
                                       | QFileDevice::ExeOwner),
                 QFileDevice::Permissions());
        QFile::remove(path);
    }

    void saveFileReplacesExistingFile()
    {
        web->setResource(QStringLiteral("/doc"), paced(body));
        const QString target = dir.filePath(QStringLiteral("existing.doc"));
        writeFile(target, "an older file of the same name");
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/doc")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.finish.count(), 1);
        QCOMPARE(readFile(target), body);
    }

    void stallReportsOneErrorAndResumeCompletes()
    {
        fake::HttpSide::Resource r = paced(body);
        r.stallAt = 2000;
        r.stallMs = DownloadManagerHTTP::kInactivityMs + 2000;
        web->queueResource(QStringLiteral("/stall"), r);
        web->setResource(QStringLiteral("/stall"), paced(body));
        const QString target = dir.filePath(QStringLiteral("stall.bin"));

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/stall")));
        QVERIFY(ev.error.wait(DownloadManagerHTTP::kInactivityMs + 3000));
        // Past the time the server goes on: nothing more is reported.
        QTest::qWait(3000);
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(ev.finish.count(), 0);
        QCOMPARE(readFile(target + QStringLiteral(".part")), body.left(2000));

        dm.resume();
        QVERIFY(ev.finish.wait(10000));
        QCOMPARE(ev.start.count(), 2);
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(fake::HttpSide::header(gets().last().bytes, "Range"), QByteArray("bytes=2000-"));
        QCOMPARE(readFile(target), body);
    }

    void dropLeavesPartAndResumeCompletes()
    {
        fake::HttpSide::Resource r = paced(body);
        r.dropAt = 3000;
        web->queueResource(QStringLiteral("/drop"), r);
        web->setResource(QStringLiteral("/drop"), paced(body));
        const QString target = dir.filePath(QStringLiteral("drop.bin"));

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/drop")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(ev.finish.count(), 0);
        QVERIFY(!QFile::exists(target));
        QCOMPARE(readFile(target + QStringLiteral(".part")), body.left(3000));

        dm.resume();
        QVERIFY(ev.finish.wait(10000));
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(fake::HttpSide::header(gets().last().bytes, "Range"), QByteArray("bytes=3000-"));
        QCOMPARE(readFile(target), body);
    }

    void pauseAndResume_data()
    {
        QTest::addColumn<QByteArray>("acceptRanges");
        QTest::newRow("ranges") << QByteArray("bytes");
        QTest::newRow("no ranges: starts again") << QByteArray();
    }
    void pauseAndResume()
    {
        QFETCH(QByteArray, acceptRanges);
        fake::HttpSide::Resource r = paced(body);
        r.pieceDelayMs = 300;
        r.acceptRanges = acceptRanges;
        web->setResource(QStringLiteral("/pause"), r);
        const QString target = dir.filePath(QStringLiteral("pause-%1.bin").arg(QTest::currentDataTag()));

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/pause")));
        QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty() && ev.progress.last().at(0).toLongLong() >= 1000, 5000);
        dm.pause();
        const qint64 kept = QFileInfo(target + QStringLiteral(".part")).size();
        QVERIFY(kept >= 1000 && kept < 5000);
        QTest::qWait(300);
        QCOMPARE(ev.finish.count() + ev.error.count(), 0);

        dm.resume();
        QVERIFY(ev.finish.wait(10000));
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(ev.start.count(), 2);
        const QByteArray range = fake::HttpSide::header(gets().last().bytes, "Range");
        QCOMPARE(range, acceptRanges.isEmpty() ? QByteArray() : "bytes=" + QByteArray::number(kept) + "-");
        QCOMPARE(readFile(target), body);
    }

    void answersThatAreNotTheFile_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("not found") << 404;
        QTest::newRow("server error") << 500;
        QTest::newRow("redirect") << 302;
    }
    void answersThatAreNotTheFile()
    {
        QFETCH(int, status);
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of("<html>not the file</html>", "text/html");
        r.status = status;
        r.headers.append(qMakePair(QByteArray("Location"), QByteArray("http://127.0.0.2:1/elsewhere")));
        web->setResource(QStringLiteral("/missing"), r);
        const QString target = dir.filePath(QStringLiteral("missing-%1").arg(status));
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/missing")));
        QVERIFY(ev.waitEnd());
        QTest::qWait(200);
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(ev.finish.count(), 0);
        QVERIFY(!QFile::exists(target));
    }

    void failedProbeAloneIsNoError()
    {
        fake::HttpSide::Resource r = paced(body);
        r.headStatus = 405;
        web->setResource(QStringLiteral("/nohead"), r);
        const QString target = dir.filePath(QStringLiteral("nohead.bin"));
        writeFile(target + QStringLiteral(".part"), QByteArray(1000, 'P'));
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/nohead")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(ev.finish.count(), 1);
        QCOMPARE(readFile(target), body);
    }

    void failedRenameReportsErrorAndKeepsBoth()
    {
        web->setResource(QStringLiteral("/file"), paced(body));
        // A folder stands where the file should go: the rename cannot replace it.
        const QString target = dir.filePath(QStringLiteral("taken"));
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/file")));
        QVERIFY(ev.waitEnd());
        QTest::qWait(100);
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(ev.finish.count(), 0);
        QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
        QCOMPARE(readFile(target + QStringLiteral(".part")), body);
    }

    void onlyHttpAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("data") << QStringLiteral("data:application/octet-stream,abc");
        QTest::newRow("qrc") << QStringLiteral("qrc:/lang/en.qm");
    }
    void onlyHttpAddresses()
    {
        QFETCH(QString, url);
        const QString target = dir.filePath(QStringLiteral("scheme-%1").arg(QTest::currentDataTag()));
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(QUrl(url));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(ev.finish.count(), 0);
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    }

    void secondDownloadStopsTheFirst()
    {
        fake::HttpSide::Resource slow = paced(body);
        slow.pieceDelayMs = 300;
        web->setResource(QStringLiteral("/first"), slow);
        const QByteArray other = pattern(3000).toBase64();
        web->setResource(QStringLiteral("/second"), paced(other));
        const QString first = dir.filePath(QStringLiteral("offer1.bin"));
        const QString second = dir.filePath(QStringLiteral("offer2.bin"));

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(first);
        dm.download(web->url(QStringLiteral("/first")));
        QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty(), 5000);
        dm.setDownloadSaveFile(second);
        dm.download(web->url(QStringLiteral("/second")));
        QVERIFY(ev.finish.wait(10000));
        QTest::qWait(1500); // the first would have finished by now
        QCOMPARE(ev.finish.count(), 1);
        QCOMPARE(ev.finish.at(0).at(0).toString(), second);
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(readFile(second), other);
        // The first stopped, its bytes kept for a later attempt.
        QVERIFY(!QFile::exists(first));
        QVERIFY(QFile::exists(first + QStringLiteral(".part")));
    }
};

QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
