// The extended screen end to end: the engine adds a monitor beside the one
// output of a private Xvfb (growing its screen), a window moved onto it is
// what the fake receiver decodes, stopping returns and the layout is as it
// was. Where the server has no room, the cast shows the desktop instead.
#include "kits/logger.h"
#include "mirror/stream/desktop_namager.h"
#include "mirror/stream/streampacket.h"
#include "mirror/virtual/virtualmonitor.h"
#include "platform/display.h"
#include "platform/paths.h"
#include "platform/randrmonitor.h"
#include "platform/virtualdisplaydriver.h"
#include "tests/mirror/stream/grabberkinds.h"
#include "tests/support/fake_videosink.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/x11room.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x11undef.h"

#include <cstring>
#include <future>
#include <memory>
#include <optional>

namespace {

Display *gDpy = nullptr;

QImage screenArea(const QRect &r)
{
    XImage *img = XGetImage(gDpy, DefaultRootWindow(gDpy), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()),
                            AllPlanes, ZPixmap);
    QImage out(r.width(), r.height(), QImage::Format_RGB32);
    if (!img)
        return QImage();
    for (int y = 0; y < r.height(); ++y)
        std::memcpy(out.scanLine(y), img->data + y * img->bytes_per_line, size_t(r.width()) * 4);
    XDestroyImage(img);
    return out;
}

// Coloured blocks, so that a misplaced picture cannot pass for the right one.
void paintBlocks(Drawable d, const QRect &r, int seed)
{
    GC gc = XCreateGC(gDpy, d, 0, nullptr);
    const int bw = r.width() / 8, bh = r.height() / 6;
    for (int by = 0; by < 6; ++by) {
        for (int bx = 0; bx < 8; ++bx) {
            XSetForeground(gDpy, gc, ((bx * 37 + seed * 11) % 256) << 16 | ((by * 53 + seed * 7) % 256) << 8
                                         | ((bx * by * 29 + 90) % 256));
            XFillRectangle(gDpy, d, gc, r.x() + bx * bw, r.y() + by * bh, unsigned(bw), unsigned(bh));
        }
    }
    XFreeGC(gDpy, gc);
    XSync(gDpy, False);
}

// The root's background: blocks of another colour scheme for every 1920
// columns, which the server paints again wherever a window moves away.
void setRootBackground(const QSize &size)
{
    const Window root = DefaultRootWindow(gDpy);
    const Pixmap pm = XCreatePixmap(gDpy, root, unsigned(size.width()), unsigned(size.height()),
                                    unsigned(DefaultDepth(gDpy, DefaultScreen(gDpy))));
    for (int x = 0, seed = 1; x < size.width(); x += 1920, ++seed)
        paintBlocks(pm, QRect(x, 0, 1920, size.height()), seed);
    XSetWindowBackgroundPixmap(gDpy, root, pm);
    XFreePixmap(gDpy, pm);
    XClearWindow(gDpy, root);
    XSync(gDpy, False);
}

std::optional<platform::DisplayDevice> virtualDisplay()
{
    for (const platform::DisplayDevice &d : platform::displayDevices())
        if (d.deviceString == QLatin1String(platform::vdd::kDeviceString))
            return d;
    return std::nullopt;
}

using grabberkinds::chosenKinds;
using grabberkinds::RecordingGrabbers;

EngineFactories recordingFactories()
{
    EngineFactories f;
    f.grabbers = std::make_shared<RecordingGrabbers>();
    return f;
}

