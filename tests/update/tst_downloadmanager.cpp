// The resumable download against a real HTTP server on loopback: probing,
// continuing a part file, servers that ignore ranges, stalls, drops, pause and
// resume, failed renames and answers that are not the file: coded bodies,
// files that changed between the probe and the transfer, parts and notes that
// another account or a link put in place, a probe whose header never ends.
#include "platform/ownfile.h"
#include "platform/paths.h"
#include "tests/support/fake_httpserver.h"
#include "tests/support/hangbound.h"
#include "tests/support/recordcount.h"
#include "tests/support/residentsize.h"
#include "update/DownloadManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

using Resource = fake::HttpSide::Resource;
using EndlessHead = fake::HttpSide::EndlessHead;
// Test-data columns keep their cells in QVariants, so a type of the server's own can stand in
// addColumn and QFETCH only once it is a declared metatype. The macro has to be used at global
// scope and with the full name, not the short alias.
Q_DECLARE_METATYPE(fake::HttpSide::Resource)
Q_DECLARE_METATYPE(fake::HttpSide::EndlessHead)

namespace {

// The resident size of this process (the fake server's thread included).
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    // A failure gives -1 rather than 0; callers only use differences between two readings, never
    // the absolute value.
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = f.readAll().split(' ');
    // The second field of statm counts resident pages, taken here as 4096 bytes each: 2560 pages
    // give 10485760 bytes. A missing field reads as an empty array and gives 0.
    return fields.value(1).toLongLong() * 4096;
}

// Gives bytes from to from + n - 1 of the body the server makes up for a resource that has a size
// but no stored bytes. Since each byte depends on its position alone, a file of hundreds of MiB
// can be checked piece by piece without keeping a second copy in memory.
QByteArray made(qint64 from, int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = fake::HttpSide::patternByte(from + i);
    return b;
}

// The i / 251 term breaks the cycle that i * 7 alone would have every 256 bytes. Byte 256 is (1792
// + 1) & 0xff = 1 where byte 0 is 0, so a body put together at the wrong offset does not compare
// equal by accident.
QByteArray pattern(int size)
{
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

// A file that is missing or cannot be opened reads as empty, the same as an empty file. Tests for
// which the difference matters also ask whether the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed QVERIFY returns from this helper only: the test is marked as failed but its caller goes
// on. The bytes are on disk once the function has returned, because the QFile is flushed and
// closed when it goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Another version of the file: other bytes, of any size.
QByteArray otherVersion(int size)
{
    // Differs from pattern() from the first byte on (5 against 0), so a file spliced from both
    // versions matches neither of them.
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + 5) & 0xff);
    return b;
}

// The POSIX calls below take the path as bytes in the file system's encoding. The pointer from
// constData() lives only as long as this temporary, which is why each call encodes the path in its
// own argument list.
QByteArray enc(const QString &path)
{
    return QFile::encodeName(path);
}

