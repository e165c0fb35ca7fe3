// The audio device monitor against a real sound server: which sink it
// watches, and that volume and mute changes reach the callback on the sound
// client's thread.
#include "mirror/audio/AudioDeviceMonitor.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"

#include <QTest>
#include <QThread>

#include <atomic>
#include <mutex>
#include <vector>

using AudioDevMonitorSpace::AudioDeviceMonitor;

namespace {
// Collects what the monitor's callback reports, so that a test on the main thread can check calls
// made on another one. A test opens a sink by name, installs a callback that forwards to add(),
// changes the sink with pactl and then polls last() or count until the change shows up. The mutex
// guards both vectors; the two atomics can be read without it.
struct Calls {
    std::mutex m;
    std::vector<float> levels;
    std::vector<void *> owners;
    std::atomic<bool> onMainThread{false};
    std::atomic<int> count{0};
    QThread *mainThread = nullptr;
    void add(int event, float level, void *owner)
    {
        // Calls for other events leave no trace at all, so count and the thread check cover event
        // 2 alone.
        if (event != 2)
            return;
        std::lock_guard<std::mutex> lock(m);
        levels.push_back(level);
        owners.push_back(owner);
        if (QThread::currentThread() == mainThread)
            onMainThread = true;
        // Raised after both vectors are filled: a test that sees count at 1 will find the matching
        // level stored.
        ++count;
    }
    float last()
    {
        std::lock_guard<std::mutex> lock(m);
        // -2 means that nothing was recorded yet. It cannot be mistaken for a reported value in
        // these tests, which expect 0 to 1 for a volume and -1 for mute.
        return levels.empty() ? -2.f : levels.back();
    }
};
} // namespace

