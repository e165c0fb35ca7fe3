// The resumable download against a real HTTP server on loopback: probing,
// continuing a part file, servers that ignore ranges, stalls, drops, pause and
// resume, failed renames and answers that are not the file.
#include "platform/paths.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/recordcount.h"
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

// The resident size of this process (the fake server's thread included).
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toLongLong() * 4096;
}

QByteArray made(qint64 from, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = fake::HttpSide::patternByte(from + i);
    return b;
}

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

    // A part this program wrote: an earlier attempt at path into target,
    // paused after bytes, the server having sent 'P's where the file has its own.
    void makeOurPart(const QString &path, const QString &target, const fake::HttpSide::Resource &like, int bytes)
    {
        fake::HttpSide::Resource first = like;
        first.body = QByteArray(bytes, 'P') + like.body.mid(bytes);
        first.stallAt = bytes;
        first.stallMs = -1;
        first.honourRange = true;
        first.contentLength = true;
        first.acceptRanges = "bytes";
        web->queueResource(path, first);
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target + QStringLiteral(".part")).size() == bytes, 10000);
        dm.pause();
        QCOMPARE(ev.finish.count() + ev.error.count(), 0);
        QCOMPARE(readFile(target + QStringLiteral(".part")), QByteArray(bytes, 'P'));
    }

    void resume_data()
    {
        QTest::addColumn<QByteArray>("acceptRanges");
        QTest::addColumn<QString>("part"); // "none", "foreign", "ours", "ours elsewhere", "ours older"
        QTest::addColumn<int>("partBytes");
        QTest::addColumn<QByteArray>("validator"); // "ETag: ..." or "Last-Modified: ..." of the file
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<bool>("honourRange");
        QTest::addColumn<QByteArray>("rangeSent"); // empty: no Range header
        QTest::addColumn<QByteArray>("ifRangeSent");
        QTest::addColumn<bool>("keepsPart");
        QTest::addColumn<qint64>("firstTotal"); // -1: not known until the end

        const QByteArray none;
        const QByteArray etag("ETag: \"v1\"");
        const QByteArray modified("Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT");
        QTest::newRow("no ranges: part deleted") << none << "foreign" << 1000 << none << true << true << none << none
                                                 << false << qint64(5000);
        QTest::newRow("ranges: part continued") << QByteArray("bytes") << "ours" << 1000 << none << true << true
                                                << QByteArray("bytes=1000-") << none << true << qint64(5000);
        QTest::newRow("upper-case BYTES") << QByteArray("BYTES") << "ours" << 1000 << none << true << true
                                          << QByteArray("bytes=1000-") << none << true << qint64(5000);
        QTest::newRow("ETag: If-Range sent") << QByteArray("bytes") << "ours" << 1000 << etag << true << true
                                             << QByteArray("bytes=1000-") << QByteArray("\"v1\"") << true
                                             << qint64(5000);
        QTest::newRow("Last-Modified: If-Range sent")
            << QByteArray("bytes") << "ours" << 1000 << modified << true << true << QByteArray("bytes=1000-")
            << QByteArray("Tue, 15 Dec 2026 10:00:00 GMT") << true << qint64(5000);
        QTest::newRow("file changed since the part") << QByteArray("bytes") << "ours older" << 1000 << etag << true
                                                     << true << QByteArray("bytes=0-") << none << false
                                                     << qint64(5000);
        QTest::newRow("part of another address") << QByteArray("bytes") << "ours elsewhere" << 1000 << none << true
                                                 << true << QByteArray("bytes=0-") << none << false << qint64(5000);
        QTest::newRow("foreign part: fetched from 0") << QByteArray("bytes") << "foreign" << 1000 << none << true
                                                      << true << QByteArray("bytes=0-") << none << false
                                                      << qint64(5000);
        QTest::newRow("part as long as the file") << QByteArray("bytes") << "foreign" << 5000 << none << true << true
                                                  << QByteArray("bytes=0-") << none << false << qint64(5000);
        QTest::newRow("part longer than the file") << QByteArray("bytes") << "foreign" << 6000 << none << true
                                                   << true << QByteArray("bytes=0-") << none << false << qint64(5000);
        QTest::newRow("no Content-Length: part deleted") << QByteArray("bytes") << "foreign" << 1000 << none << false
                                                         << true << QByteArray("bytes=0-") << none << false
                                                         << qint64(-1);
        QTest::newRow("200 to a range: restart from 0") << QByteArray("bytes") << "ours" << 1000 << none << true
                                                        << false << QByteArray("bytes=1000-") << none << false
                                                        << qint64(5000);
        QTest::newRow("no part") << QByteArray("bytes") << "none" << 0 << none << true << true
                                 << QByteArray("bytes=0-") << none << false << qint64(5000);
    }
    void resume()
    {
        QFETCH(QByteArray, acceptRanges);
        QFETCH(QString, part);
        QFETCH(int, partBytes);
        QFETCH(QByteArray, validator);
        QFETCH(bool, contentLength);
        QFETCH(bool, honourRange);
        QFETCH(QByteArray, rangeSent);
        QFETCH(QByteArray, ifRangeSent);
        QFETCH(bool, keepsPart);
        QFETCH(qint64, firstTotal);

        fake::HttpSide::Resource r = paced(body);
        r.acceptRanges = acceptRanges;
        r.contentLength = contentLength;
        r.honourRange = honourRange;
        const auto header = [](const QByteArray &line) {
            const int colon = line.indexOf(':');
            return qMakePair(line.left(colon), line.mid(colon + 2));
        };
        if (!validator.isEmpty())
            r.headers.append(header(validator));
        const QString path = QStringLiteral("/resume-%1.bin").arg(qHash(QByteArray(QTest::currentDataTag())));
        web->setResource(path, r);

        const QString target = dir.filePath(QStringLiteral("resume-%1.bin").arg(QTest::currentDataTag()));
        // The old bytes differ from the file's own, so the result shows whether they were kept.
        const QByteArray old(partBytes, 'P');
        if (part == QLatin1String("foreign")) {
            writeFile(target + QStringLiteral(".part"), old);
        } else if (part == QLatin1String("ours")) {
            makeOurPart(path, target, r, partBytes);
        } else if (part == QLatin1String("ours older")) {
            fake::HttpSide::Resource older = r;
            older.headers = {header("ETag: \"v0\"")};
            makeOurPart(path, target, older, partBytes);
        } else if (part == QLatin1String("ours elsewhere")) {
            web->setResource(path + QStringLiteral(".old"), r);
            makeOurPart(path + QStringLiteral(".old"), target, r, partBytes);
        }
        if (QTest::currentTestFailed())
            return;
        web->requests.clear();

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(ev.finish.count(), 1);
        QCOMPARE(ev.start.count(), 1);
        QCOMPARE(ev.finish.at(0).at(0).toString(), target);

        const QList<fake::Record> g = gets();
        QCOMPARE(g.size(), 1);
        QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "Range"), rangeSent);
        QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "If-Range"), ifRangeSent);

        const QByteArray expected = keepsPart ? old + body.mid(partBytes) : body;
        QCOMPARE(readFile(target), expected);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part.meta")));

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

    void rangeFromTheWrongByteIsRefused()
    {
        fake::HttpSide::Resource r = paced(body);
        const QString target = dir.filePath(QStringLiteral("shifted.bin"));
        makeOurPart(QStringLiteral("/shifted"), target, r, 1000);
        r.rangeShift = 500;
        web->setResource(QStringLiteral("/shifted"), r);
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/shifted")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.finish.count(), 0);
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(fake::HttpSide::header(gets().last().bytes, "Range"), QByteArray("bytes=1000-"));
        // Nothing of the misplaced answer went into the part.
        QCOMPARE(readFile(target + QStringLiteral(".part")), QByteArray(1000, 'P'));
        QVERIFY(!QFile::exists(target));
    }

    void bigFileKeepsMemoryBounded()
    {
        const qint64 size = 256LL * 1024 * 1024;
        fake::HttpSide::Resource r;
        r.size = size;
        // The reply's limit reaches its transfer thread only after the request
        // has started; what that thread reads before is not held back. The
        // body waits until the limit is surely in place, so that a busy
        // machine does not fill the reply in that moment.
        r.stallAt = 0;
        r.stallMs = 500;
        web->setResource(QStringLiteral("/big"), r);
        const QString target = dir.filePath(QStringLiteral("big.bin"));
        DownloadManager dm;
        Events ev(&dm);
        const qint64 base = residentBytes();
        qint64 peak = base;
        connect(&dm, &DownloadManager::EventDownloadProgress, this,
                [&] { peak = qMax(peak, residentBytes()); });
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/big")));
        QVERIFY(ev.waitEnd(600000));
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(ev.finish.count(), 1);
        QVERIFY(dm.transfer()->peakBufferedBytes() > 0);
        QVERIFY2(dm.transfer()->peakBufferedBytes() <= DownloadManagerHTTP::kReadBufferBytes,
                 qPrintable(QString::number(dm.transfer()->peakBufferedBytes())));
        QVERIFY2(peak - base < 64LL * 1024 * 1024, qPrintable(QStringLiteral("grew by %1").arg(peak - base)));

        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.size(), size);
        for (qint64 at = 0; at < size; at += 1 << 20)
            QVERIFY2(f.read(1 << 20) == made(at, 1 << 20), qPrintable(QString::number(at)));
        f.close();
        QFile::remove(target);
    }

    void endlessBodyEndsAtTheAnnouncedSize()
    {
        fake::HttpSide::Resource r;
        r.size = 300000; // what HEAD announces; the GET's body never ends
        r.endless = true;
        web->setResource(QStringLiteral("/endless"), r);
        const QString target = dir.filePath(QStringLiteral("endless.bin"));
        const int before = web->events.count();
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/endless")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(ev.finish.count(), 1);
        QCOMPARE(readFile(target), made(0, 300000));
        // The request was ended, not left to run.
        QVERIFY(fake::waitForCountOf(web->events, QStringLiteral("disconnect"), 1, before, 10000));
    }

    void fileLargerThanTheFreeSpace_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("headStatus");
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<int>("getsSent");
        QTest::addColumn<bool>("refused");
        QTest::newRow("announced by the probe") << qint64(4999) << 0 << true << 0 << true;
        QTest::newRow("announced by the answer") << qint64(4999) << 405 << true << 1 << true;
        QTest::newRow("unknown size, beyond the free space") << qint64(4999) << 0 << false << 1 << true;
        QTest::newRow("just fits") << qint64(5000) << 0 << true << 1 << false;
        QTest::newRow("unknown size, fits") << qint64(5000) << 0 << false << 1 << false;
    }
    void fileLargerThanTheFreeSpace()
    {
        QFETCH(qint64, free);
        QFETCH(int, headStatus);
        QFETCH(bool, contentLength);
        QFETCH(int, getsSent);
        QFETCH(bool, refused);
        fake::HttpSide::Resource r = paced(body);
        r.headStatus = headStatus;
        r.contentLength = contentLength;
        web->setResource(QStringLiteral("/space"), r);
        const QString target = dir.filePath(QStringLiteral("space-%1").arg(qHash(QByteArray(QTest::currentDataTag()))));
        QString askedFor;
        DownloadManagerHTTP::setFreeSpaceProbe([&](const QString &folder) {
            askedFor = folder;
            return free;
        });
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/space")));
        const bool ended = ev.waitEnd();
        DownloadManagerHTTP::setFreeSpaceProbe(nullptr);
        QVERIFY(ended);
        QCOMPARE(askedFor, QFileInfo(target).absolutePath());
        QCOMPARE(gets().size(), getsSent);
        QCOMPARE(ev.error.count(), refused ? 1 : 0);
        QCOMPARE(ev.finish.count(), refused ? 0 : 1);
        QCOMPARE(dm.lastError(), refused ? DownloadError::NoSpace : DownloadError::None);
        QCOMPARE(QFile::exists(target), !refused);
        if (!refused)
            QCOMPARE(readFile(target), body);
    }

    void failedUpdateDownloadLeavesNoPart()
    {
        fake::HttpSide::Resource r = paced(body);
        r.dropAt = 3000;
        web->queueResource(QStringLiteral("/pkg-drop"), r);
        QDir downloads(platform::downloadDir());
        QVERIFY(downloads.mkpath(QStringLiteral(".")));
        // Left by an attempt of another day; a file of the user's that only looks alike stays.
        writeFile(downloads.filePath(QStringLiteral("Vimbly_20260101120000.exe.part")), "old");
        writeFile(downloads.filePath(QStringLiteral("Vimbly_20260101120000.exe.part.meta")), "url=x");
        writeFile(downloads.filePath(QStringLiteral("Vimbly_notes.exe.part")), "mine");
        DownloadManager dm;
        Events ev(&dm);
        dm.download(web->url(QStringLiteral("/pkg-drop")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(downloads.entryList({QStringLiteral("Vimbly_*")}, QDir::Files),
                 QStringList{QStringLiteral("Vimbly_notes.exe.part")});
        QFile::remove(downloads.filePath(QStringLiteral("Vimbly_notes.exe.part")));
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

    void stallGoesOnOnceFromThePart_data()
    {
        QTest::addColumn<int>("stalls");
        QTest::newRow("one stall: resumed, finished") << 1;
        QTest::newRow("a second stall: the error") << 2;
    }
    void stallGoesOnOnceFromThePart()
    {
        QFETCH(int, stalls);
        // The server stops mid-body and holds the connection until the client drops it.
        fake::HttpSide::Resource r = paced(body);
        r.stallAt = 2000;
        r.stallMs = -1;
        web->queueResource(QStringLiteral("/stall"), r);
        if (stalls == 2) {
            r.stallAt = 1000; // of the rest: byte 3000 of the file
            web->queueResource(QStringLiteral("/stall"), r);
        }
        web->setResource(QStringLiteral("/stall"), paced(body));
        const QString target = dir.filePath(QStringLiteral("stall-%1.bin").arg(stalls));
        const int drops = web->events.count();

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/stall")));
        QVERIFY(ev.waitEnd(3 * DownloadManagerHTTP::kInactivityMs + 10000));
        const QList<fake::Record> g = gets();
        QCOMPARE(g.size(), 2);
        QCOMPARE(fake::HttpSide::header(g.at(1).bytes, "Range"), QByteArray("bytes=2000-"));
        QCOMPARE(ev.start.count(), 1);
        if (stalls == 1) {
            QCOMPARE(ev.error.count(), 0);
            QCOMPARE(ev.finish.count(), 1);
            QCOMPARE(readFile(target), body);
            return;
        }
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(ev.finish.count(), 0);
        QCOMPARE(readFile(target + QStringLiteral(".part")), body.left(3000));
        // The stalled connection was dropped by the client, and no third request followed.
        QVERIFY(fake::waitForCountOf(web->events, QStringLiteral("disconnect"), 2, drops, 10000));
        QCOMPARE(gets().size(), 2);

        // A resume by hand goes on from the part.
        dm.resume();
        QVERIFY(ev.finish.wait(10000));
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(fake::HttpSide::header(gets().last().bytes, "Range"), QByteArray("bytes=3000-"));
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
        const int before = web->events.count();
        dm.download(web->url(QStringLiteral("/pause")));
        QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty() && ev.progress.last().at(0).toLongLong() >= 1000, 5000);
        dm.pause();
        const qint64 kept = QFileInfo(target + QStringLiteral(".part")).size();
        QVERIFY(kept >= 1000 && kept < 5000);
        // The server sees the paused request go; it would have sent its next pieces into it.
        QVERIFY(fake::waitForCountOf(web->events, QStringLiteral("disconnect"), 1, before, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(ev.finish.count() + ev.error.count(), 0);
        QCOMPARE(QFileInfo(target + QStringLiteral(".part")).size(), kept);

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
        const int before = web->events.count();
        dm.download(web->url(QStringLiteral("/first")));
        QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty(), 5000);
        dm.setDownloadSaveFile(second);
        dm.download(web->url(QStringLiteral("/second")));
        QVERIFY(ev.finish.wait(10000));
        // The server sees the first request go before its body is through.
        QVERIFY(fake::waitForCountOf(web->events, QStringLiteral("disconnect"), 1, before, 10000));
        QCoreApplication::processEvents();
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