// Ends a hang on a FIFO: once the bound has passed without done, opens each
// FIFO for writing (and closes it), so a reader blocked on it goes on.
class FifoWatchdog {
public:
    // The thread works on its own copy of the list, and starts as soon as the object is built, so
    // the time limit counts from here and not from the first open.
    FifoWatchdog(QStringList fifos, int boundMs)
        : m_thread([this, fifos, boundMs] {
              QElapsedTimer t;
              t.start();
              // Short sleeps instead of one long one: stop() has to wait for the thread to end,
              // and this way it waits about 20 ms at most instead of the rest of the bound.
              while (!m_done && t.elapsed() < boundMs)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              // Goes on until stop() is called, since a reader that was let go once may open a
              // FIFO again. The flag is set by the time alone, even when the list of FIFOs is
              // empty.
              while (!m_done) {
                  m_fired = true;
                  for (const QString &f : fifos) {
                      // O_NONBLOCK keeps the watchdog from hanging itself: opening a FIFO for
                      // writing with no reader then fails at once with ENXIO. If a reader is
                      // blocked in open(), this open succeeds and lets it through, and the close
                      // gives it an end of file.
                      const int fd = ::open(enc(f).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                      if (fd >= 0)
                          ::close(fd);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    // A failed check returns from the test before its own call of stop(), and destroying a
    // std::thread that is still joinable would end the whole program.
    ~FifoWatchdog() { stop(); }
    // Whether the bound passed: something blocked on a FIFO.
    bool stop()
    {
        // The flag has to be set before the join, or the thread would never leave its loops. The
        // joinable() check lets stop() be called twice, as happens when a test calls it and the
        // destructor follows.
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_fired;
    }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_fired{false};
    // Declared after the two flags on purpose: members are initialised in the order of their
    // declaration, and the thread reads m_done as soon as it is constructed.
    std::thread m_thread;
};

// Whether the file at path holds exactly the made bytes [0, size).
bool holdsMade(const QString &path, qint64 size)
{
    QFile f(path);
    // Comparing the size first makes a file with extra bytes at its end fail too; the loop below
    // looks no further than size.
    if (!f.open(QIODevice::ReadOnly) || f.size() != size)
        return false;
    for (qint64 at = 0; at < size;) {
        const QByteArray piece = f.read(1 << 20);
        // An empty piece means a read error or a file that shrank. Without this check the position
        // would no longer advance and the loop would never end.
        if (piece.isEmpty() || piece != made(at, piece.size()))
            return false;
        at += piece.size();
    }
    return true;
}

// Every signal of one manager, kept in order.
struct Events {
    // The spies record from the moment they are connected, so an Events has to be built before
    // download() is called. What they recorded stays readable after the manager is gone, which the
    // endless-header test relies on.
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
        // qWait runs the event loop, and the download needs that to make progress. An end that has
        // already been counted makes this return at once, so after an error followed by resume()
        // it cannot wait for the second end; those tests use finish.wait() instead.
        QElapsedTimer t;
        t.start();
        while (finish.count() + error.count() == 0 && t.elapsed() < ms)
            QTest::qWait(10);
        return finish.count() + error.count() > 0;
    }
    // The ends so far, to compare with kFinished or kFailed.
    QString ends() const { return QStringLiteral("%1 finish, %2 error").arg(finish.count()).arg(error.count()); }
    QSignalSpy start, progress, finish, error;
};

// Account databases of a test's own: one user, the folder's group, and
// whatever else a row puts in.
struct FakeAccounts : platform::AccountDirectory {
    // The one uid that account() knows. Its name there is fixed as "alice", so a group of that
    // name with this user's primary gid looks like the user's private group.
    uid_t user = 0;
    gid_t primary = 0;
    gid_t groupId = 0;
    QByteArray groupName;
    QList<QByteArray> members;
    // Pairs of uid and primary gid. Another uid paired with the folder's group means that the
    // group is shared, even if its member list is empty.
    QList<QPair<uid_t, gid_t>> list;
    // Names only sources local to the machine. One row adds a directory service, and another
    // empties the text to stand for a configuration that could not be read.
    QByteArray nsswitch = "passwd:         files systemd\ngroup:          files systemd\n";

    // An unknown uid returns false and leaves both outputs as they were.
    bool account(uid_t uid, QByteArray *name, gid_t *group) const override
    {
        if (uid != user)
            return false;
        *name = "alice";
        *group = primary;
        return true;
    }
    bool group(gid_t gid, QByteArray *name, QList<QByteArray> *m) const override
    {
        if (gid != groupId)
            return false;
        *name = groupName;
        *m = members;
        return true;
    }
    QList<QPair<uid_t, gid_t>> accounts() const override { return list; }
    QByteArray nameServiceConfig() const override { return nsswitch; }
};

// A POSIX access ACL (the kernel's xattr form) of rwxr-xr-x plus write for uid.
QByteArray aclGrantingWrite(uid_t uid)
{
    // The layout is a 4-byte version followed by 8-byte entries of tag, permissions and id: five
    // entries make 4 + 5 * 8 = 44 bytes. The entries go in ascending order of their tags, which
    // the kernel requires.
    QByteArray b;
    auto put32 = [&b](quint32 v) { b.append(reinterpret_cast<const char *>(&v), 4); };
    auto entry = [&](quint16 tag, quint16 perm, quint32 id) {
        b.append(reinterpret_cast<const char *>(&tag), 2);
        b.append(reinterpret_cast<const char *>(&perm), 2);
        put32(id);
    };
    put32(2);
    entry(0x01, 7, 0xffffffff); // owner
    entry(0x02, 7, quint32(uid)); // a named user
    entry(0x04, 5, 0xffffffff); // owning group
    // Once an ACL has a mask, the group bits of the file's mode show the mask and not the owning
    // group's own rights. With 7 here, a folder of 0755 shows as 0775 although its group still may
    // not write.
    entry(0x10, 7, 0xffffffff); // mask
    entry(0x20, 5, 0xffffffff); // others
    return b;
}

// Comparing both counts in one string makes a failure print what really happened, and also catches
// a download that ends twice or reports both a finish and an error.
const QString kFinished = QStringLiteral("1 finish, 0 error");
const QString kFailed = QStringLiteral("0 finish, 1 error");

} // namespace

// One server and one folder serve the whole run, while init() clears only the list of requests.
// Resources set on the server and files in the folder outlive a test, so each test or row uses a
// path and a target name of its own. Many rows hash their tag to get a name that fits into a URL.
class TestDownloadManager : public QObject {
    Q_OBJECT
    std::unique_ptr<fake::FakeReceiver> rx;
    // Made by rx in initTestCase(); this class never deletes it.
    fake::HttpSide *web = nullptr;
    QTemporaryDir dir;
    // 5000 bytes are five pieces of paced(), enough for a part of 1000, a stall at 2000 and a drop
    // at 3000 to fall at piece ends.
    const QByteArray body = pattern(5000);

    // Sends 1000 bytes at a time with a pause longer than the interval between reports, so that
    // even a body of 5000 bytes yields several progress signals and leaves time to act in
    // mid-transfer.
    fake::HttpSide::Resource paced(const QByteArray &bytes) const
    {
        fake::HttpSide::Resource r = fake::HttpSide::Resource::of(bytes);
        r.pieceBytes = 1000;
        // Progress reports come at most every 100 ms.
        r.pieceDelayMs = 120;
        return r;
    }
    // Leaves out the HEAD probes, so the sizes compared in the tests count transfers only. The
    // list is a copy; later requests do not show up in it.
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
        // Requests to loopback must reach the fake server directly, whatever proxy would otherwise
        // apply to the application.
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        rx = std::make_unique<fake::FakeReceiver>();
        web = rx->make<fake::HttpSide>();
    }

    // Qt Test calls this before every data row as well, so each row starts with an empty list of
    // requests. The server's event list is not cleared, which is why tests that look for a
    // disconnect first note how many events there are.
    void init() { web->requests.clear(); }

    // A part this program wrote: an earlier attempt at path into target,
    // paused after bytes, the server having sent 'P's where the file has its own.
    void makeOurPart(const QString &path, const QString &target, const fake::HttpSide::Resource &like, int bytes)
    {
        // Qt Test runs only slots without parameters, so this helper is not taken for a test. Its
        // checks return from here alone: a caller has to ask currentTestFailed() before it goes on
        // with a part that may not be there.
        fake::HttpSide::Resource first = like;
        // The length stays that of the real body, so the part's note describes the same file. For
        // 1000 bytes of a 5000-byte body these are 1000 'P's followed by the body's last 4000
        // bytes, of which the stall holds back everything.
        first.body = QByteArray(bytes, 'P') + like.body.mid(bytes);
        // Stalling exactly there with no time limit freezes the part at the wanted length; pausing
        // a running body would leave a length that depends on timing.
        first.stallAt = bytes;
        first.stallMs = -1;
        // A row may describe a server without ranges or without a length. The earlier attempt
        // still needs both to leave a part that can be continued, so they are switched on for it
        // alone.
        first.honourRange = true;
        first.contentLength = true;
        first.acceptRanges = "bytes";
        web->queueResource(path, first);
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        // A new QFileInfo on every try, since one object could go on returning the size it read
        // first.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target + QStringLiteral(".part")).size() == bytes, 10000);
        // A pause ends the attempt without a finish or an error and leaves both part and note,
        // which is the state the next download is meant to find.
        dm.pause();
        QCOMPARE(ev.finish.count() + ev.error.count(), 0);
        QCOMPARE(readFile(target + QStringLiteral(".part")), QByteArray(bytes, 'P'));
    }

    // A folder of its own (0700) for a row, holding our part of the first 1000
    // bytes of a file with a strong validator served at path; the file's name.
    QString ourPartInFolder(const QString &name, const QString &path)
    {
        const QString folder = dir.filePath(name);
        const QString target = folder + QStringLiteral("/file.bin");
        // The mode is set explicitly because mkpath leaves it to the umask, and a group-writable
        // folder would change what the download does with the part.
        if (!QDir().mkpath(folder) || ::chmod(enc(folder).constData(), 0700) != 0) {
            // QVERIFY cannot be used in a function that returns a value, as it expands to a plain
            // return. The failure is recorded by hand, and callers look for it with
            // currentTestFailed().
            QTest::qFail("no folder for the part", __FILE__, __LINE__);
            return target;
        }
        fake::HttpSide::Resource r = paced(body);
        r.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"v1\"")));
        web->setResource(path, r);
        makeOurPart(path, target, r, 1000);
        return target;
    }

    void resume_data()
    {
        // A row describes the server, the part found and the requests expected. The part is the
        // main variable: "foreign" has no note beside it, "ours" comes from a real earlier
        // attempt, "ours older" from a version with another ETag and "ours elsewhere" from another
        // address.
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
        // Without ranges there is nothing to ask a rest for, so the request carries no Range
        // header at all, in contrast to the "bytes=0-" of the rows whose server offers ranges.
        QTest::newRow("no ranges: part deleted") << none << "foreign" << 1000 << none << true << true << none << none
                                                 << false << qint64(5000);
        // The finished file is 1000 'P's and then bytes 1000 to 4999 of the body, which shows that
        // the first 1000 were not fetched a second time.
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
        // The part was noted under "v0" and the probe now says "v1", so the mismatch is known
        // before the GET. The request asks for everything and sends no If-Range.
        QTest::newRow("file changed since the part") << QByteArray("bytes") << "ours older" << 1000 << etag << true
                                                     << true << QByteArray("bytes=0-") << none << false
                                                     << qint64(5000);
        QTest::newRow("part of another address") << QByteArray("bytes") << "ours elsewhere" << 1000 << none << true
                                                 << true << QByteArray("bytes=0-") << none << false << qint64(5000);
        QTest::newRow("foreign part: fetched from 0") << QByteArray("bytes") << "foreign" << 1000 << none << true
                                                      << true << QByteArray("bytes=0-") << none << false
                                                      << qint64(5000);
        // The right length proves nothing about the contents: 5000 bytes without a note are not
        // taken for a finished file.
        QTest::newRow("part as long as the file") << QByteArray("bytes") << "foreign" << 5000 << none << true << true
                                                  << QByteArray("bytes=0-") << none << false << qint64(5000);
        QTest::newRow("part longer than the file") << QByteArray("bytes") << "foreign" << 6000 << none << true
                                                   << true << QByteArray("bytes=0-") << none << false << qint64(5000);
        // The probe gives no length, so the first report has -1 as its total; the size is known
        // only when the body has ended.
        QTest::newRow("no Content-Length: part deleted") << QByteArray("bytes") << "foreign" << 1000 << none << false
                                                         << true << QByteArray("bytes=0-") << none << false
                                                         << qint64(-1);
        // The server answers the range request with the whole file. That same answer is written
        // from byte 0 in place of the part, so there is still just one GET.
        QTest::newRow("200 to a range: restart from 0") << QByteArray("bytes") << "ours" << 1000 << none << true
                                                        << false << QByteArray("bytes=1000-") << none << false
                                                        << qint64(5000);
        QTest::newRow("no part") << QByteArray("bytes") << "none" << 0 << none << true << true
                                 << QByteArray("bytes=0-") << none << false << qint64(5000);
    }
    // Each row prepares the part, downloads once and then checks three things: the headers that
    // were sent, the bytes that resulted and the progress reported on the way.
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
        // Splits at the first colon and skips the blank after it: for an ETag line the colon is at
        // 4, so the name is left(4) and the value starts at 6. A date value keeps its own colons.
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
            // Only the headers differ: the earlier attempt sees the same body under another ETag,
            // so a refusal to continue can come from the validator alone.
            fake::HttpSide::Resource older = r;
            older.headers = {header("ETag: \"v0\"")};
            makeOurPart(path, target, older, partBytes);
        } else if (part == QLatin1String("ours elsewhere")) {
            web->setResource(path + QStringLiteral(".old"), r);
            makeOurPart(path + QStringLiteral(".old"), target, r, partBytes);
        }
        if (QTest::currentTestFailed())
            return;
        // makeOurPart() has sent requests of its own to the same server; without this the count of
        // GETs below would include them.
        web->requests.clear();

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.ends(), kFinished);
        QCOMPARE(ev.start.count(), 1);
        QCOMPARE(ev.finish.at(0).at(0).toString(), target);

        const QList<fake::Record> g = gets();
        QCOMPARE(g.size(), 1);
        QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "Range"), rangeSent);
        QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "If-Range"), ifRangeSent);

        // With 1000 kept bytes this is 1000 'P's plus 4000 bytes of the body. A file fetched anew
        // must not contain a single old byte, and one continued must contain them all.
        const QByteArray expected = keepsPart ? old + body.mid(partBytes) : body;
        QCOMPARE(readFile(target), expected);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part.meta")));

        QVERIFY(ev.progress.count() >= 2);
        // On a continued part even the first report lies above 1000, since the kept bytes count as
        // received. On a fresh start the first report has to come before the body is complete.
        if (keepsPart)
            QVERIFY(ev.progress.first().at(0).toLongLong() > partBytes);
        else
            QVERIFY(ev.progress.first().at(0).toLongLong() < 5000);
        QCOMPARE(ev.progress.last().at(0).toLongLong(), qint64(5000));
        QCOMPARE(ev.progress.first().at(1).toLongLong(), firstTotal);
        // At the end the total is known in every row, including the one whose first report said
        // -1.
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
        // The part is made while r still answers correctly; the shift is set only afterwards and
        // applies to the second download alone.
        makeOurPart(QStringLiteral("/shifted"), target, r, 1000);
        r.rangeShift = 500;
        web->setResource(QStringLiteral("/shifted"), r);
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/shifted")));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.ends(), kFailed);
        // The request itself was right, so the failure comes from checking where the answer says
        // it begins and not from asking for the wrong bytes.
        QCOMPARE(fake::HttpSide::header(gets().last().bytes, "Range"), QByteArray("bytes=1000-"));
        // Nothing of the misplaced answer went into the part.
        QCOMPARE(readFile(target + QStringLiteral(".part")), QByteArray(1000, 'P'));
        QVERIFY(!QFile::exists(target));
    }

    // Downloads 256 MiB and holds it to two limits: the most the reply ever buffered, as counted
    // by the transfer, and the growth of the whole process. The second also catches memory kept
    // outside the reply.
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
        // Memory is sampled at each progress report, that is, while data is flowing. A single
        // reading after the end would miss a buffer that had already been freed.
        connect(&dm, &DownloadManager::EventDownloadProgress, this,
                [&] { peak = qMax(peak, residentBytes()); });
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/big")));
        QVERIFY(ev.waitEnd(600000));
        QCOMPARE(ev.ends(), kFinished);
        QVERIFY(dm.transfer()->peakBufferedBytes() > 0);
        QVERIFY2(dm.transfer()->peakBufferedBytes() <= DownloadManagerHTTP::kReadBufferBytes,
                 qPrintable(QString::number(dm.transfer()->peakBufferedBytes())));
        // A quarter of the file's size: a download that collected the body in memory would pass
        // this long before its end, while ordinary variation stays below it.
        QVERIFY2(peak - base < 64LL * 1024 * 1024, qPrintable(QStringLiteral("grew by %1").arg(peak - base)));

        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.size(), size);
        // The size is a whole number of MiB, so each of the 256 reads is full and the last needs
        // no shorter piece.
        for (qint64 at = 0; at < size; at += 1 << 20)
            QVERIFY2(f.read(1 << 20) == made(at, 1 << 20), qPrintable(QString::number(at)));
        f.close();
        QFile::remove(target);
    }

    // A body of no announced size that goes on past the probe's size is not
    // the file probed: never cut there and reported whole. Every new probe
    // says the same, so the download ends in an error after its restarts.
    void endlessBodyPastTheProbedSizeFails_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("to the connection's end") << false;
        QTest::newRow("chunked") << true;
    }
    // The probe says 300000 bytes and the body runs on past them. Each attempt is given up and
    // started over with a new probe that says the same, until the restarts are used up.
    void endlessBodyPastTheProbedSizeFails()
    {
        QFETCH(bool, chunked);
        fake::HttpSide::Resource r;
        r.size = 300000; // what HEAD announces; the GET's body never ends
        r.endless = true;
        r.chunked = chunked;
        const QString path = QStringLiteral("/endless-%1").arg(chunked);
        web->setResource(path, r);
        const QString target = dir.filePath(QStringLiteral("endless-%1.bin").arg(chunked));
        // Events of earlier tests are still in the list; counting from here finds only the
        // disconnects of this download.
        const int before = web->events.count();
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        QVERIFY(ev.waitEnd(20000));
        // Leaves time for a second end signal or one more request, which the exact counts below
        // would then show.
        QTest::qWait(100);
        QCOMPARE(ev.ends(), kFailed);
        // The first attempt plus each allowed restart: one GET fewer would mean giving up early,
        // one more that the limit is not kept.
        QCOMPARE(gets().size(), DownloadManagerHTTP::kMaxRestarts + 1);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part")));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part.meta")));
        // Every request was ended, not left to run.
        QVERIFY(fake::waitForCountOf(web->events, QStringLiteral("disconnect"), 1, before, 10000));
    }

    // Answers that disagree with the probe (another version, another size) or
    // that are not the rest of the part: the file is fetched again from byte 0
    // and finished whole, or the download fails; never spliced, never cut.
    void disagreeingAnswers_data()
    {
        QTest::addColumn<bool>("withPart");       // an earlier attempt left 1000 bytes of the probed file, noted
        QTest::addColumn<Resource>("probed");     // what the first HEAD sees (and the part came from)
        QTest::addColumn<Resource>("first");      // the first GET's answer
        QTest::addColumn<Resource>("then");       // every later request's
        QTest::addColumn<QByteArray>("expected"); // the finished file; empty: an error
        QTest::addColumn<int>("getsSent");
        QTest::addColumn<QByteArray>("partLeft"); // after an error; empty: no part, no note

        // Takes the resource by value and returns the changed copy, so v1 and v2 stay without a
        // validator for the rows that need them bare.
        const auto with = [](Resource r, const QByteArray &name, const QByteArray &value) {
            r.headers.append({name, value});
            return r;
        };
        const Resource v1 = paced(body);
        const Resource v1e = with(v1, "ETag", "\"v1\"");
        const Resource v1m = with(v1, "Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT");
        const Resource v2 = paced(otherVersion(5000));
        const Resource v2e = with(v2, "ETag", "\"v2\"");
        const Resource v2m = with(v2, "Last-Modified", "Wed, 16 Dec 2026 09:00:00 GMT");
        const Resource longer = paced(otherVersion(7000));
        // Normally an If-Range naming an old version brings the whole new file. A server that
        // ignores the header sends a 206 from the new version instead, and the client has to
        // notice the difference itself.
        Resource ignoring = v2e;
        ignoring.ignoreIfRange = true;
        Resource ignoringM = v2m;
        ignoringM.ignoreIfRange = true;
        Resource ignoringBare = v2;
        ignoringBare.ignoreIfRange = true;
        Resource longerWhole = longer;
        longerWhole.honourRange = false;
        Resource longerClosing = longer;
        longerClosing.contentLength = false;
        Resource longerChunked = longer;
        longerChunked.chunked = true;
        Resource shorterClosing = paced(otherVersion(3000));
        shorterClosing.contentLength = false;
        shorterClosing.honourRange = false; // a 200: its size is only where the connection ends
        // The GET ends at 3000 bytes by closing the connection while the HEAD promises 5000.
        // Without a length in the answer, only the probe's size can tell that something is
        // missing.
        shorterClosing.headAs = std::make_shared<const Resource>(v1);
        // The HEAD describes v1 on every request, not just the first. Each restart therefore meets
        // the same contradiction, and only the limit on restarts ends the download.
        Resource lyingSize = longer;
        lyingSize.headAs = std::make_shared<const Resource>(v1);
        Resource lyingVersion = v2e;
        lyingVersion.headAs = std::make_shared<const Resource>(v1e);
        // Serves the right bytes under a Content-Range given by the row, so that only the header
        // decides whether the answer is accepted.
        const auto ranged = [&](const QByteArray &contentRange) {
            Resource r = v1;
            r.contentRange = contentRange;
            return r;
        };
        const QByteArray none;
        const QByteArray kept = QByteArray(1000, 'P');
        // The number of GETs when every attempt is answered with something that disagrees with its
        // probe.
        const int all = DownloadManagerHTTP::kMaxRestarts + 1;

        // The GET asks for "bytes=1000-" with If-Range "v1" and gets a 206 marked "v2". That is
        // dropped, the second GET asks for "bytes=0-", and the file is v2's 5000 bytes without any
        // of the old 'P's.
        QTest::newRow("206 of another ETag (If-Range ignored)")
            << true << v1e << ignoring << v2e << v2.body << 2 << none;
        QTest::newRow("206 of another Last-Modified") << true << v1m << ignoringM << v2m << v2.body << 2 << none;
        QTest::newRow("206 naming no version to an If-Range")
            << true << v1e << ignoringBare << v2e << v2.body << 2 << none;
        QTest::newRow("206 of another total") << true << v1 << longer << longer << longer.body << 2 << none;
        QTest::newRow("200 of another size") << false << v1 << longer << longer << longer.body << 2 << none;
        QTest::newRow("200 of another size to a range")
            << true << v1 << longerWhole << longer << longer.body << 2 << none;
        // The body passes byte 5000, which contradicts the probe, so the file is probed again.
        // This time the HEAD gives no length either, nothing disagrees any more, and the 7000
        // bytes are accepted whole.
        QTest::newRow("close-delimited body past the probe's size")
            << false << v1 << longerClosing << longerClosing << longer.body << 2 << none;
        QTest::newRow("chunked body past the probe's size")
            << false << v1 << longerChunked << longerChunked << longer.body << 2 << none;
        QTest::newRow("200 of another ETag") << false << v1e << v2e << v2e << v2.body << 2 << none;
        // Too few bytes look like a broken connection and not like another file: there is no
        // restart, and the 3000 bytes stay with their note for a later attempt.
        QTest::newRow("close-delimited body short of the probe's size")
            << false << v1 << shorterClosing << shorterClosing << none << 1 << otherVersion(3000);
        QTest::newRow("always another size than the probe's") << false << v1 << lyingSize << lyingSize << none
                                                               << all << none;
        QTest::newRow("always another ETag than the probe's") << false << v1e << lyingVersion << lyingVersion
                                                              << none << all << none;
        // A 206 that does not say properly which bytes it holds cannot be placed in the file. The
        // download fails after one GET and leaves the 1000 noted bytes untouched, since nothing
        // speaks against them.
        QTest::newRow("206 without Content-Range") << true << v1 << ranged("-") << v1 << none << 1 << kept;
        QTest::newRow("206 with a malformed Content-Range")
            << true << v1 << ranged("bytes 1000-x/5000") << v1 << none << 1 << kept;
        QTest::newRow("206 not to the file's end")
            << true << v1 << ranged("bytes 1000-1999/5000") << v1 << none << 1 << kept;
        // The "*" leaves the total open, but the range starts at 1000 and ends at 4999, the last
        // byte of the 5000 probed. It is the rest of the file and is accepted.
        QTest::newRow("206 of an unknown total: the rest")
            << true << v1 << ranged("bytes 1000-4999/*") << v1 << kept + body.mid(1000) << 1 << none;
    }
    void disagreeingAnswers()
    {
        QFETCH(bool, withPart);
        QFETCH(Resource, probed);
        QFETCH(Resource, first);
        QFETCH(Resource, then);
        QFETCH(QByteArray, expected);
        QFETCH(int, getsSent);
        QFETCH(QByteArray, partLeft);
        const uint tag = qHash(QByteArray(QTest::currentDataTag()));
        const QString path = QStringLiteral("/changed-%1").arg(tag);
        const QString target = dir.filePath(QStringLiteral("changed-%1.bin").arg(tag));
        const QString part = target + QStringLiteral(".part");
        if (withPart)
            makeOurPart(path, target, probed, 1000);
        if (QTest::currentTestFailed())
            return;
        // The first HEAD has to describe the probed file while the GET answers as another, or
        // there would be nothing to disagree with. Rows that set a HEAD of their own keep it.
        if (!first.headAs)
            first.headAs = std::make_shared<const Resource>(probed);
        // The queued answer is used up before the lasting one, so the first attempt meets the
        // change and later attempts meet the settled state. It is queued after makeOurPart(),
        // which queues an answer for the same path.
        web->queueResource(path, first);
        web->setResource(path, then);
        web->requests.clear();

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        QVERIFY(ev.waitEnd(30000));
        QTest::qWait(100);
        const QList<fake::Record> g = gets();
        QCOMPARE(g.size(), getsSent);
        if (withPart)
            QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "Range"), QByteArray("bytes=1000-"));
        // Every new start asks for the whole file, naming no old version.
        for (int i = 1; i < g.size(); ++i) {
            QCOMPARE(fake::HttpSide::header(g.at(i).bytes, "Range"), QByteArray("bytes=0-"));
            QCOMPARE(fake::HttpSide::header(g.at(i).bytes, "If-Range"), QByteArray());
        }
        // An empty expected value means that the row ends in an error; the checks after this block
        // are for those rows.
        if (!expected.isEmpty()) {
            QCOMPARE(ev.ends(), kFinished);
            QCOMPARE(readFile(target), expected);
            QVERIFY(!QFileInfo::exists(part));
            QVERIFY(!QFileInfo::exists(part + QStringLiteral(".meta")));
            QCOMPARE(ev.progress.last().at(0).toLongLong(), qint64(expected.size()));
            return;
        }
        QCOMPARE(ev.ends(), kFailed);
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(readFile(part), partLeft);
        // readFile() gives the same for no file and an empty one, so the comparison above cannot
        // show that the part is gone. Part and note have to stay or go together.
        QCOMPARE(QFileInfo::exists(part), !partLeft.isEmpty());
        QCOMPARE(QFileInfo::exists(part + QStringLiteral(".meta")), !partLeft.isEmpty());
    }

    // A part or note that is not a regular file of this user's in a folder no
    // other account may write is never continued, read through a link or
    // opened for writing: the file comes whole from byte 0 into a new part,
    // and nothing else is touched. A FIFO does not block the thread.
    void untrustedPartIsNotContinued_data()
    {
        QTest::addColumn<QString>("what");
        for (const char *row : {"FIFO as the note", "FIFO as the part", "link as the part", "link as the note",
                                "another account's part", "another account's note",
                                "our part in a folder others can write",
                                "our part in a folder another group can write"})
            QTest::newRow(row) << QString::fromLatin1(row);
    }
    // Starts from a part that would be continued, spoils exactly one thing about it or its folder,
    // and expects a plain download from byte 0. Whatever the spoiled name leads to must keep its
    // bytes.
    void untrustedPartIsNotContinued()
    {
        QFETCH(QString, what);
        const bool stranger = what.startsWith(QLatin1String("another account")) || what.endsWith(QLatin1String("group can write"));
        // Only rows that need chown to another uid or gid are skipped without root; links, FIFOs
        // and a folder open to everybody can be set up by any user.
        if (stranger && ::geteuid() != 0)
            QSKIP("giving a file to another account needs root");
        const uint tag = qHash(what);
        const QString path = QStringLiteral("/untrusted-%1").arg(tag);
        const QString target = ourPartInFolder(QStringLiteral("untrusted-%1").arg(tag), path);
        if (QTest::currentTestFailed())
            return;
        const QString folder = QFileInfo(target).absolutePath();
        const QString part = target + QStringLiteral(".part");
        const QString note = part + QStringLiteral(".meta");
        // Without a note the part would be refused anyway, and every row would pass without
        // testing what it names.
        QVERIFY(QFileInfo::exists(note));

        // What must stay as it was.
        const QString victim = dir.filePath(QStringLiteral("victim-%1").arg(tag));
        QByteArray victimBytes;
        QStringList fifos;
        if (what == QLatin1String("FIFO as the note") || what == QLatin1String("FIFO as the part")) {
            const QString fifo = what.endsWith(QLatin1String("note")) ? note : part;
            QVERIFY(QFile::remove(fifo));
            QVERIFY(::mkfifo(enc(fifo).constData(), 0600) == 0);
            fifos << fifo;
        } else if (what == QLatin1String("link as the part")) {
            // As long as the part it replaces, so the length recorded in the note gives no reason
            // to refuse it; only the link does.
            victimBytes = QByteArray(1000, 'V');
            writeFile(victim, victimBytes);
            QVERIFY(QFile::remove(part));
            QVERIFY(QFile::link(victim, part));
        } else if (what == QLatin1String("link as the note")) {
            // The link leads to an exact copy of the valid note. Its contents would allow the part
            // to be continued, so the refusal has to come from the note being a link.
            victimBytes = readFile(note);
            writeFile(victim, victimBytes);
            QVERIFY(QFile::remove(note));
            QVERIFY(QFile::link(victim, note));
        } else if (what == QLatin1String("another account's part")) {
            // A second name keeps the stranger's file to look at afterwards.
            victimBytes = readFile(part);
            // Both names share one inode. When the download removes or replaces the part's name,
            // the file stays reachable through the victim's, and a write into it would show there.
            QVERIFY(::link(enc(part).constData(), enc(victim).constData()) == 0);
            QVERIFY(::chown(enc(part).constData(), 65534, 65534) == 0);
            // Mode 0666 lets every account open the file for reading and writing, so the
            // permissions do not do the download's work: it has to look at the owner.
            QVERIFY(::chmod(enc(part).constData(), 0666) == 0);
        } else if (what == QLatin1String("another account's note")) {
            QVERIFY(::chown(enc(note).constData(), 65534, 65534) == 0);
        } else if (what == QLatin1String("our part in a folder others can write")) {
            QVERIFY(::chmod(enc(folder).constData(), 0777) == 0);
        } else {
            // Keeps the user as owner and changes only the group. With 0770 the members of that
            // group can write, while the bits for others stay clear, unlike in the 0777 row.
            QVERIFY(::chown(enc(folder).constData(), ::geteuid(), 65534) == 0);
            QVERIFY(::chmod(enc(folder).constData(), 0770) == 0);
        }
        web->requests.clear();

        bool blocked = false;
        {
            // A download blocked on a FIFO would hold this thread for good.
            FifoWatchdog watchdog(fifos, 15000);
            DownloadManager dm;
            Events ev(&dm);
            dm.setDownloadSaveFile(target);
            dm.download(web->url(path));
            QVERIFY(ev.waitEnd(30000));
            blocked = watchdog.stop();
            // Once the watchdog has freed a blocked reader, the download may still finish
            // correctly, so a good result alone would hide the hang.
            QVERIFY2(!blocked, "the download blocked on a FIFO");
            QCOMPARE(ev.ends(), kFinished);
        }
        ::chmod(enc(folder).constData(), 0700);
        const QList<fake::Record> g = gets();
        QCOMPARE(g.size(), 1);
        QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "Range"), QByteArray("bytes=0-"));
        QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "If-Range"), QByteArray());
        const QFileInfo done(target);
        // isFile() follows links and would accept a link to a regular file; the second test makes
        // sure that the target is a file itself.
        QVERIFY(done.isFile() && !done.isSymLink());
        QCOMPARE(readFile(target), body);
        // exists() also follows links and calls a dangling one missing. Asking for a link as well
        // shows that nothing is left under the name.
        QVERIFY(!QFileInfo::exists(part) && !QFileInfo(part).isSymLink());
        QVERIFY(!QFileInfo::exists(note) && !QFileInfo(note).isSymLink());
        if (!victimBytes.isEmpty())
            QCOMPARE(readFile(victim), victimBytes);
    }

    // Where each user has a group of their own and a 002 umask, the user's
    // folders are group-writable: a part there is continued only while that
    // group is the user's alone, by the account databases and the folder's ACL.
    void partInOwnGroupFolder_data()
    {
        // The first row is the case that may be continued; each of the others changes one
        // condition and must lead to a download from byte 0.
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("continued");
        QTest::newRow("the user's private group") << QStringLiteral("private") << true;
        QTest::newRow("a member listed in the group") << QStringLiteral("member") << false;
        QTest::newRow("another account's primary group") << QStringLiteral("other primary") << false;
        QTest::newRow("the group named otherwise") << QStringLiteral("named otherwise") << false;
        QTest::newRow("not the user's primary group") << QStringLiteral("not primary") << false;
        QTest::newRow("accounts also from a directory service") << QStringLiteral("ldap") << false;
        QTest::newRow("name-service configuration unreadable") << QStringLiteral("unreadable") << false;
        QTest::newRow("an extended ACL entry") << QStringLiteral("acl") << false;
    }
    // Replaces the system's account databases with a FakeAccounts built around the folder's real
    // gid, so the outcome does not depend on the users and groups of the machine that runs the
    // test.
    void partInOwnGroupFolder()
    {
        QFETCH(QString, what);
        QFETCH(bool, continued);
        const uint tag = qHash(what);
        const QString path = QStringLiteral("/owngroup-%1").arg(tag);
        const QString target = ourPartInFolder(QStringLiteral("owngroup-%1").arg(tag), path);
        if (QTest::currentTestFailed())
            return;
        const QString folder = QFileInfo(target).absolutePath();
        struct stat st {};
        // The gid is read from the folder and not assumed to be the process's own, since a folder
        // can take over the group of its parent.
        QVERIFY(::stat(enc(folder).constData(), &st) == 0);

        FakeAccounts accounts;
        accounts.user = ::geteuid();
        accounts.primary = what == QLatin1String("not primary") ? st.st_gid + 1 : st.st_gid;
        accounts.groupId = st.st_gid;
        accounts.groupName = what == QLatin1String("named otherwise") ? "staff" : "alice";
        if (what == QLatin1String("member"))
            accounts.members << "bob";
        // The usual state: the user with the primary group and one unrelated account with a group
        // of its own. Neither makes the folder's group shared.
        accounts.list << qMakePair(accounts.user, accounts.primary) << qMakePair(uid_t(65534), gid_t(65534));
        // This account does not appear in the group's member list; the sharing can be found only
        // by going through the primary groups of all accounts.
        if (what == QLatin1String("other primary"))
            accounts.list << qMakePair(uid_t(1234), st.st_gid);
        if (what == QLatin1String("ldap"))
            accounts.nsswitch = "passwd:         files systemd ldap\ngroup:          files systemd ldap\n";
        if (what == QLatin1String("unreadable"))
            accounts.nsswitch = QByteArray();
        // 0775 is what a umask of 002 gives. The ACL row starts from 0755, because there the
        // group's write bit has to come from the ACL's mask.
        QVERIFY(::chmod(enc(folder).constData(), what == QLatin1String("acl") ? 0755 : 0775) == 0);
        if (what == QLatin1String("acl")) {
            // 0755 with write for another uid: the mode now shows 0775.
            QVERIFY(::setxattr(enc(folder).constData(), "system.posix_acl_access", aclGrantingWrite(65534).constData(),
                               size_t(aclGrantingWrite(65534).size()), 0)
                    == 0);
            // Checks that the ACL took effect. The mode is now the same as in the row that is
            // continued, so only reading the ACL itself can tell the two apart.
            QVERIFY(::stat(enc(folder).constData(), &st) == 0);
            QCOMPARE(int(st.st_mode & 0777), 0775);
        }
        web->requests.clear();
        // The setting is global and points to a local object. It has to be taken back before
        // accounts goes out of scope.
        platform::setAccountDirectory(&accounts);
        {
            DownloadManager dm;
            Events ev(&dm);
            dm.setDownloadSaveFile(target);
            dm.download(web->url(path));
            const bool ended = ev.waitEnd(30000);
            // Comes before the check of ended, since a failed QVERIFY returns at once and would
            // leave the global pointer on a destroyed object for the following tests.
            platform::setAccountDirectory(nullptr);
            QVERIFY(ended);
            QCOMPARE(ev.ends(), kFinished);
        }
        ::removexattr(enc(folder).constData(), "system.posix_acl_access");
        ::chmod(enc(folder).constData(), 0700);
        const QList<fake::Record> g = gets();
        QCOMPARE(g.size(), 1);
        QCOMPARE(fake::HttpSide::header(g.at(0).bytes, "Range"), continued ? QByteArray("bytes=1000-") : QByteArray("bytes=0-"));
        // A continued part keeps its 'P's: the proof that it was not fetched again.
        QCOMPARE(readFile(target), continued ? QByteArray(1000, 'P') + body.mid(1000) : body);
    }

    // A failed transfer whose part nothing could continue (no note: no size
    // or no ranges) leaves no part behind; one with its note stays.
    void failedPartNothingCanContinueIsRemoved_data()
    {
        QTest::addColumn<QByteArray>("acceptRanges");
        QTest::addColumn<int>("headStatus");
        QTest::addColumn<bool>("probeSized");
        QTest::addColumn<bool>("kept");
        QTest::newRow("no ranges") << QByteArray() << 0 << true << false;
        QTest::newRow("probe failed") << QByteArray("bytes") << 405 << true << false;
        QTest::newRow("probe without a size") << QByteArray("bytes") << 0 << false << false;
        QTest::newRow("ranges and a size: kept") << QByteArray("bytes") << 0 << true << true;
    }
    // The same transfer breaks off after 3000 bytes in each row. What differs is whether the probe
    // learned enough for a note, and with it whether the 3000 bytes are of any later use.
    void failedPartNothingCanContinueIsRemoved()
    {
        QFETCH(QByteArray, acceptRanges);
        QFETCH(int, headStatus);
        QFETCH(bool, probeSized);
        QFETCH(bool, kept);
        Resource r = paced(body);
        r.acceptRanges = acceptRanges;
        r.headStatus = headStatus;
        r.dropAt = 3000;
        // Only the HEAD loses its length; the GET still announces one. The row shows that the
        // decision rests on the probe and not on the later answer.
        if (!probeSized) {
            Resource head = r;
            head.contentLength = false;
            r.headAs = std::make_shared<const Resource>(head);
        }
        const uint tag = qHash(QByteArray(QTest::currentDataTag()));
        const QString path = QStringLiteral("/failed-%1").arg(tag);
        web->setResource(path, r);
        const QString target = dir.filePath(QStringLiteral("failed-%1.bin").arg(tag));
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        QVERIFY(ev.waitEnd());
        QTest::qWait(100);
        QCOMPARE(ev.ends(), kFailed);
        QVERIFY(!QFileInfo::exists(target));
        // The kept part holds the real first 3000 bytes; in the other rows the empty result
        // together with the next line means that no file is left.
        QCOMPARE(readFile(target + QStringLiteral(".part")), kept ? body.left(3000) : QByteArray());
        QCOMPARE(QFileInfo::exists(target + QStringLiteral(".part")), kept);
        QCOMPARE(QFileInfo::exists(target + QStringLiteral(".part.meta")), kept);
    }

    // Both requests ask for the body as it is; an answer that comes coded all
    // the same is not the file: the download fails before it takes the body,
    // and a gzip that would inflate to a GiB never grows the process.
    void codedAnswerIsNotTheFile_data()
    {
        QTest::addColumn<QByteArray>("encoding"); // the Content-Encoding sent
        QTest::addColumn<QByteArray>("transfer"); // a Transfer-Encoding sent beside chunked
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<bool>("probeOnly"); // only the HEAD answer is coded
        QTest::addColumn<bool>("plain");     // the GET's header names no coding: the file
        const QByteArray none;
        QTest::newRow("gzip inflating to a GiB") << QByteArray("gzip") << none << false << false << false;
        QTest::newRow("upper-case X-GZIP") << QByteArray("X-GZIP") << none << false << false << false;
        QTest::newRow("identity, then gzip") << QByteArray("identity, gzip") << none << false << false << false;
        QTest::newRow("deflate, chunked") << QByteArray("deflate") << none << true << false << false;
        QTest::newRow("br") << QByteArray("br") << none << false << false << false;
        QTest::newRow("Transfer-Encoding gzip") << none << QByteArray("gzip") << true << false << false;
        QTest::newRow("identity: the file") << QByteArray("identity") << none << false << false << true;
        QTest::newRow("IDENTITY listed twice: the file")
            << QByteArray("IDENTITY , identity") << none << false << false << true;
        // The coded HEAD's size is not the file's: the probe counts as failed.
        QTest::newRow("a coded probe only: the file") << QByteArray("gzip") << none << false << true << true;
    }
    // Sends the body in the row's coding and expects one of two ends: the plain file, or an error
    // with nothing left on disk. Memory is measured around the download for all rows, though only
    // one body could grow to a GiB.
    void codedAnswerIsNotTheFile()
    {
        QFETCH(QByteArray, encoding);
        QFETCH(QByteArray, transfer);
        QFETCH(bool, chunked);
        QFETCH(bool, probeOnly);
        QFETCH(bool, plain);
        // The row is recognised by its tag, so renaming that row without changing this text would
        // quietly swap the large body for a small one.
        const bool big = QByteArray(QTest::currentDataTag()).contains("GiB");
        const QByteArray sent = plain ? body : big ? fake::HttpSide::gzipOfZeros(1LL << 30)
                                                   : fake::HttpSide::gzip(body);
        // The length announced is that of the coded bytes. A download that took them as they came
        // would look complete by its size, so the size cannot reveal the coding.
        Resource r = Resource::of(sent);
        r.contentEncoding = encoding;
        r.chunked = chunked;
        if (!transfer.isEmpty())
            r.headers.append(qMakePair(QByteArray("Transfer-Encoding"), transfer));
        // Here the HEAD describes a gzip of the body and the GET sends the body plain. The coded
        // size differs from 5000, and using it would make the good answer look wrong.
        if (probeOnly) {
            Resource head = Resource::of(fake::HttpSide::gzip(body));
            head.contentEncoding = encoding;
            r.contentEncoding.clear();
            r.headAs = std::make_shared<const Resource>(head);
        }
        const uint tag = qHash(QByteArray(QTest::currentDataTag()));
        const QString path = QStringLiteral("/coded-%1").arg(tag);
        web->setResource(path, r);
        const QString target = dir.filePath(QStringLiteral("coded-%1.bin").arg(tag));
        // Taken after the body has been built, so the memory that the test itself uses for it
        // belongs to the base. If the peak cannot be reset, the size at the end is compared
        // instead.
        const bool peakKnown = residentsize::resetPeak();
        const qint64 base = residentsize::now();
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        QVERIFY(ev.waitEnd(60000));
        QTest::qWait(100);
        const qint64 grown = (peakKnown ? residentsize::peak() : residentsize::now()) - base;
        QVERIFY2(grown < 64LL * 1024 * 1024, qPrintable(QStringLiteral("grew by %1").arg(grown)));
        const QList<fake::Record> all = web->requests.all();
        QVERIFY(all.size() >= 2);
        // Covers the HEAD as well as the GET. Without a header set by the caller, Qt's network
        // manager asks for compressed bodies and unpacks them itself.
        for (const fake::Record &rec : all)
            if (rec.what.endsWith(path))
                QCOMPARE(fake::HttpSide::header(rec.bytes, "Accept-Encoding"), QByteArray("identity"));
        if (plain) {
            QCOMPARE(ev.ends(), kFinished);
            QCOMPARE(readFile(target), body);
            return;
        }
        QCOMPARE(ev.ends(), kFailed);
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part")));
        QVERIFY(!QFileInfo::exists(target + QStringLiteral(".part.meta")));
    }

    void fileLargerThanTheFreeSpace_data()
    {
        QTest::addColumn<qint64>("free");
        QTest::addColumn<int>("headStatus");
        QTest::addColumn<bool>("contentLength");
        QTest::addColumn<int>("getsSent");
        QTest::addColumn<bool>("refused");
        // The free space is one byte less than the 5000 of the file. The probe already shows this,
        // so no GET is sent at all.
        QTest::newRow("announced by the probe") << qint64(4999) << 0 << true << 0 << true;
        // The refused HEAD gives no size; the length in the GET's own answer is the first chance
        // to notice, hence one GET and still an error.
        QTest::newRow("announced by the answer") << qint64(4999) << 405 << true << 1 << true;
        // No length is ever announced, so the limit can only be met by counting the bytes as they
        // arrive.
        QTest::newRow("unknown size, beyond the free space") << qint64(4999) << 0 << false << 1 << true;
        // Equal is enough: 5000 bytes fit into 5000 free ones. Together with the rows of 4999 this
        // fixes the comparison to the byte.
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
        // The probe replaces the real query for the whole process and captures local variables by
        // reference. It therefore has to be removed before this function can return, which is why
        // the result of waitEnd() is stored first and checked later.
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
        // The reason is checked too, because a refusal for lack of space must be told apart from
        // any other failed download.
        QCOMPARE(dm.lastError(), refused ? DownloadError::NoSpace : DownloadError::None);
        QCOMPARE(QFile::exists(target), !refused);
        if (!refused)
            QCOMPARE(readFile(target), body);
    }

    // However the body is framed (chunks without end, one chunk that never
    // ends, a flood of tiny chunks, a body ended only by the connection) and
    // whatever size the probe announced, the reply never holds more than its
    // buffer: the process does not grow, and the download ends in an error or
    // in the whole file, never in a cut one reported finished.
    void framedBodyKeepsMemoryBounded_data()
    {
        QTest::addColumn<bool>("chunked");
        QTest::addColumn<qint64>("chunkSize"); // 0: one chunk per write
        QTest::addColumn<qint64>("size");      // the made body's size (-1: without end)
        QTest::addColumn<qint64>("probed");    // the size HEAD announces for an endless body (-1: none)
        QTest::addColumn<qint64>("free");      // the free space the download sees
        const qint64 MiB = 1024 * 1024;
        const qint64 GiB = 1024 * MiB;
        QTest::newRow("chunked, endless") << true << qint64(0) << qint64(-1) << qint64(-1) << 64 * MiB;
        // Announces a single chunk of 1 TiB. Its end is never reached, so a reader that waited for
        // whole chunks would have to keep everything that arrives.
        QTest::newRow("one chunk that never ends") << true << (qint64(1) << 40) << qint64(-1) << qint64(-1) << 64 * MiB;
        // With 8 GiB probed and 16 GiB free, neither the size nor the space stops the download in
        // reasonable time; the test ends it by closing the connection.
        QTest::newRow("chunked, endless, 8 GiB probed") << true << qint64(0) << qint64(-1) << 8 * GiB << 16 * GiB;
        QTest::newRow("one endless chunk, 8 GiB probed")
            << true << (qint64(1) << 40) << qint64(-1) << 8 * GiB << 16 * GiB;
        // Chunks of 7 bytes carry about as much framing as data and are slow to take in, so the
        // free space is smaller than in the other endless rows.
        QTest::newRow("tiny chunks, endless") << true << qint64(7) << qint64(-1) << qint64(-1) << 16 * MiB;
        QTest::newRow("tiny chunks, 8 GiB probed") << true << qint64(7) << qint64(-1) << 8 * GiB << 16 * GiB;
        QTest::newRow("to the connection's end, endless") << false << qint64(0) << qint64(-1) << qint64(-1) << 64 * MiB;
        QTest::newRow("to the connection's end, 8 GiB probed")
            << false << qint64(0) << qint64(-1) << 8 * GiB << 16 * GiB;
        QTest::newRow("chunked, whole") << true << qint64(0) << 96 * MiB << qint64(-1) << 16 * GiB;
        QTest::newRow("tiny chunks, whole") << true << qint64(7) << 8 * MiB << qint64(-1) << 16 * GiB;
    }
    // There are three ways to end: a body with a size finishes whole, an endless one without a
    // probed size runs out of free space, and an endless one with a probed size is cut by the
    // test. The process has to stay within the same bound in each.
    void framedBodyKeepsMemoryBounded()
    {
        QFETCH(bool, chunked);
        QFETCH(qint64, chunkSize);
        QFETCH(qint64, size);
        QFETCH(qint64, probed);
        QFETCH(qint64, free);
        const qint64 MiB = 1024 * 1024;
        const qint64 bound = 64 * MiB;
        // A body the probe gave a size to runs on past what this test writes:
        // the server cuts it once this much has arrived.
        const qint64 cutAt = chunkSize > 0 && chunkSize < 1024 ? 16 * MiB : 96 * MiB;
        fake::HttpSide::Resource r;
        r.chunked = chunked;
        r.chunkSize = chunkSize;
        r.endless = size < 0;
        // For an endless body the size is only what the HEAD announces; -1 there means that it
        // announces none.
        r.size = size < 0 ? probed : size;
        const uint tag = qHash(QByteArray(QTest::currentDataTag()));
        const QString path = QStringLiteral("/framed-%1").arg(tag);
        web->setResource(path, r);
        const QString target = dir.filePath(QStringLiteral("framed-%1.bin").arg(tag));
        DownloadManagerHTTP::setFreeSpaceProbe([free](const QString &) { return free; });
        const bool peakKnown = residentsize::resetPeak();
        const qint64 base = residentsize::now();
        DownloadManager dm;
        Events ev(&dm);
        bool cut = false;
        qint64 received = 0;
        connect(&dm, &DownloadManager::EventDownloadProgress, this, [&](qint64 at) {
            // The UI thread busy for a moment (a slow paint): the body must
            // wait for it, not pile up meanwhile.
            if (received == 0)
                QThread::msleep(300);
            received = at;
            // The cut flag keeps the connection from being closed again by reports that still
            // arrive afterwards, and is checked at the end to show that the download did not fail
            // by itself before.
            if (size < 0 && probed > 0 && at >= cutAt && !cut) {
                cut = true;
                web->closeClients();
            }
        });
        // A runaway reply is stopped before it takes the machine's memory.
        bool runaway = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            // Eight times the bound, 512 MiB: far above what the test accepts, so it only steps in
            // when the result is already a failure.
            if (!runaway && residentsize::now() - base > 8 * bound) {
                runaway = true;
                web->closeClients();
            }
        });
        watch.start(10);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(path));
        const bool ended = ev.waitEnd(300000);
        watch.stop();
        QTest::qWait(100);
        DownloadManagerHTTP::setFreeSpaceProbe(nullptr);
        const qint64 grown = (peakKnown ? residentsize::peak() : residentsize::now()) - base;
        // Removed before the checks, because a failed one returns at once and would leave many MiB
        // in the folder for the rest of the run.
        QFile::remove(target + QStringLiteral(".part"));
        QFile::remove(target + QStringLiteral(".part.meta"));
        QVERIFY(ended);
        QVERIFY2(!runaway && grown < bound,
                 qPrintable(QStringLiteral("grew by %1 MiB at %2 MiB received").arg(grown / MiB).arg(received / MiB)));
        if (size >= 0) {
            QCOMPARE(ev.ends(), kFinished);
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.size(), size);
            // The last piece may be shorter than 1 MiB, so the expected length is limited to what
            // remains.
            for (qint64 at = 0; at < size; at += MiB)
                QVERIFY2(f.read(MiB) == made(at, int(qMin(MiB, size - at))), qPrintable(QString::number(at)));
            f.close();
            QFile::remove(target);
            return;
        }
        QCOMPARE(ev.ends(), kFailed);
        QVERIFY(!QFileInfo::exists(target));
        // Tells the two endless cases apart: without a probed size the free space has to be the
        // reason, and with one the failure counts only if this test cut the connection.
        if (probed < 0)
            QCOMPARE(dm.lastError(), DownloadError::NoSpace);
        else
            QVERIFY(cut);
    }

    // No target is set, so the file goes to the download folder under a name that the manager
    // makes up. Parts under such names are cleared away after a failure, those of earlier attempts
    // included, while a part whose name only begins the same way stays.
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
        // The filter matches every file with the prefix, so this one comparison covers the new
        // part, the old part, its note and the user's file.
        QCOMPARE(downloads.entryList({QStringLiteral("Vimbly_*")}, QDir::Files),
                 QStringList{QStringLiteral("Vimbly_notes.exe.part")});
        QFile::remove(downloads.filePath(QStringLiteral("Vimbly_notes.exe.part")));
    }

    void defaultNameInDownloadFolderOwnerOnly()
    {
        web->setResource(QStringLiteral("/pkg"), paced(body));
        // Deletes the folder with everything in it, so the run has to have a download folder of
        // its own. The download then needs to create it.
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
        // Masks out the bits for group and others and the owner's execute bit and expects none of
        // them: a downloaded program is neither open to other accounts nor ready to run.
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
        // The old contents are shorter than and different from the new ones, so an append or a
        // refused replacement would show in the final comparison.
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
    // The first stall is bridged by the transfer itself, which asks for the rest from the bytes it
    // has. A second one is reported as an error, and after that only a call of resume() goes on.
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
        // Two stalls take twice the inactivity limit; the third and the extra 10 s leave room for
        // the paced pieces and a slow machine.
        QVERIFY(ev.waitEnd(3 * DownloadManagerHTTP::kInactivityMs + 10000));
        const QList<fake::Record> g = gets();
        QCOMPARE(g.size(), 2);
        QCOMPARE(fake::HttpSide::header(g.at(1).bytes, "Range"), QByteArray("bytes=2000-"));
        // The automatic second request belongs to the same download, so no second start is
        // signalled; a pause with resume(), by contrast, signals one.
        QCOMPARE(ev.start.count(), 1);
        if (stalls == 1) {
            QCOMPARE(ev.ends(), kFinished);
            QCOMPARE(readFile(target), body);
            return;
        }
        QCOMPARE(ev.ends(), kFailed);
        // 2000 bytes from the first answer and 1000 from the second, both with the body's real
        // bytes.
        QCOMPARE(readFile(target + QStringLiteral(".part")), body.left(3000));
        // The stalled connection was dropped by the client, and no third request followed.
        QVERIFY(fake::waitForCountOf(web->events, QStringLiteral("disconnect"), 2, drops, 10000));
        QCOMPARE(gets().size(), 2);

        // A resume by hand goes on from the part.
        dm.resume();
        // The error is already counted, so waitEnd() would return at once. Waiting for the finish
        // itself is what shows that the resume completed.
        QVERIFY(ev.finish.wait(10000));
        QCOMPARE(ev.error.count(), 1);
        QCOMPARE(fake::HttpSide::header(gets().last().bytes, "Range"), QByteArray("bytes=3000-"));
        QCOMPARE(readFile(target), body);
    }

    // A lost connection is an error at once, unlike a stall, and is not bridged automatically. The
    // part and its note stay, and resume() asks only for the 2000 bytes that are missing.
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
        QCOMPARE(ev.ends(), kFailed);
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
        // Slower than the other tests, so that the pause falls between two pieces and well before
        // the last of the five.
        r.pieceDelayMs = 300;
        r.acceptRanges = acceptRanges;
        web->setResource(QStringLiteral("/pause"), r);
        const QString target = dir.filePath(QStringLiteral("pause-%1.bin").arg(QTest::currentDataTag()));

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        const int before = web->events.count();
        dm.download(web->url(QStringLiteral("/pause")));
        QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty() && ev.progress.last().at(0).toLongLong() >= 1000,
                                 hang::kBoundMs);
        dm.pause();
        // How many pieces had arrived depends on timing, so the length is read here and the later
        // Range header is compared with it and not with a fixed number.
        const qint64 kept = QFileInfo(target + QStringLiteral(".part")).size();
        QVERIFY(kept >= 1000 && kept < 5000);
        // The server sees the paused request go; it would have sent its next pieces into it.
        QVERIFY(fake::waitForCountOf(web->events, QStringLiteral("disconnect"), 1, before, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(ev.finish.count() + ev.error.count(), 0);
        // Bytes still under way when the pause came must not reach the part after it, or the
        // offset of the next request would no longer fit the file.
        QCOMPARE(QFileInfo(target + QStringLiteral(".part")).size(), kept);

        dm.resume();
        QVERIFY(ev.finish.wait(10000));
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(ev.start.count(), 2);
        const QByteArray range = fake::HttpSide::header(gets().last().bytes, "Range");
        // A part of 2000 bytes leads to "bytes=2000-". Without ranges no header is sent, and the
        // body comes again from its first byte.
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
    // Each answer has a body, and saving it would leave an HTML page under the file's name. The
    // Location goes out with every status but matters only for the 302, which has to end in an
    // error like the others.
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
        // Long enough for a followed redirect or a second error to show up in the counts.
        QTest::qWait(200);
        QCOMPARE(ev.ends(), kFailed);
        QVERIFY(!QFile::exists(target));
    }

    // The server refuses HEAD but serves GET. The download goes on without the probe's knowledge,
    // and the 1000 'P's left beside the target are not used.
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
        QCOMPARE(ev.ends(), kFinished);
        QCOMPARE(readFile(target), body);
    }

    void failedRenameReportsErrorAndKeepsBoth()
    {
        web->setResource(QStringLiteral("/file"), paced(body));
        // A folder stands where the file should go: the rename cannot replace it.
        const QString target = dir.filePath(QStringLiteral("taken"));
        // The folder inside makes the target non-empty, so it cannot be cleared away like an empty
        // folder either.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inside")));
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/file")));
        QVERIFY(ev.waitEnd());
        QTest::qWait(100);
        QCOMPARE(ev.ends(), kFailed);
        QVERIFY(QFileInfo(target + QStringLiteral("/inside")).isDir());
        // The transfer itself was complete; only the last step failed. The whole body stays in the
        // part and is not lost with the error.
        QCOMPARE(readFile(target + QStringLiteral(".part")), body);
    }

    void onlyHttpAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("data") << QStringLiteral("data:application/octet-stream,abc");
        QTest::newRow("qrc") << QStringLiteral("qrc:/lang/en.qm");
    }
    // These schemes can be opened by Qt's network classes without any server, so the manager has
    // to refuse them itself. Neither a target nor a part may be created.
    void onlyHttpAddresses()
    {
        QFETCH(QString, url);
        const QString target = dir.filePath(QStringLiteral("scheme-%1").arg(QTest::currentDataTag()));
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(QUrl(url));
        QVERIFY(ev.waitEnd());
        QCOMPARE(ev.ends(), kFailed);
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    }

    // A HEAD answered with a status line and then header lines without end,
    // or with a status line without end: the probe fails at the header's
    // bound and closes its connection at once, and the GET decides. Answered
    // the same way, the download fails within 5 s; answered normally, the
    // whole file comes from byte 0 (a part beside it is not continued).
    // Nothing goes on reading: the manager is destroyed at once.
    void endlessProbeHeader_data()
    {
        QTest::addColumn<EndlessHead>("head");
        QTest::addColumn<bool>("getToo");
        QTest::newRow("header lines, GET the same") << EndlessHead::Lines << true;
        QTest::newRow("header lines, GET answered") << EndlessHead::Lines << false;
        QTest::newRow("status line, GET the same") << EndlessHead::StatusLine << true;
        QTest::newRow("status line, GET answered") << EndlessHead::StatusLine << false;
    }
    void endlessProbeHeader()
    {
        QFETCH(EndlessHead, head);
        QFETCH(bool, getToo);
        Resource endless = paced(body);
        endless.endlessHead = head;
        Resource r = getToo ? endless : paced(body);
        // The HEAD is endless in every row, while the GET is endless only if r was taken from the
        // same resource above.
        r.headAs = std::make_shared<const Resource>(endless);
        const uint tag = qHash(QByteArray(QTest::currentDataTag()));
        const QString path = QStringLiteral("/endless-%1").arg(tag);
        web->setResource(path, r);
        const QString target = dir.filePath(QStringLiteral("endless-%1.bin").arg(tag));
        writeFile(target + QStringLiteral(".part"), QByteArray(1000, 'P'));

        // Held by pointer so that the manager can be destroyed in the middle of the test and the
        // time it takes be measured.
        auto dm = std::make_unique<DownloadManager>();
        Events ev(dm.get());
        dm->setDownloadSaveFile(target);
        QElapsedTimer took;
        took.start();
        dm->download(web->url(path));
        QVERIFY(ev.waitEnd(20000));
        const qint64 tookMs = took.elapsed();
        // Read from the server's clock, because the request records carry times of that clock and
        // the two are compared below.
        const qint64 endedAt = rx->elapsedMs();

        // The probe's failure sends the GET at once (or, with no GET, ends the download).
        const fake::Record probe = web->firstRequest(QStringLiteral("HEAD ") + path);
        QVERIFY(probe.peerPort != 0);
        const fake::Record get = web->firstRequest(QStringLiteral("GET ") + path);
        // A GET that was sent marks the moment the probe was given up; a port of 0 means that no
        // such request was recorded, and then the download's end is that moment.
        const qint64 failedAt = get.peerPort ? get.atMs : endedAt;
        // The client's port tells the probe's connection from the GET's, so closing the second one
        // cannot be mistaken for closing the first.
        const qint64 closedAt = web->connectionEndMs(probe.peerPort, failedAt + fake::HttpSide::kClosedWithinMs);
        QVERIFY2(closedAt >= 0 && closedAt - failedAt <= fake::HttpSide::kClosedWithinMs,
                 qPrintable(QStringLiteral("probe failed at %1 ms, its connection closed at %2 ms")
                                .arg(failedAt)
                                .arg(closedAt)));
        QElapsedTimer destroying;
        destroying.start();
        dm.reset();
        // A transfer still reading an endless header would hold up the destructor or go on after
        // it; a short time here shows that nothing was left to wait for.
        QVERIFY2(destroying.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(destroying.elapsed())));

        if (getToo) {
            QCOMPARE(ev.ends(), kFailed);
            QVERIFY2(tookMs < 5000, qPrintable(QStringLiteral("%1 ms").arg(tookMs)));
            QVERIFY(!QFile::exists(target));
        } else {
            QCOMPARE(ev.ends(), kFinished);
            QCOMPARE(readFile(target), body);
            // Nothing was learned from the probe, so the request carries no Range header, not even
            // "bytes=0-".
            QCOMPARE(fake::HttpSide::header(get.bytes, "Range"), QByteArray());
        }
    }

    // A HEAD of a 64 MiB file that serves ranges, with an ETag and no body,
    // ends the probe at once (the GET follows without waiting for a body),
    // and a part of that file is continued with Range and If-Range. The HEAD
    // says of itself what Qt's network manager says.
    void bigProbedFileIsContinued()
    {
        const qint64 size = 64LL << 20;
        // 3 << 20 is 3145728, so the second download has to ask for "bytes=3145728-".
        const int partBytes = 3 << 20;
        Resource r;
        r.size = size;
        r.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"big-1\"")));
        Resource first = r;
        first.stallAt = partBytes;
        first.stallMs = -1;
        // The lasting answer serves the second download; the queued one, which stops after 3 MiB,
        // is used up by the first.
        web->setResource(QStringLiteral("/big64"), r);
        web->queueResource(QStringLiteral("/big64"), first);
        const QString target = dir.filePath(QStringLiteral("big64.bin"));
        {
            // The first manager is gone before the second starts, so everything needed to continue
            // has to come from the part and the note on disk.
            DownloadManager dm;
            Events ev(&dm);
            dm.setDownloadSaveFile(target);
            dm.download(web->url(QStringLiteral("/big64")));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(target + QStringLiteral(".part")).size() == partBytes, 20000);
            dm.pause();
            QCOMPARE(ev.finish.count() + ev.error.count(), 0);
        }
        web->requests.clear();
        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(target);
        dm.download(web->url(QStringLiteral("/big64")));
        QVERIFY(ev.waitEnd(60000));
        QCOMPARE(ev.ends(), kFinished);

        const fake::Record probe = web->firstRequest(QStringLiteral("HEAD /big64"));
        const fake::Record get = web->firstRequest(QStringLiteral("GET /big64"));
        QVERIFY(probe.peerPort && get.peerPort);
        // A HEAD answer names a length of 64 MiB but has no body. A client that waited for those
        // bytes would hang until a timeout, so the short gap shows that the header alone ended the
        // probe.
        QVERIFY2(get.atMs - probe.atMs < 1000, qPrintable(QStringLiteral("%1 ms").arg(get.atMs - probe.atMs)));
        QCOMPARE(fake::HttpSide::header(get.bytes, "Range"), "bytes=" + QByteArray::number(partBytes) + "-");
        QCOMPARE(fake::HttpSide::header(get.bytes, "If-Range"), QByteArray("\"big-1\""));
        // The bytes before and after the break are both the genuine ones here, so a gap or an
        // overlap at 3 MiB would show as a mismatch.
        QVERIFY(holdsMade(target, size));

        const QByteArray qt = web->requestOfQtManager(QStringLiteral("/qt-reference"));
        QCOMPARE(fake::HttpSide::header(probe.bytes, "User-Agent"), QByteArray("Mozilla/5.0"));
        // Makes sure that the reference has a value at all; otherwise the next comparison would
        // also pass with the header missing on both sides. The value depends on the locale, so it
        // is taken from a real request and not written down.
        QVERIFY(!fake::HttpSide::header(qt, "Accept-Language").isEmpty());
        QCOMPARE(fake::HttpSide::header(probe.bytes, "Accept-Language"), fake::HttpSide::header(qt, "Accept-Language"));
        QFile::remove(target);
    }

    void secondDownloadStopsTheFirst()
    {
        fake::HttpSide::Resource slow = paced(body);
        slow.pieceDelayMs = 300;
        web->setResource(QStringLiteral("/first"), slow);
        // 3000 bytes become 4000 characters in base64. The text differs from the first body in
        // length and contents, so bytes that ended up in the wrong file would show.
        const QByteArray other = pattern(3000).toBase64();
        web->setResource(QStringLiteral("/second"), paced(other));
        const QString first = dir.filePath(QStringLiteral("offer1.bin"));
        const QString second = dir.filePath(QStringLiteral("offer2.bin"));

        DownloadManager dm;
        Events ev(&dm);
        dm.setDownloadSaveFile(first);
        const int before = web->events.count();
        dm.download(web->url(QStringLiteral("/first")));
        // The first transfer has to be running and have written something before it is replaced,
        // or there would be no part to look for at the end.
        QTRY_VERIFY_WITH_TIMEOUT(!ev.progress.isEmpty(), hang::kBoundMs);
        // Changing the target while the first download still runs must not redirect its bytes;
        // they are looked for under the first name below.
        dm.setDownloadSaveFile(second);
        dm.download(web->url(QStringLiteral("/second")));
        QVERIFY(ev.finish.wait(10000));
        // The server sees the first request go before its body is through.
        QVERIFY(fake::waitForCountOf(web->events, QStringLiteral("disconnect"), 1, before, 10000));
        QCoreApplication::processEvents();
        // Events that were still queued have been delivered by now, so a late finish or error of
        // the replaced download would be counted here.
        QCOMPARE(ev.finish.count(), 1);
        QCOMPARE(ev.finish.at(0).at(0).toString(), second);
        QCOMPARE(ev.error.count(), 0);
        QCOMPARE(readFile(second), other);
        // The first stopped, its bytes kept for a later attempt.
        QVERIFY(!QFile::exists(first));
        QVERIFY(QFile::exists(first + QStringLiteral(".part")));
    }
};

// Creates a QCoreApplication, which gives the network code its event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_downloadmanager.moc"
