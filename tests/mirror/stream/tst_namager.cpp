#include "mirror/capture/desktop_dxgicapture.h"
#include "mirror/stream/desktop_namager.h"
#include "mirror/capture/duplicationmanager.h"
#include "mirror/stream/streampacket.h"
#include "platform/displaygeometry.h"
#include "platform/paths.h"
#include "platform/types.h"
#include "tests/mirror/stream/grabberkinds.h"
#include "tests/support/casttestutil.h"
#include "tests/support/fake_videosink.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"
#include "tests/support/logcapture.h"

#include "kits/logger.h"

#include <QDeadlineTimer>
#include <QSettings>
#include <QSharedMemory>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

quint32 bootTickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return quint32(quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000);
}

bool isConfig(const fake::VideoPacket &p) { return p.type == kScreenCodecConfig; }

// The sender's own clock (milliseconds) in a packet's header: when it was
// sent, whenever it arrived.
quint64 sentMs(const fake::VideoPacket &p)
{
    return (p.timestamp >> 32) * 1000 + ((p.timestamp & 0xffffffffu) * 1000 >> 32);
}

// Sender times of the frames (not configurations) among the packets.
QList<quint64> frameTimes(const QList<fake::VideoPacket> &ps)
{
    QList<quint64> at;
    for (const auto &p : ps)
        if (p.type == kScreenFrame)
            at.append(sentMs(p));
    return at;
}

// No faster than the frame rate: the loop starts a frame at least a period
// (less its 5 ms of slack) after the one before; the work of the first frame
// counted may shift its send time by up to slackMs.
void checkPace(const QList<quint64> &at, int periodMs, int slackMs)
{
    QVERIFY(at.size() >= 2);
    const qint64 span = qint64(at.last() - at.first());
    const qint64 least = qint64(at.size() - 1) * (periodMs - 5) - slackMs;
    QVERIFY2(span >= least, qPrintable(QString("%1 frames sent within %2 ms").arg(at.size()).arg(span)));
}

// Waits until no packet came for quietMs on end (or the time is up).
bool waitForQuiet(fake::FakeVideoSink *sink, int quietMs, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int n = sink->packets().size();
        if (!sink->waitFor([n](const QList<fake::VideoPacket> &p) { return p.size() > n; }, quietMs))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}
bool isIdrFrame(const fake::VideoPacket &p)
{
    return p.type == kScreenFrame && fake::containsNal(p.payload, 5);
}
int countType(const QList<fake::VideoPacket> &ps, quint16 type)
{
    int n = 0;
    for (const auto &p : ps)
        n += p.type == type;
    return n;
}

class Animator : public QObject {
public:
    explicit Animator(Display *dpy) : m_dpy(dpy) { m_timer = startTimer(30); }
    ~Animator() override { killTimer(m_timer); }

protected:
    void timerEvent(QTimerEvent *) override
    {
        const Window root = DefaultRootWindow(m_dpy);
        GC gc = XCreateGC(m_dpy, root, 0, nullptr);
        XSetForeground(m_dpy, gc, (m_step++ % 2) ? 0xf0f0f0 : 0x101010);
        XFillRectangle(m_dpy, root, gc, 1920 - 64, 1080 - 64, 64, 64);
        XFreeGC(m_dpy, gc);
        XFlush(m_dpy);
    }

private:
    Display *m_dpy;
    int m_timer = 0;
    int m_step = 0;
};

using grabberkinds::chosenKinds;
using sessiontest::paintScreen;
using sessiontest::screenshot;
using grabberkinds::RecordingGrabbers;

// The engine's grabbers, recorded, unless a test hands its own.
EngineFactories gFactories;
EngineFactories recordingFactories()
{
    EngineFactories f;
    f.grabbers = std::make_shared<RecordingGrabbers>();
    return f;
}

// A duplication manager that plays one outcome again and again.
std::atomic<int> gRectCode{0};
std::atomic<int> gFrameCode{0};
std::atomic<int> gManagers{0};
std::atomic<int> gFrameCalls{0};

class ScriptedManager : public DuplicationManager {
public:
    ScriptedManager() { ++gManagers; }
    int GetOutputRect(QRect *rect) override
    {
        *rect = QRect();
        if (gRectCode.load() != 0)
            return gRectCode.load();
        *rect = QRect(0, 0, 1920, 1080);
        return 0;
    }
    int GetFrame(unsigned char *frame, const QRect &dest) override
    {
        ++gFrameCalls;
        if (gFrameCode.load() >= 0)
            std::memset(frame, 0x40, size_t(dest.width()) * size_t(dest.height()) * 4);
        return gFrameCode.load();
    }
};