QString logText()
{
    QFile f(nvlog::Logger::instance().logFilePath());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A bounded stop: a hang fails the test instead of stalling the run.
bool stopsWithin(desktop_namager *e, int ms)
{
    auto stopped = std::async(std::launch::async, [e] { e->stopMirror(); });
    return stopped.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

} // namespace

class TestExtendScreen : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        XInitThreads();
        gDpy = XOpenDisplay(nullptr);
        QVERIFY(gDpy);
        const QString work = qEnvironmentVariable("NORTAVIA_TEST_WORK", QDir::tempPath());
        QVERIFY(nvlog::Logger::instance().setLogFile(work + QStringLiteral("/extend.log")));
        nvlog::Logger::instance().setLevel(nvlog::DebugLevel);
        QSettings nortavia(platform::nortaviaIniPath(), QSettings::IniFormat);
        nortavia.setValue(QStringLiteral("Video/fps"), 10);
        QSettings settings(platform::settingsIniPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("extend_screen_enable"), 1);
        settings.sync();
    }
    void init()
    {
        grabberkinds::clearKinds();
    }
    void cleanup() { destroyVirtualMonitor(); }
    void cleanupTestCase()
    {
        if (gDpy)
            XCloseDisplay(gDpy);
    }

    void castSendsTheWindowOnTheExtendedScreen()
    {
        QVERIFY(fake::setOutputAndScreen(QSize(1920, 1080), QSize(1920, 1080)));
        fake::FakeReceiver rx;
        auto *sink = rx.make<fake::FakeVideoSink>();

        std::unique_ptr<desktop_namager> e(new desktop_namager(rx.address(), recordingFactories()));
        // The engine's monitor: right of the output, on a screen grown to hold it.
        const auto monitor = virtualDisplay();
        QVERIFY(monitor);
        const QRect area(1920, 0, 1920, 1080);
        QCOMPARE(monitor->rect, area);
        QCOMPARE(fake::screenSize(), QSize(3840, 1080));
        QCOMPARE(fake::outputArea(), QRect(0, 0, 1920, 1080));

        // A window of the user's, moved onto the new monitor.
        setRootBackground(fake::screenSize());
        const Window win = XCreateSimpleWindow(gDpy, DefaultRootWindow(gDpy), 100, 100, 640, 360, 0, 0, 0xc03010);
        XMapWindow(gDpy, win);
        XSync(gDpy, False);
        XMoveWindow(gDpy, win, area.x() + 200, 150);
        XSync(gDpy, False);

        e->startMirror();
        QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 2; }, 10000));
        const QList<fake::VideoPacket> ps = sink->packets();
        QCOMPARE(ps[0].type, quint16(kScreenCodecConfig));
        int w = 0, h = 0;
        QVERIFY(fake::spsSize(ps[0].payload, &w, &h));
        QCOMPARE(QSize(w, h), QSize(1920, 1080));
        using K = desktop_namager::GrabberKind;
        // (The monitor came after the engine noted it absent: one rebuild.)
        QTRY_COMPARE_WITH_TIMEOUT(chosenKinds().last(), K::VirtualMonitor, hang::kBoundMs);

        const QImage expected = screenArea(area);
        QVERIFY(fake::psnr(expected, screenArea(QRect(0, 0, 1920, 1080))) < 20.0);
        QTRY_VERIFY_WITH_TIMEOUT(!sink->pictures().isEmpty() && fake::psnr(sink->pictures().last(), expected) >= 30.0,
                                 10000);
        // The window's own part of the picture.
        const QRect inside(200, 150, 640, 360);
        QCOMPARE(expected.pixel(inside.center()) & 0xFFFFFF, 0xc03010u);
        QVERIFY(fake::psnr(sink->pictures().last().copy(inside), expected.copy(inside)) >= 30.0);

        // Moved again, the next pictures follow it.
        XMoveWindow(gDpy, win, area.x() + 1100, 600);
        XSync(gDpy, False);
        const QImage moved = screenArea(area);
        QVERIFY(fake::psnr(moved, expected) < 25.0);
        QTRY_VERIFY_WITH_TIMEOUT(fake::psnr(sink->pictures().last(), moved) >= 30.0, 10000);
        QCOMPARE(e->status(), 0);

        QVERIFY(stopsWithin(e.get(), 5000));
        QCOMPARE(e->status(), 0);
        e.reset();
        // The layout as it was.
        QVERIFY(!virtualDisplay());
        QCOMPARE(fake::screenSize(), QSize(1920, 1080));
        QList<platform::RandrMonitor> monitors;
        QVERIFY(platform::randrMonitors(&monitors));
        QCOMPARE(monitors.size(), 1);
        XDestroyWindow(gDpy, win);
        XSync(gDpy, False);
    }

    void withoutRoomTheDesktopIsCast()
    {
        // An output so wide that a monitor beside it would pass the largest screen.
        QVERIFY(fake::setOutputAndScreen(QSize(4000, 1080), QSize(4000, 1080)));
        fake::FakeReceiver rx;
        auto *sink = rx.make<fake::FakeVideoSink>();
        setRootBackground(QSize(4000, 1080));
        const QImage desktop = screenArea(QRect(0, 0, 4000, 1080));

        std::unique_ptr<desktop_namager> e(new desktop_namager(rx.address(), recordingFactories()));
        QVERIFY(!virtualDisplay());
        QVERIFY(logText().contains(QLatin1String("virtual monitor: cannot add one: the X screen may grow to 5760x2160")));
        QVERIFY(logText().contains(QLatin1String("Create monitor failed waste time: ")));
        QCOMPARE(fake::screenSize(), QSize(4000, 1080));

        e->startMirror();
        QVERIFY(sink->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 2; }, 10000));
        using K = desktop_namager::GrabberKind;
        QCOMPARE(chosenKinds(), QList<K>{K::Screen});
        // The encoder keeps the desktop's aspect ratio within its 1920 x 1080.
        auto showsDesktop = [&] {
            const QList<QImage> pictures = sink->pictures();
            return !pictures.isEmpty() && pictures.last().width() == 1920
                && fake::psnr(pictures.last(), desktop.scaled(pictures.last().size())) >= 30.0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(showsDesktop(), 10000);
        QVERIFY(stopsWithin(e.get(), 5000));
        QCOMPARE(e->status(), 0);
        e.reset();
        QCOMPARE(fake::screenSize(), QSize(4000, 1080));
    }
};

QTEST_GUILESS_MAIN(TestExtendScreen)
#include "tst_extendscreen.moc"
