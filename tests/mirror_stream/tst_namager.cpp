/*
 * Runs the mirroring engine against a fake receiver in the same process and judges it by the video
 * packets that arrive there. Blocks painted on the X root window, or a test window, are grabbed
 * and encoded as H.264 by the engine, and the fake sink records the packets and decodes their
 * pictures. A test puts a new receiver into m_rx before it makes an engine, because the engine is
 * given that receiver's address. Without a sink nothing listens on the video port. Frames arrive
 * at their own pace, so the checks wait for packets with a time limit or count them over a fixed
 * time.
 */
#include "mirror/desktop_namager.h"
#include "mirror/streampacket.h"
#include "platform/paths.h"
#include "platform/types.h"
#include "tests/support/fake_videosink.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"

#include <QSettings>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <ctime>
#include <memory>

namespace {

quint32 bootTickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    // Milliseconds since boot, with time spent suspended included: 12 s and 345678901 ns give
    // 12345. The 32 bits wrap after about 49 days.
    return quint32(quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1000000);
}

bool isConfig(const fake::VideoPacket &p) { return p.type == kScreenCodecConfig; }
bool isIdrFrame(const fake::VideoPacket &p)
{
    // NAL unit type 5 is a slice of an IDR picture, from which a decoder can start afresh.
    return p.type == kScreenFrame && fake::containsNal(p.payload, 5);
}
int countType(const QList<fake::VideoPacket> &ps, quint16 type)
{
    int n = 0;
    for (const auto &p : ps)
        n += p.type == type;
    return n;
}

// Paints flat coloured blocks on the root window, which is what the grabbers see.
void paintScreen(Display *dpy, int seed)
{
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    // 8 blocks of 240 by 6 of 180 cover 1920 x 1080 exactly.
    for (int by = 0; by < 6; ++by) {
        for (int bx = 0; bx < 8; ++bx) {
            // The seed moves red and green only. Block (1, 1) with seed 1 gets red 48, green 60
            // and blue 119, that is 0x303C77.
            const unsigned long c = ((bx * 37 + seed * 11) % 256) << 16
                | ((by * 53 + seed * 7) % 256) << 8 | ((bx * by * 29 + 90) % 256);
            XSetForeground(dpy, gc, c);
            XFillRectangle(dpy, root, gc, bx * 240, by * 180, 240, 180);
        }
    }
    XFreeGC(dpy, gc);
    XSync(dpy, False);
}

QImage screenshot(Display *dpy, int w, int h)
{
    XImage *img = XGetImage(dpy, DefaultRootWindow(dpy), 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
    QImage out(w, h, QImage::Format_RGB32);
    // Both sides may pad their rows, so the picture is copied row by row.
    for (int y = 0; y < h; ++y)
        memcpy(out.scanLine(y), img->data + y * img->bytes_per_line, size_t(w) * 4);
    XDestroyImage(img);
    return out;
}

} // namespace

class TestNamager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void noListenerGivesStatus260();
    void streamStartsWithConfigThenIdrMatchingTheScreen();
    void streamParamsGiveFreshConfigAtNewSize();
    void idrIntervalGivesPeriodicKeyFrames();
    void pauseStopsFramesResumeRestarts();
    void closedWindowEndsWithMinus261();

private:
    // Needs m_rx to be set, and the caller owns the running engine.
    std::unique_ptr<desktop_namager> startEngine();
    Display *m_dpy = nullptr;
    std::unique_ptr<fake::FakeReceiver> m_rx;
};

void TestNamager::initTestCase()
{
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
    QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("Video/fps"), 10);
    // Writes the rate to disk now, before the first engine is made and can read it.
    ini.sync();
    paintScreen(m_dpy, 0);
    // The duplication grabber gives no pictures under Xvfb yet: the loop is
    // tested with the plain screen grabber in its place.
    desktop_namager::Backends b;
    b.makeGrabber = [](desktop_namager::GrabberKind kind, HWND target) {
        if (kind == desktop_namager::GrabberKind::Duplication)
            kind = desktop_namager::GrabberKind::Screen;
        return desktop_namager::defaultBackends().makeGrabber(kind, target);
    };
    // Set before any engine exists. Only the duplication kind is swapped, the others still reach
    // the default factory as they are.
    desktop_namager::setBackends(b);
}

void TestNamager::cleanupTestCase()
{
    m_rx.reset();
    if (m_dpy)
        XCloseDisplay(m_dpy);
}

std::unique_ptr<desktop_namager> TestNamager::startEngine()
{
    std::unique_ptr<desktop_namager> e(new desktop_namager(m_rx->address()));
    // The reference picture holds no cursor, so the engine must not draw one either.
    e->setDrawCursor(false);
    e->startMirror();
    return e;
}