// A screen on the loop's own clock: time passes only in the loop's sleeps
// and change waits, so the capture times follow from the scene alone.
struct VirtualScreen {
    QMutex mutex;
    quint32 now = 100000;
    bool started = false;
    quint32 first = 0;              // the first capture; the scene counts from it
    QList<quint32> captures;
    QList<quint32> damage;          // moments after the first capture, ascending
    quint32 capturedUpTo = 0;

    // The next change not yet in a captured picture, or 0 for none.
    quint32 nextDamage()
    {
        for (quint32 d : damage)
            if (first + d > capturedUpTo)
                return first + d;
        return 0;
    }
};
VirtualScreen *gScreen = nullptr;

class VirtualGrabber : public IScreenGrabber {
public:
    explicit VirtualGrabber(bool records) : m_records(records), m_pixels(1920 * 1080 * 4, 0x40) {}
    const unsigned char *Capture() override
    {
        if (m_records) {
            QMutexLocker lock(&gScreen->mutex);
            if (!gScreen->started) {
                gScreen->started = true;
                gScreen->first = gScreen->now;
            }
            gScreen->captures.append(gScreen->now);
            gScreen->capturedUpTo = gScreen->now;
        }
        return m_pixels.data();
    }
    unsigned char *GetBuffer() override { return m_pixels.data(); }
    int GetBufferSize() override { return int(m_pixels.size()); }
    void SetDrawCursor(bool) override {}
    int WaitForChange(int timeoutMs) override
    {
        QMutexLocker lock(&gScreen->mutex);
        const quint32 next = gScreen->nextDamage();
        if (next != 0 && next <= gScreen->now)
            return 1;
        if (next != 0 && next <= gScreen->now + quint32(timeoutMs)) {
            gScreen->now = next;
            return 1;
        }
        gScreen->now += quint32(timeoutMs);
        return 0;
    }

private:
    bool m_records;
    std::vector<unsigned char> m_pixels;
};

} // namespace

class TestNamager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void noListenerGivesStatus260();
    void streamStartsWithConfigThenIdrMatchingTheScreen();
    void streamParamsGiveFreshConfigAtNewSize();
    void requestedSizesOutOfRange_data();
    void requestedSizesOutOfRange();
    void sharedMemoryOfASecureDesktopIsNotRead();
    void idrIntervalGivesPeriodicKeyFrames();
    void pauseStopsFramesResumeRestarts();
    void closedWindowEndsWithMinus261();
    void desktopShownFromTheStart();
    void desktopIsCapturedByDuplication();
    void duplicationFailuresInTheLoop_data();
    void duplicationFailuresInTheLoop();
    void capturesFollowChangesOnTheLoopClock();
    void grabberChoiceOrder_data();
    void grabberChoiceOrder();
    void stageTimesPercentiles_data();
    void stageTimesPercentiles();
    void stageTimesAreKeptAndLoggedEachMinute();

private:
    std::unique_ptr<desktop_namager> startEngine();
    Display *m_dpy = nullptr;
    std::unique_ptr<fake::FakeReceiver> m_rx;
};

void TestNamager::initTestCase()
{
    // The loop's thread and this one both talk to the server, each on its own
    // connection; the application's X platform turns thread support on the same way.
    XInitThreads();
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
    QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Video/fps"), 10);
    ini.sync();
    paintScreen(m_dpy, 0);
    gFactories = recordingFactories();
}

void TestNamager::init()
{
    grabberkinds::clearKinds();
}

void TestNamager::cleanupTestCase()
{
    m_rx.reset();
    if (m_dpy)
        XCloseDisplay(m_dpy);
}

std::unique_ptr<desktop_namager> TestNamager::startEngine()
{
    std::unique_ptr<desktop_namager> e(new desktop_namager(m_rx->address(), gFactories));
    e->setDrawCursor(false);
    e->startMirror();
    return e;
}

void TestNamager::noListenerGivesStatus260()
{
    m_rx.reset(new fake::FakeReceiver);
    std::unique_ptr<desktop_namager> e(new desktop_namager(m_rx->address(), gFactories));
    QCOMPARE(e->videoPort(), 51030);
    e->startMirror();
    QTRY_COMPARE_WITH_TIMEOUT(e->isRunning(), false, 60000);
    QCOMPARE(e->status(), 260);
    QVERIFY(!e->firstFrameSent());
    e->stopMirror();
}

