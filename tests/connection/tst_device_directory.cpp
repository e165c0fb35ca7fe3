// The device directory without any widget: its change signals replayed on a
// plain list always equal its entries, lookups from other threads while the
// UI thread merges and prunes, and the process-wide directory's thread.
#include "connection/DeviceDirectory.h"
#include "tests/support/hangbound.h"

#include <QCollator>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {
MdnsDeviceInfo dev(const QString &name, const QString &ip, const QString &feature = QStringLiteral("0x40"))
{
    MdnsDeviceInfo d;
    d.name = name;
    d.ip = ip;
    d.feature = feature;
    return d;
}

// What a view does with the signals: one row per entry.
struct Replay {
    explicit Replay(DeviceDirectory *d)
    {
        QObject::connect(d, &DeviceDirectory::deviceInserted, d,
                         [this](int i, const MdnsDeviceInfo &r) { rows.insert(i, r); });
        QObject::connect(d, &DeviceDirectory::deviceRemoved, d, [this](int i) { rows.removeAt(i); });
        QObject::connect(d, &DeviceDirectory::cleared, d, [this] { rows.clear(); });
    }
    MdnsDeviceList rows;
};

bool sameRows(const MdnsDeviceList &a, const MdnsDeviceList &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a.at(i).ip != b.at(i).ip || a.at(i).name != b.at(i).name || a.at(i).feature != b.at(i).feature)
            return false;
    return true;
}

// A random round of discovery: a few of six receivers, some renamed.
MdnsDeviceList randomBatch(QRandomGenerator &g)
{
    static const char *names[] = {"Room", "room", "Hall", "会议室", "B", "a"};
    MdnsDeviceList batch;
    const int n = g.bounded(1, 5);
    for (int i = 0; i < n; ++i) {
        const int who = g.bounded(6);
        batch << dev(QString::fromUtf8(names[g.bounded(6)]), QStringLiteral("192.0.2.%1").arg(10 + who),
                     g.bounded(4) == 0 ? QStringLiteral("0x100040") : QStringLiteral("0x40"));
    }
    return batch;
}
} // namespace

class TestDeviceDirectory : public QObject {
    Q_OBJECT
private slots:
    void signalsFollowEntries()
    {
        DeviceDirectory d;
        Replay replay(&d);
        QRandomGenerator g(14);
        QCollator collator(QLocale(QLocale::Chinese, QLocale::AnyCountry));
        for (int step = 0; step < 400; ++step) {
            const int what = g.bounded(10);
            if (what < 7)
                d.merge(randomBatch(g));
            else if (what < 9)
                d.prune();
            else
                d.clear();
            QVERIFY2(sameRows(replay.rows, d.entries()), qPrintable(QString::number(step)));
            QCOMPARE(d.count(), d.entries().size());
            // One entry per address, sorted.
            const MdnsDeviceList e = d.entries();
            for (int i = 0; i < e.size(); ++i) {
                for (int j = i + 1; j < e.size(); ++j)
                    QVERIFY(e.at(i).ip != e.at(j).ip);
                if (i > 0)
                    QVERIFY(collator.compare(e.at(i - 1).name, e.at(i).name) <= 0);
            }
        }
    }

    void takeBatchMergesAndIgnoresNull()
    {
        DeviceDirectory d;
        d.takeBatch(nullptr);
        QCOMPARE(d.count(), 0);
        d.takeBatch(new MdnsDeviceList{dev("B", "192.0.2.2"), dev("A", "192.0.2.3")});
        QCOMPARE(d.count(), 2);
        QCOMPARE(d.entries().first().name, QStringLiteral("A"));
    }

    // Readers on other threads see whole records, each one that some batch
    // carried, while the UI thread keeps changing the entries.
    void lookupsFromOtherThreads()
    {
        DeviceDirectory d;
        std::atomic<bool> stop{false};
        std::atomic<int> bad{0};
        std::atomic<int> found{0};
        auto reader = [&] {
            while (!stop.load()) {
                MdnsDeviceInfo r;
                if (d.findDeviceByIp(QStringLiteral("192.0.2.10"), &r)) {
                    ++found;
                    if (r.ip != QLatin1String("192.0.2.10") || r.feature.isEmpty() || r.name.isEmpty())
                        ++bad;
                }
                for (const MdnsDeviceInfo &e : d.entries())
                    if (!e.ip.startsWith(QLatin1String("192.0.2.")))
                        ++bad;
            }
        };
        std::thread t1(reader), t2(reader);
        QRandomGenerator g(30);
        for (int i = 0; i < 3000; ++i) {
            d.merge(randomBatch(g));
            if (i % 7 == 0)
                d.prune();
        }
        stop.store(true);
        t1.join();
        t2.join();
        QCOMPARE(bad.load(), 0);
        QVERIFY(found.load() > 0);
    }

    // First asked on a worker thread that then ends: the directory still
    // belongs to the application's thread, so queued batches reach it.
    void instanceBelongsToTheApplicationThread()
    {
        DeviceDirectory *seen = nullptr;
        QThread *worker = QThread::create([&] { seen = DeviceDirectory::instance(); });
        worker->start();
        QVERIFY(worker->wait(hang::kBoundMs));
        delete worker;
        QVERIFY(seen);
        QCOMPARE(seen->thread(), QCoreApplication::instance()->thread());
        QMetaObject::invokeMethod(
            seen, [seen] { seen->takeBatch(new MdnsDeviceList{dev("Q", "192.0.2.7")}); }, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(seen->count(), 1, hang::kBoundMs);
        seen->clear();
    }
};

QTEST_GUILESS_MAIN(TestDeviceDirectory)
#include "tst_device_directory.moc"