class TestAudioDeviceMonitor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Empty output means that no sound server answered. A failure in initTestCase makes Qt
        // Test skip all the test functions.
        QVERIFY(!pulsetest::pactl({QStringLiteral("info")}).isEmpty());
        QVERIFY(!pulsetest::loadNullSink(QStringLiteral("hyphen"), QStringLiteral("Test-Cast-Audio")).isEmpty());
        QVERIFY(!pulsetest::loadNullSink(QStringLiteral("castaudio2"), QStringLiteral("Test Cast Audio")).isEmpty());
    }

    // The tests share the one monitor instance, so a callback, owner pointer or open device left
    // behind would carry over into the next test. Runs after a failed test too.
    void cleanup()
    {
        AudioDeviceMonitor *m = AudioDeviceMonitor::instance();
        m->setVolumeCallback({});
        m->setUserData(nullptr);
        m->closeRenderDevice();
    }

    void nameRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("opens");
        QTest::newRow("cast audio") << QStringLiteral("cast audio") << true;
        // The description "Test Cast Audio" is found by its lower-case form, while the capitals in
        // "Cast Audio" below match nothing: case is forgiven in the sink, not in the name asked
        // for.
        QTest::newRow("mixed-case sink description matches") << QStringLiteral("test cast audio") << true;
        QTest::newRow("hyphen in place of the space") << QStringLiteral("test-cast-audio") << true;
        QTest::newRow("name compared as given") << QStringLiteral("Cast Audio") << false;
        QTest::newRow("no such device") << QStringLiteral("vimbly audio") << false;
    }
    void nameRule()
    {
        QFETCH(QString, name);
        QFETCH(bool, opens);
        AudioDeviceMonitor *m = AudioDeviceMonitor::instance();
        QCOMPARE(m->openRenderDeviceByName(name), opens);
        // A failed open must leave the monitor reporting "not muted".
        if (!opens)
            QCOMPARE(m->isRenderMuted(), false);
    }

    void hyphenDoesNotMatchCastAudio()
    {
        // Only "Test-Cast-Audio" and the run's "cast audio" exist: the hyphen one is never picked.
        const QString module = pulsetest::moduleOfSink(QStringLiteral("castaudio2"));
        // Both module ids are looked up before anything is unloaded, and the test stops here if
        // either is missing.
        const QString runSink = pulsetest::moduleOfSink(QStringLiteral("cast_audio"));
        QVERIFY(!module.isEmpty() && !runSink.isEmpty());
        pulsetest::pactl({QStringLiteral("unload-module"), runSink});
        pulsetest::pactl({QStringLiteral("unload-module"), module});
        AudioDeviceMonitor *m = AudioDeviceMonitor::instance();
        // The result is only stored for now. A failing QVERIFY returns from the test at once,
        // which would leave the later tests without the two sinks, so it waits until both are
        // loaded again.
        const bool opened = m->openRenderDeviceByName(QStringLiteral("cast audio"));
        pulsetest::loadNullSink(QStringLiteral("castaudio2"), QStringLiteral("Test Cast Audio"));
        pulsetest::loadNullSink(QStringLiteral("cast_audio"), QStringLiteral("cast audio"));
        QVERIFY(!opened);
    }

    void volumeAndMuteReachCallback()
    {
        const QString sink = QStringLiteral("castaudio2");
        // A known start, unmuted at 100%, makes the later 75% a real change that the server has to
        // announce.
        pulsetest::pactl({QStringLiteral("set-sink-mute"), sink, QStringLiteral("0")});
        pulsetest::pactl({QStringLiteral("set-sink-volume"), sink, QStringLiteral("100%")});
        // "cast_audio" comes first; watch the second one by its own name.
        AudioDeviceMonitor *m = AudioDeviceMonitor::instance();
        QVERIFY(m->openRenderDeviceByName(QStringLiteral("test cast audio")));
        QCOMPARE(m->isRenderMuted(), false);
        Calls calls;
        calls.mainThread = QThread::currentThread();
        // Only the address matters: each recorded call must hand back this same pointer.
        int owner = 0;
        m->setUserData(&owner);
        m->setVolumeCallback([&calls](int e, float v, void *o) { calls.add(e, v, o); });

        pulsetest::pactl({QStringLiteral("set-sink-volume"), sink, QStringLiteral("75%")});
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(calls.last() - 0.75f) < 0.01f, hang::kBoundMs);
        pulsetest::pactl({QStringLiteral("set-sink-mute"), sink, QStringLiteral("1")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.last(), -1.0f, hang::kBoundMs);
        QCOMPARE(m->isRenderMuted(), true);
        pulsetest::pactl({QStringLiteral("set-sink-mute"), sink, QStringLiteral("0")});
        // The level was -1 just before, so 0.75 here needs a new call: unmuting reports the volume
        // that was kept during the mute.
        QTRY_VERIFY_WITH_TIMEOUT(std::fabs(calls.last() - 0.75f) < 0.01f, hang::kBoundMs);
        QCOMPARE(m->isRenderMuted(), false);
        pulsetest::pactl({QStringLiteral("set-sink-volume"), sink, QStringLiteral("0%")});
        QTRY_COMPARE_WITH_TIMEOUT(calls.last(), 0.0f, hang::kBoundMs);
        // Volume 0 counts as muted although the sink's mute switch is off, yet the callback gets 0
        // and not -1.
        QCOMPARE(m->isRenderMuted(), true);

        QVERIFY(!calls.onMainThread.load());
        // The callback is still installed, so the vector may only be walked under the lock.
        std::lock_guard<std::mutex> lock(calls.m);
        for (void *o : calls.owners)
            QCOMPARE(o, static_cast<void *>(&owner));
    }

    void otherSinksDoNotCallBack()
    {
        AudioDeviceMonitor *m = AudioDeviceMonitor::instance();
        QVERIFY(m->openRenderDeviceByName(QStringLiteral("test cast audio")));
        Calls calls;
        m->setVolumeCallback([&calls](int e, float v, void *o) { calls.add(e, v, o); });
        pulsetest::pactl({QStringLiteral("set-sink-volume"), QStringLiteral("hyphen"), QStringLiteral("40%")});
        // A change of the watched sink afterwards proves the first one was seen and skipped.
        pulsetest::pactl({QStringLiteral("set-sink-volume"), QStringLiteral("castaudio2"), QStringLiteral("60%")});
        QTRY_VERIFY_WITH_TIMEOUT(calls.count.load() >= 1, hang::kBoundMs);
        // Leaves time for a surplus call to arrive; without this pause the count of exactly 1
        // could be checked too early.
        QTest::qWait(200);
        QCOMPARE(calls.count.load(), 1);
        // 0.6 and not 0.4 shows that the one call came from the watched sink.
        QVERIFY(std::fabs(calls.last() - 0.6f) < 0.01f);
    }

    void emptyCallbackCallsNothing()
    {
        AudioDeviceMonitor *m = AudioDeviceMonitor::instance();
        QVERIFY(m->openRenderDeviceByName(QStringLiteral("test cast audio")));
        Calls calls;
        m->setVolumeCallback([&calls](int e, float v, void *o) { calls.add(e, v, o); });
        // The empty function replaces the recording one while the device stays open, so the
        // monitor has to cope with a volume change that has nobody to tell.
        m->setVolumeCallback({});
        pulsetest::pactl({QStringLiteral("set-sink-volume"), QStringLiteral("castaudio2"), QStringLiteral("33%")});
        // Wait until the server has the new level, then a little for a notification to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(pulsetest::pactl({QStringLiteral("get-sink-volume"), QStringLiteral("castaudio2")})
                                     .contains(QLatin1String("33%")), hang::kBoundMs);
        QTest::qWait(300);
        QCOMPARE(calls.count.load(), 0);
    }

    void closedMonitorIsNotMuted()
    {
        AudioDeviceMonitor *m = AudioDeviceMonitor::instance();
        QVERIFY(m->openRenderDeviceByName(QStringLiteral("cast audio")));
        // Closing an open device reports success, and the monitor then falls back to "not muted".
        QVERIFY(m->closeRenderDevice());
        QCOMPARE(m->isRenderMuted(), false);
    }
};

QTEST_GUILESS_MAIN(TestAudioDeviceMonitor)
#include "tst_audiodevicemonitor.moc"