void TestNamager::streamStartsWithConfigThenIdrMatchingTheScreen()
{
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    QVERIFY(sink->isListening());
    paintScreen(m_dpy, 1);
    const QImage expected = screenshot(m_dpy, 1920, 1080);
    const quint32 before = bootTickMs();
    auto e = startEngine();
    QCOMPARE(e->frameRate(), 10);
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 2; }, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(e->firstFrameSent(), 60000);
    QCOMPARE(e->status(), 0);

    const QList<fake::VideoPacket> ps = sink->packets();
    QCOMPARE(ps[0].type, quint16(kScreenCodecConfig));
    QCOMPARE(fake::nalUnitTypes(ps[0].payload), (QList<int>{7, 8}));
    QCOMPARE(ps[1].type, quint16(kScreenFrame));
    QVERIFY(ps[1].payload.startsWith(QByteArray("\x00\x00\x00\x01", 4)));
    QVERIFY(fake::containsNal(ps[1].payload, 5));
    for (const auto &p : ps.mid(0, 2)) {
        QCOMPARE(p.length, quint32(p.payload.size()));
        QCOMPARE(p.header.mid(6, 2), QByteArray(2, '\0'));
        QCOMPARE(p.header.mid(16), QByteArray(112, '\0'));
        // The timestamp is the sender's tick clock of this very machine.
        const quint64 ms = (p.timestamp >> 32) * 1000 + ((p.timestamp & 0xffffffffu) * 1000 >> 32);
        QVERIFY2(ms + 1 >= before && ms <= p.arrivalTick + 1,
                 qPrintable(QString("%1 not in [%2, %3]").arg(ms).arg(before).arg(p.arrivalTick)));
    }
    int w = 0, h = 0;
    QVERIFY(fake::spsSize(ps[0].payload, &w, &h));
    QCOMPARE(QSize(w, h), QSize(1920, 1080));

    QCOMPARE(ps[1].picture, 0);
    const QImage first = sink->pictures().at(0);
    QCOMPARE(first.size(), QSize(1920, 1080));
    const double p = fake::psnr(first, expected);
    QVERIFY2(p >= 30.0, qPrintable(QString("%1 dB").arg(p)));

    // Frames keep coming at the configured 10 per second (only the first is a key frame)
    // while the screen changes; duplication waits for news on a still one.
    // Counted, not timed: how fast a loaded machine gets them out is its own
    // business; faster than 10 per second they may not be sent.
    Animator animator(m_dpy);
    sink->clear();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return countType(p, kScreenFrame) >= 25; },
                          60000));
    const QList<fake::VideoPacket> later = sink->packets();
    checkPace(frameTimes(later), 100, 500);
    QCOMPARE(countType(later, kScreenCodecConfig), 0);
    e->stopMirror();
    QCOMPARE(e->status(), 0);
    QVERIFY(!e->isRunning());
}

void TestNamager::streamParamsGiveFreshConfigAtNewSize()
{
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    auto e = startEngine();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 3; }, 60000));
    sink->clear();
    e->setStreamParams(1280, 720, 30, 0);
    QVERIFY(sink->waitFor(
        [](const QList<fake::VideoPacket> &ps) {
            for (int i = 0; i + 1 < ps.size(); ++i)
                if (isConfig(ps[i]) && isIdrFrame(ps[i + 1]))
                    return true;
            return false;
        },
        60000));
    QList<fake::VideoPacket> ps = sink->packets();
    int i = 0;
    while (!isConfig(ps[i]))
        ++i;
    int w = 0, h = 0;
    QVERIFY(fake::spsSize(ps[i].payload, &w, &h));
    QCOMPARE(QSize(w, h), QSize(1280, 720));
    QVERIFY(ps[i + 1].picture >= 0);
    QCOMPARE(sink->pictures().at(ps[i + 1].picture).size(), QSize(1280, 720));
    QCOMPARE(e->frameRate(), 30);
    // The same parameters again change nothing.
    sink->clear();
    e->setStreamParams(1280, 720, 30, 0);
    QTest::qWait(1000);
    QCOMPARE(countType(sink->packets(), kScreenCodecConfig), 0);
    e->stopMirror();
}

// What a receiver may ask for in a SETUP or heart-beat reply: sizes the
// encoder cannot make keep the current size, and the cast goes on.
void TestNamager::requestedSizesOutOfRange_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<int>("warnings");
    QTest::newRow("1 x 100000") << 1 << 100000 << QSize(1920, 1080) << 1;
    QTest::newRow("100000 x 1") << 100000 << 1 << QSize(1920, 1080) << 1;
    QTest::newRow("one side too small") << 8 << 720 << QSize(1920, 1080) << 1;
    QTest::newRow("one side too large") << 1280 << 8194 << QSize(1920, 1080) << 1;
    QTest::newRow("odd sides made even") << 1281 << 721 << QSize(1280, 720) << 0;
    QTest::newRow("smallest") << 16 << 16 << QSize(16, 10) << 0;
}