void TestNamager::noListenerGivesStatus260()
{
    // No sink is added to this receiver, so the connection for video finds nobody.
    m_rx.reset(new fake::FakeReceiver);
    std::unique_ptr<desktop_namager> e(new desktop_namager(m_rx->address()));
    QCOMPARE(e->videoPort(), 51030);
    e->startMirror();
    // The engine has to give up by itself, as stopMirror() is called only at the end, when it has
    // already stopped.
    QTRY_COMPARE_WITH_TIMEOUT(e->isRunning(), false, 5000);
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
    // Taken after painting and before the engine starts, so it shows what the first frame should.
    const QImage expected = screenshot(m_dpy, 1920, 1080);
    // Read before the engine exists, which makes it a lower bound for the timestamps checked
    // below.
    const quint32 before = bootTickMs();
    auto e = startEngine();
    QCOMPARE(e->frameRate(), 10);
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 2; }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(e->firstFrameSent(), 5000);
    QCOMPARE(e->status(), 0);

    const QList<fake::VideoPacket> ps = sink->packets();
    QCOMPARE(ps[0].type, quint16(kScreenCodecConfig));
    // Types 7 and 8 are the sequence and picture parameter sets, which a decoder needs before the
    // first frame.
    QCOMPARE(fake::nalUnitTypes(ps[0].payload), (QList<int>{7, 8}));
    QCOMPARE(ps[1].type, quint16(kScreenFrame));
    // The length is given because the start code begins with zero bytes, at which a plain string
    // would end.
    QVERIFY(ps[1].payload.startsWith(QByteArray("\x00\x00\x00\x01", 4)));
    QVERIFY(fake::containsNal(ps[1].payload, 5));
    for (const auto &p : ps.mid(0, 2)) {
        QCOMPARE(p.length, quint32(p.payload.size()));
        QCOMPARE(p.header.mid(6, 2), QByteArray(2, '\0'));
        // 16 bytes of fields and 112 zero bytes make a header of 128.
        QCOMPARE(p.header.mid(16), QByteArray(112, '\0'));
        // The timestamp is the sender's tick clock of this very machine.
        const quint64 ms = (p.timestamp >> 32) * 1000 + ((p.timestamp & 0xffffffffu) * 1000 >> 32);
        // The timestamp has seconds in its upper 32 bits and a binary fraction in the lower: 5
        // with 0x80000000 is 5000 + 500 = 5500 ms. Converting cuts off the rest, so 1 ms is
        // allowed on either side.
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
    // Encoding loses detail, so the picture is held to a signal to noise ratio of 30 dB instead of
    // equality.
    QVERIFY2(p >= 30.0, qPrintable(QString("%1 dB").arg(p)));

    // Frames keep coming at the configured 10 per second (only the first is a key frame).
    sink->clear();
    QTest::qWait(3000);
    const QList<fake::VideoPacket> later = sink->packets();
    const int frames = countType(later, kScreenFrame);
    // 3 seconds at 10 per second make 30 frames. The range leaves room for a slow machine and for
    // frames at the edges.
    QVERIFY2(frames >= 20 && frames <= 33, qPrintable(QString("%1 frames in 3 s").arg(frames)));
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
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 3; }, 10000));
    // Drops what came at the old size. Old frames may still follow, so the wait looks for a config
    // with a key frame right behind it.
    sink->clear();
    e->setStreamParams(1280, 720, 30, 0);
    QVERIFY(sink->waitFor(
        [](const QList<fake::VideoPacket> &ps) {
            for (int i = 0; i + 1 < ps.size(); ++i)
                if (isConfig(ps[i]) && isIdrFrame(ps[i + 1]))
                    return true;
            return false;
        },
        10000));
    QList<fake::VideoPacket> ps = sink->packets();
    int i = 0;
    // Ends for certain, because the wait above has already seen a config packet.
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
    // A new config is the sign of a restarted encoder, so none may come within the second.
    QCOMPARE(countType(sink->packets(), kScreenCodecConfig), 0);
    e->stopMirror();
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
            // The key frame of the start and three more, about 6 seconds at this interval.
            return n >= 4;
        },
        12000));
    QList<qint64> at;
    const QList<fake::VideoPacket> ps = sink->packets();
    for (int i = 0; i < ps.size(); ++i) {
        if (isIdrFrame(ps[i])) {
            QVERIFY(i > 0 && isConfig(ps[i - 1]));
            at.append(ps[i].atMs);
        }
    }
    // Starts at 2 because the first gap began before the interval was set and may have any length.
    for (int i = 2; i < at.size(); ++i) {
        const qint64 gap = at[i] - at[i - 1];
        QVERIFY2(gap >= 1900 && gap <= 2600, qPrintable(QString("gap %1 ms").arg(gap)));
    }
    // 500 ms is below the 1000 ms minimum: no periodic key frames.
    e->setIdrInterval(500);
    // Lets packets already on their way arrive before the list is cleared.
    QTest::qWait(300);
    sink->clear();
    // Long enough for several key frames at 500 ms, and for one if the old 2000 ms were still in
    // force.
    QTest::qWait(2500);
    QCOMPARE(countType(sink->packets(), kScreenCodecConfig), 0);
    e->stopMirror();
}

void TestNamager::pauseStopsFramesResumeRestarts()
{
    m_rx.reset(new fake::FakeReceiver);
    auto *sink = m_rx->make<fake::FakeVideoSink>();
    auto e = startEngine();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 3; }, 10000));
    e->pause();
    QVERIFY(e->isPaused());
    QTest::qWait(300);
    sink->clear();
    // At 10 frames per second about 15 would arrive in this time if the pause did not hold.
    QTest::qWait(1500);
    QCOMPARE(sink->packets().size(), 0);
    e->resume();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 3; }, 5000));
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
    // The window must exist on the server before the engine is handed its id.
    XSync(m_dpy, False);

    std::unique_ptr<desktop_namager> e(new desktop_namager(m_rx->address()));
    e->setTargetWindow(HWND(win));
    e->startMirror();
    QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 2; }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(e->windowVisible(), 5000);
    const QList<fake::VideoPacket> ps = sink->packets();
    int w = 0, h = 0;
    QVERIFY(fake::spsSize(ps[0].payload, &w, &h));
    // The stream takes the window's size, not the screen's 1920 x 1080.
    QCOMPARE(QSize(w, h), QSize(400, 300));

    // Destroyed while the engine is capturing it. The engine must notice, set -261 and stop
    // without being told.
    XDestroyWindow(m_dpy, win);
    XSync(m_dpy, False);
    QTRY_COMPARE_WITH_TIMEOUT(e->status(), -261, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(e->isRunning(), false, 5000);
    e->stopMirror();
}

QTEST_MAIN(TestNamager)
#include "tst_namager.moc"