void TestNamager::requestedSizesOutOfRange()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, expected);
    QFETCH(int, warnings);
    QTemporaryDir logDir;
    const QString logPath = logDir.path() + QStringLiteral("/log.txt");
    nvlog::Logger::instance().setLogFile(logPath);
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    auto e = startEngine();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 3; }, 60000));
    sink->clear();
    // Asked again and again, as the heart-beat does each second.
    for (int i = 0; i < 3; ++i)
        e->setStreamParams(width, height, 30, 0);
    QVERIFY(sink->waitFor(
        [](const QList<fake::VideoPacket> &ps) {
            for (int i = 0; i + 2 < ps.size(); ++i)
                if (isConfig(ps[i]) && isIdrFrame(ps[i + 1]) && ps[i + 2].type == kScreenFrame)
                    return true;
            return false;
        },
        60000));
    QCOMPARE(e->status(), 0);
    QVERIFY(e->isRunning());
    const QList<fake::VideoPacket> ps = sink->packets();
    int i = 0;
    while (!isConfig(ps[i]))
        ++i;
    int w = 0, h = 0;
    QVERIFY(fake::spsSize(ps[i].payload, &w, &h));
    // The encoder fits the 16:9 screen into a 16 x 16 limit as 16 x 10 (9 made even).
    QCOMPARE(QSize(w, h), expected);
    QVERIFY(ps[i + 1].picture >= 0);
    e->stopMirror();
    QCOMPARE(e->status(), 0);
    nvlog::Logger::instance().closeLogFile();
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(log.readAll().count("out of range"), warnings);
}

// Any local account can create System V segments under the fixed keys that a
// Windows helper would fill; what they hold must never reach the receiver.
void TestNamager::sharedMemoryOfASecureDesktopIsNotRead()
{
    QSharedMemory flag(QStringLiteral("vimbly_desktop_uac_visible"));
    QSharedMemory frame(QStringLiteral("vimbly_desktop_uac"));
    const qint32 bytes = 1920 * 1080 * 4;
    QVERIFY2(flag.create(4), qPrintable(flag.errorString()));
    QVERIFY2(frame.create(4 + bytes), qPrintable(frame.errorString()));
    const qint32 one = 1;
    std::memcpy(flag.data(), &one, 4);
    std::memcpy(frame.data(), &bytes, 4);
    auto *pixels = static_cast<quint32 *>(frame.data()) + 1;
    for (int i = 0; i < 1920 * 1080; ++i)
        pixels[i] = 0xffff0000u; // red, BGRA in memory
    paintScreen(m_dpy, 4);
    const QImage expected = screenshot(m_dpy, 1920, 1080);

    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    auto e = startEngine();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 4; }, 60000));
    e->stopMirror();
    const QList<QImage> pictures = sink->pictures();
    QVERIFY(!pictures.isEmpty());
    for (const QImage &picture : pictures) {
        const double p = fake::psnr(picture, expected);
        QVERIFY2(p >= 30.0, qPrintable(QStringLiteral("%1 dB").arg(p)));
    }
}

void TestNamager::idrIntervalGivesPeriodicKeyFrames()
{
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    auto e = startEngine();
    e->setIdrInterval(2000);
    QVERIFY(sink->waitFor(
        [](const QList<fake::VideoPacket> &ps) {
            int n = 0;
            for (const auto &p : ps)
                n += isIdrFrame(p);
            return n >= 4;
        },
        60000));
    // Gaps on the sender's clock: arrival times would add the network's and
    // the receiver's delays. The loop decides a key frame before encoding it,
    // so the encoder's time may shift a send a little either way; a slow
    // frame may put the next key frame later: it is the first frame after
    // the interval, so it may come as late as the frame before it was
    // (a loaded machine spaces the frames out).
    QList<qint64> at, lead;
    const QList<fake::VideoPacket> ps = sink->packets();
    qint64 lastFrame = -1;
    for (int i = 0; i < ps.size(); ++i) {
        if (isIdrFrame(ps[i])) {
            QVERIFY(i > 0 && isConfig(ps[i - 1]));
            at.append(qint64(sentMs(ps[i])));
            lead.append(lastFrame < 0 ? 0 : qint64(sentMs(ps[i])) - lastFrame);
        }
        if (ps[i].type == kScreenFrame)
            lastFrame = qint64(sentMs(ps[i]));
    }
    for (int i = 2; i < at.size(); ++i) {
        const qint64 gap = at[i] - at[i - 1];
        QVERIFY2(gap >= 1800 && gap <= 2000 + 500 + lead[i],
                 qPrintable(QString("gap %1 ms, %2 ms after the frame before").arg(gap).arg(lead[i])));
    }
    // 500 ms is below the 1000 ms minimum: no periodic key frames. The frame
    // under way when the interval changes may still be one; every frame sent
    // after the first one that left after the change was decided under the
    // new interval. Watched on the sender's clock for 2.5 s from there: five
    // times 500 ms, and past the 2000 ms interval from before.
    e->setIdrInterval(500);
    const quint64 changed = bootTickMs();
    const int seen = sink->packets().size();
    auto firstAfterChange = [seen, changed](const QList<fake::VideoPacket> &ps) {
        for (int i = seen; i < ps.size(); ++i)
            if (ps[i].type == kScreenFrame && sentMs(ps[i]) > changed)
                return i;
        return -1;
    };
    QVERIFY(sink->waitFor(
        [&](const QList<fake::VideoPacket> &ps) {
            const int from = firstAfterChange(ps);
            return from >= 0 && sentMs(ps.last()) >= sentMs(ps[from]) + 2500;
        },
        60000));
    const QList<fake::VideoPacket> after = sink->packets();
    const int from = firstAfterChange(after);
    QVERIFY(countType(after.mid(from + 1), kScreenFrame) >= 5);
    QCOMPARE(countType(after.mid(from + 1), kScreenCodecConfig), 0);
    e->stopMirror();
}

void TestNamager::pauseStopsFramesResumeRestarts()
{
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    auto e = startEngine();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 3; }, 60000));
    e->pause();
    QVERIFY(e->isPaused());
    // A frame under way may still come; then nothing more.
    QVERIFY(waitForQuiet(sink, 300, 60000));
    sink->clear();
    QTest::qWait(1500);
    QCOMPARE(sink->packets().size(), 0);
    e->resume();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 3; }, 60000));
    QCOMPARE(e->status(), 0);
    e->stopMirror();
}

void TestNamager::closedWindowEndsWithMinus261()
{
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    const Window win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 100, 100, 400, 300, 0, 0,
                                           0x3060c0);
    XMapWindow(m_dpy, win);
    XSync(m_dpy, False);

    std::unique_ptr<desktop_namager> e(new desktop_namager(m_rx->address(), gFactories));
    e->setTargetWindow(HWND(win));
    e->startMirror();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 2; }, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(e->windowVisible(), 60000);
    const QList<fake::VideoPacket> ps = sink->packets();
    int w = 0, h = 0;
    QVERIFY(fake::spsSize(ps[0].payload, &w, &h));
    QCOMPARE(QSize(w, h), QSize(400, 300));

    XDestroyWindow(m_dpy, win);
    XSync(m_dpy, False);
    QTRY_COMPARE_WITH_TIMEOUT(e->status(), -261, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(e->isRunning(), false, 60000);
    e->stopMirror();
}

// The heart-beat says whether the shared window is hidden: the desktop is
// shown while the loop still sets up (here it never gets further, no video
// port listens); a window is not, until its tracking has looked at it.
void TestNamager::desktopShownFromTheStart()
{
    m_rx.reset(new fake::FakeReceiver);
    std::unique_ptr<desktop_namager> desktop(new desktop_namager(m_rx->address(), gFactories));
    desktop->startMirror();
    QVERIFY(desktop->windowVisible());
    desktop->stopMirror();

    const Window win = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 100, 100, 400, 300, 0, 0, 0x3060c0);
    XMapWindow(m_dpy, win);
    XSync(m_dpy, False);
    std::unique_ptr<desktop_namager> window(new desktop_namager(m_rx->address(), gFactories));
    window->setTargetWindow(HWND(win));
    window->startMirror();
    QVERIFY(!window->windowVisible());
    window->stopMirror();
    XDestroyWindow(m_dpy, win);
    XSync(m_dpy, False);
}

void TestNamager::desktopIsCapturedByDuplication()
{
    // This server offers what duplication needs, so the loop must pick it.
    QVERIFY(isDxgiAvailable());
    QVERIFY(!desktopDuplicationFailed());
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    paintScreen(m_dpy, 3);
    const QImage still = screenshot(m_dpy, 1920, 1080);
    auto e = startEngine();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 2; }, 60000));
    using K = desktop_namager::GrabberKind;
    QCOMPARE(chosenKinds(), (QList<K>{K::Duplication, K::Screen}));

    // A still screen: each capture waits out its time-out and hands back the
    // previous picture, which is sent again.
    sink->clear();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return countType(p, kScreenFrame) >= 6; },
                          60000));
    const QList<fake::VideoPacket> ps = sink->packets();
    checkPace(frameTimes(ps), 100, 500);
    QCOMPARE(countType(ps, kScreenCodecConfig), 0);
    const QList<QImage> pictures = sink->pictures();
    QVERIFY(!pictures.isEmpty());
    for (const QImage &picture : pictures) {
        const double p = fake::psnr(picture, still);
        QVERIFY2(p >= 30.0, qPrintable(QString("%1 dB").arg(p)));
    }

    // Something drawn: duplication's own frames show it, without a rebuild.
    paintScreen(m_dpy, 13);
    const QImage changed = screenshot(m_dpy, 1920, 1080);
    QVERIFY(fake::psnr(changed, still) < 20.0);
    QTRY_VERIFY_WITH_TIMEOUT(!sink->pictures().isEmpty() && fake::psnr(sink->pictures().last(), changed) >= 30.0,
                             60000);
    QCOMPARE(countType(sink->packets(), kScreenCodecConfig), 0);
    QCOMPARE(chosenKinds().size(), 2);
    e->stopMirror();
    QCOMPARE(e->status(), 0);
}

void TestNamager::duplicationFailuresInTheLoop_data()
{
    using K = desktop_namager::GrabberKind;
    QTest::addColumn<int>("rectCode");
    QTest::addColumn<int>("frameCode");
    QTest::addColumn<QList<int>>("kinds");
    QTest::addColumn<bool>("sends");
    QTest::addColumn<bool>("marked");  // duplication is never chosen again in this process
    QTest::addColumn<int>("frameCalls");  // -1: any number
    QTest::newRow("no output: plain grabber from then on")
        << dupresult::Fail << 0 << QList<int>{int(K::Duplication), int(K::Screen)} << true << true << 0;
    QTest::newRow("unsupported format: the grabber's own plain fallback for good")
        << 0 << dupresult::Unsupported << QList<int>{int(K::Duplication), int(K::Screen)} << true << false << 1;
    QTest::newRow("access lost: rebuilt each time, nothing to send")
        << 0 << dupresult::AccessLost << QList<int>{int(K::Duplication)} << false << false << -1;
}

void TestNamager::duplicationFailuresInTheLoop()
{
    QFETCH(int, rectCode);
    QFETCH(int, frameCode);
    QFETCH(QList<int>, kinds);
    QFETCH(bool, sends);
    QFETCH(bool, marked);
    QFETCH(int, frameCalls);
    gRectCode = rectCode;
    gFrameCode = frameCode;
    gManagers = 0;
    gFrameCalls = 0;
    // A flag of this test's own: the process-wide one would stay set.
    static std::atomic<bool> failed;
    failed = false;
    struct Restore {
        ~Restore()
        {
            setDuplicationManagerFactory(nullptr);
            gFactories = recordingFactories();
        }
    } restore;
    class OwnFlag : public RecordingGrabbers {
    public:
        bool duplicationFailed() override { return failed.load(); }
        void markDuplicationFailed() override { failed = true; }
    };
    gFactories.grabbers = std::make_shared<OwnFlag>();
    setDuplicationManagerFactory([] { return new ScriptedManager; });

    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    paintScreen(m_dpy, 5);
    const QImage expected = screenshot(m_dpy, 1920, 1080);
    auto e = startEngine();
    if (sends) {
        QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 4; }, 60000));
        const QList<fake::VideoPacket> ps = sink->packets();
        QCOMPARE(ps[0].type, quint16(kScreenCodecConfig));
        QVERIFY(isIdrFrame(ps[1]));
        QTRY_VERIFY_WITH_TIMEOUT(sink->pictures().size() >= 2, 60000);
        const double p = fake::psnr(sink->pictures().last(), expected);
        QVERIFY2(p >= 30.0, qPrintable(QString("%1 dB").arg(p)));
    } else {
        // Rebuilt again and again, however slowly the machine gets round to it.
        QTRY_VERIFY2_WITH_TIMEOUT(gManagers.load() >= 5, qPrintable(QString("%1 managers").arg(gManagers.load())),
                                  30000);
        QCOMPARE(sink->packets().size(), 0);
        QVERIFY(e->isRunning());
    }
    QList<int> chosen;
    for (desktop_namager::GrabberKind k : chosenKinds())
        chosen.append(int(k));
    QCOMPARE(chosen, kinds);
    QCOMPARE(failed.load(), marked);
    if (frameCalls >= 0)
        QCOMPARE(gFrameCalls.load(), frameCalls);
    e->stopMirror();
    QCOMPARE(e->status(), 0);
    QVERIFY(!desktopDuplicationFailed());
}

// At 10 frames per second (a 100 ms period) on the loop's own clock: under
// continuous change one capture a period; a change after the period is
// captured when it happens, one within it at the period's end; a still
// screen is captured again every 200 ms.
void TestNamager::capturesFollowChangesOnTheLoopClock()
{
    VirtualScreen screen;
    for (quint32 t = 5; t < 1000; t += 10)
        screen.damage.append(t); // drawn every 10 ms for a second
    screen.damage.append(1137);   // 137 ms after the capture at 1000
    screen.damage.append(1167);   // 30 ms after the capture at 1137
    gScreen = &screen;
    struct Restore {
        ~Restore()
        {
            gFactories = recordingFactories();
            gScreen = nullptr;
        }
    } restore;
    class VirtualGrabbers : public RecordingGrabbers {
    public:
        IScreenGrabber *make(Kind kind, HWND) override
        {
            // The plain grabber's stand-in first picture is not a capture of the loop's.
            return new VirtualGrabber(kind == Kind::Duplication);
        }
    };
    class VirtualClock : public LoopClock {
    public:
        quint32 now() override
        {
            QMutexLocker lock(&gScreen->mutex);
            return gScreen->now;
        }
        void sleep(int ms) override
        {
            QMutexLocker lock(&gScreen->mutex);
            gScreen->now += quint32(std::max(ms, 0));
        }
    };
    gFactories.grabbers = std::make_shared<VirtualGrabbers>();
    gFactories.clock = std::make_shared<VirtualClock>();

    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    auto e = startEngine();
    const QList<quint32> expected{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000,
                                  1137, 1237, 1437, 1637, 1837};
    // Every capture of the scene is encoded and sent.
    QVERIFY(sink->waitFor(
        [&](const QList<fake::VideoPacket> &p) { return countType(p, kScreenFrame) >= expected.size(); }, 60000));
    e->stopMirror();
    QCOMPARE(e->status(), 0);

    QMutexLocker lock(&screen.mutex);
    QList<quint32> at;
    for (quint32 c : screen.captures)
        at.append(c - screen.first);
    QVERIFY2(at.size() >= expected.size(), qPrintable(QString("%1 captures").arg(at.size())));
    QCOMPARE(at.mid(0, expected.size()), expected);
    // Beyond the scene the still screen keeps its repeat, never faster than a period.
    for (int i = 1; i < at.size(); ++i)
        QVERIFY2(at[i] - at[i - 1] >= 100, qPrintable(QString("captures at %1 and %2").arg(at[i - 1]).arg(at[i])));
    for (int i = expected.size(); i < at.size(); ++i)
        QCOMPARE(at[i] - at[i - 1], quint32(200));
}

// First match wins, each with its log line.
void TestNamager::grabberChoiceOrder_data()
{
    using K = GrabberFactory::Kind;
    QTest::addColumn<bool>("extend");
    QTest::addColumn<bool>("primaryOrAbsent");
    QTest::addColumn<bool>("monitor");
    QTest::addColumn<bool>("window");
    QTest::addColumn<bool>("dxgi");
    QTest::addColumn<bool>("dxgiFailed");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("logged"); // empty: no INFO line
    QTest::newRow("extended, monitor primary or gone: plain")
        << true << true << true << true << true << false << int(K::Screen) << QString();
    QTest::newRow("extended, monitor beside: its own grabber")
        << true << false << true << true << true << false << int(K::VirtualMonitor) << "Use capture idd";
    QTest::newRow("a monitor without the setting") << false << true << true << false << true << false
                                                   << int(K::VirtualMonitor) << "Use capture idd";
    QTest::newRow("extended, monitor beside but gone: window")
        << true << false << false << true << true << false << int(K::Window) << QString();
    QTest::newRow("a window") << false << true << false << true << true << false << int(K::Window) << QString();
    QTest::newRow("the desktop: duplication")
        << false << true << false << false << true << false << int(K::Duplication) << "Use caputue dx";
    QTest::newRow("duplication failed before: plain")
        << false << true << false << false << true << true << int(K::Screen) << "Use caputue dc";
    QTest::newRow("no duplication: plain")
        << false << true << false << false << false << false << int(K::Screen) << "Use caputue dc";
}

void TestNamager::grabberChoiceOrder()
{
    QFETCH(bool, extend);
    QFETCH(bool, primaryOrAbsent);
    QFETCH(bool, monitor);
    QFETCH(bool, window);
    QFETCH(bool, dxgi);
    QFETCH(bool, dxgiFailed);
    QFETCH(int, kind);
    QFETCH(QString, logged);
    class Scripted : public GrabberFactory {
    public:
        bool monitor = false, dxgi = false, dxgiFailed = false;
        bool hasVirtualMonitor() override { return monitor; }
        bool duplicationAvailable() override { return dxgi; }
        bool duplicationFailed() override { return dxgiFailed; }
    } grabbers;
    grabbers.monitor = monitor;
    grabbers.dxgi = dxgi;
    grabbers.dxgiFailed = dxgiFailed;
    GrabberFactory::Situation s;
    s.extendScreen = extend;
    s.virtualMonitorPrimaryOrAbsent = primaryOrAbsent;
    s.desktop = HWND(1);
    s.target = window ? HWND(77) : s.desktop;
    LogCapture log;
    QCOMPARE(int(grabbers.choose(s)), kind);
    QStringList infos;
    for (const QString &l : log.lines())
        if (l.startsWith(QStringLiteral("INFO")))
            infos << l;
    if (logged.isEmpty()) {
        QVERIFY2(infos.isEmpty(), qPrintable(infos.join('\n')));
    } else {
        QCOMPARE(infos.size(), 1);
        QVERIFY2(infos[0].endsWith(logged), qPrintable(infos[0]));
    }
}

// The ring's percentiles: element n / 2 and ceil(n * 0.95) - 1 of the
// sorted latest samples, older ones dropped past the capacity.
void TestNamager::stageTimesPercentiles_data()
{
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("samples"); // 1, 2, ... samples
    QTest::addColumn<int>("latest");  // -1: all kept
    QTest::addColumn<double>("p50");
    QTest::addColumn<double>("p95");
    QTest::addColumn<int>("count");
    QTest::newRow("none") << 8 << 0 << -1 << 0.0 << 0.0 << 0;
    QTest::newRow("one") << 8 << 1 << -1 << 1.0 << 1.0 << 1;
    QTest::newRow("twenty") << 64 << 20 << -1 << 11.0 << 19.0 << 20;
    QTest::newRow("a hundred") << 128 << 100 << -1 << 51.0 << 95.0 << 100;
    QTest::newRow("past the capacity: the latest ten") << 10 << 25 << -1 << 21.0 << 25.0 << 10;
    QTest::newRow("the latest four of those kept") << 10 << 25 << 4 << 24.0 << 25.0 << 4;
    QTest::newRow("more asked than kept") << 10 << 6 << 50 << 4.0 << 6.0 << 6;
}

void TestNamager::stageTimesPercentiles()
{
    QFETCH(int, capacity);
    QFETCH(int, samples);
    QFETCH(int, latest);
    QFETCH(double, p50);
    QFETCH(double, p95);
    QFETCH(int, count);
    StageTimes t{size_t(capacity)};
    // Falling where all are kept: the order of arrival does not matter.
    std::vector<int> order;
    for (int i = 1; i <= samples; ++i)
        order.push_back(i);
    if (latest < 0 && samples <= capacity)
        std::reverse(order.begin(), order.end());
    for (int v : order)
        t.add(double(v));
    QCOMPARE(t.added(), quint64(samples));
    const StageTimes::Percentiles p = latest < 0 ? t.percentiles() : t.percentiles(size_t(latest));
    QCOMPARE(p.p50, p50);
    QCOMPARE(p.p95, p95);
    QCOMPARE(int(p.count), count);
}

// A cast keeps the time of each stage of every frame it sends, and logs
// them once a minute of the loop's clock (here a clock that runs fast).
void TestNamager::stageTimesAreKeptAndLoggedEachMinute()
{
    struct Restore {
        ~Restore() { gFactories = recordingFactories(); }
    } restore;
    class FastClock : public LoopClock {
    public:
        quint32 now() override { return m_now += 1500; }
        void sleep(int) override {}

    private:
        std::atomic<quint32> m_now{100000};
    };
    gFactories.clock = std::make_shared<FastClock>();
    LogCapture log;
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    auto e = startEngine();
    const QString line = QStringLiteral("stage times over the last minute:");
    QTRY_VERIFY_WITH_TIMEOUT(log.count(line) >= 2, 30000);
    e->stopMirror();
    QCOMPARE(e->status(), 0);

    const LoopStats stats = e->statistics();
    const int frames = int(stats.frames);
    QVERIFY(frames >= 2);
    // Every frame counted was sent whole.
    QTRY_COMPARE_WITH_TIMEOUT(countType(sink->packets(), kScreenFrame), frames, 60000);
    QVERIFY(stats.keyFrames >= 1);
    for (LoopStats::Stage s : {LoopStats::Pace, LoopStats::Capture, LoopStats::Encode, LoopStats::Send,
                               LoopStats::Iteration})
        QCOMPARE(int(stats.stages[s].added()), frames);
    const StageTimes::Percentiles encode = stats.stages[LoopStats::Encode].percentiles();
    QVERIFY(encode.p50 > 0);
    QVERIFY(encode.p95 >= encode.p50);
    // A whole iteration holds its capture, encode and send.
    const StageTimes::Percentiles whole = stats.stages[LoopStats::Iteration].percentiles();
    QVERIFY(whole.p50 >= encode.p50);

    QRegularExpression info(QStringLiteral("^INFO .*stage times over the last minute: .*capture p50 [0-9.]+ p95 "
                                           "[0-9.]+ ms, .*encode p50 [0-9.]+ p95 [0-9.]+ ms, .*send p50 .* "
                                           "([0-9]+) frames, [0-9]+ key frames in the cast"));
    int logged = 0;
    for (const QString &l : log.lines()) {
        const QRegularExpressionMatch m = info.match(l);
        if (m.hasMatch())
            logged += m.captured(1).toInt();
    }
    // Each frame is in at most one minute's line.
    QVERIFY2(logged >= 1 && logged <= frames, qPrintable(QString("%1 of %2 frames").arg(logged).arg(frames)));
}

QTEST_MAIN(TestNamager)
#include "tst_namager.moc"
