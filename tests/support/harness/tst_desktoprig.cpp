// The Wayland desktops' rig (run-with --desktop=gnome|sway, desktoprig.h):
// the session is a user's (one unprivileged account, its own bus, sound and
// portal), the real portal's ScreenCast hands a stream whose frame is the
// screen as the compositor shows it, GNOME's dialog is answered and
// cancelled, its restore token starts again without one, the pointer reaches
// a native Wayland window, and nothing is left after.
#include "tests/support/desktoprig.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include "tests/support/helperwindows.h"
#include "tests/support/x11undef.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A picture that shows the window's known picture (either of two seeds, the
// stream may carry the one before a change): its best PSNR.
double bestOf(const QImage &got, const QList<int> &seeds)
{
    double best = 0;
    for (int seed : seeds)
        best = qMax(best, fake::psnr(got, desk::knownPicture(got.size(), seed)));
    return best;
}

QString state()
{
    return QStringLiteral("video nodes [%1], portal sessions [%2]")
        .arg(desk::videoNodes().join(QLatin1Char(' ')), desk::portalSessions().join(QLatin1Char(' ')));
}

bool nothingLeft()
{
    return QTest::qWaitFor([] { return desk::videoNodes().isEmpty() && desk::portalSessions().isEmpty(); }, hang::kBoundMs);
}

bool portalRuns()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop"));
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDesktopRig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(desk::current() != desk::Desktop::NoDesktop, "run under run-with --desktop=...");
        qInfo("desktop %s; start-up: %s", qPrintable(desk::name(desk::current())),
              readAll(qEnvironmentVariable("NORTAVIA_TEST_WORK") + QStringLiteral("/desktop/times")).replace('\n', ", ").constData());
    }

    // A user's session: one unprivileged account, its own runtime folder, bus,
    // sound server and displays.
    void session()
    {
        QVERIFY(::getuid() != 0);
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        struct stat st {};
        QCOMPARE(::stat(runtime.constData(), &st), 0);
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(qgetenv("XDG_SESSION_TYPE"), QByteArray("wayland"));
        QCOMPARE(qgetenv("XDG_CURRENT_DESKTOP"), desk::current() == desk::Desktop::Gnome ? QByteArray("GNOME") : QByteArray("sway"));
        QVERIFY(qgetenv("DBUS_SESSION_BUS_ADDRESS").contains(runtime + "/bus"));
        QVERIFY(qgetenv("PULSE_SERVER").contains(runtime));
        QVERIFY(QFileInfo::exists(QFile::decodeName(runtime + '/' + qgetenv("WAYLAND_DISPLAY"))));
        QVERIFY(QFileInfo::exists(qEnvironmentVariable("XAUTHORITY")));

        // The X server is the desktop's Xwayland.
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy));
        QVERIFY(res && res->noutput >= 1);
        XRROutputInfo *out = XRRGetOutputInfo(dpy, res, res->outputs[0]);
        QVERIFY(out);
        QVERIFY2(QByteArray(out->name).startsWith("XWAYLAND"), out->name);
        XRRFreeOutputInfo(out);
        XRRFreeScreenResources(res);
        XCloseDisplay(dpy);

        // pipewire-pulse, with the user's output and the cast's.
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("info")});
        QVERIFY(pactl.waitForFinished(hang::kBoundMs));
        const QByteArray info = pactl.readAllStandardOutput();
        QVERIFY2(info.contains("on PipeWire"), info.constData());
        QVERIFY(info.contains("Default Sink: speakers"));
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sinks")});
        QVERIFY(pactl.waitForFinished(hang::kBoundMs));
        QVERIFY(pactl.readAllStandardOutput().contains("Description: cast audio"));

        const QList<QRect> ms = desk::monitors();
        QVERIFY2(!ms.isEmpty(), qPrintable(desk::lastError()));
        QCOMPARE(ms.first(), QRect(0, 0, 1920, 1080));
    }

    // The compositor's own picture shows the native Wayland window and an X11
    // window of its Xwayland as they are drawn.
    void pictures()
    {
        {
            desk::WaylandWindow window(3);
            QVERIFY2(window.waitShown(), qPrintable(desk::lastError()));
            QCOMPARE(window.size(), QSize(1920, 1080));
            double db = 0;
            QVERIFY2(QTest::qWaitFor([&] { return (db = bestOf(desk::monitorPicture(0), {3})) > 40; }, hang::kBoundMs),
                     qPrintable(QStringLiteral("%1 dB %2").arg(db).arg(desk::lastError())));
        }
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const Window w = helperwin::make(dpy, QRect(100, 100, 480, 320), "rig X11 window", "RigTest");
        double db = 0;
        QRect at;
        const bool seen = QTest::qWaitFor(
            [&] {
                // Wherever and however large the desktop made it.
                XWindowAttributes a{};
                Window child = 0;
                int x = 0, y = 0;
                if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable)
                    return false;
                XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
                at = QRect(x, y, a.width, a.height);
                helperwin::paint(dpy, w, a.width, a.height, 5);
                const QImage got = desk::areaPicture(at.intersected(QRect(0, 0, 1920, 1080)));
                db = fake::psnr(got, helperwin::picture(at.size(), 5).copy(QRect(QPoint(0, 0), got.size())));
                return db > 40;
            },
            hang::kBoundMs);
        QVERIFY2(seen, qPrintable(QStringLiteral("X11 window at %1,%2 %3x%4: %5 dB %6")
                                      .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height()).arg(db).arg(desk::lastError())));
        XDestroyWindow(dpy, w);
        XCloseDisplay(dpy);
    }

    // The real portal's screen cast of a monitor: its stream's frame is the
    // window's known picture; GNOME's dialog answered by the rig, its restore
    // token honoured without one; nothing left after.
    void screenCast()
    {
        const bool gnome = desk::current() == desk::Desktop::Gnome;
        // The window comes after the dialog: mutter may stack a dialog it
        // denies the focus below the focused window, here one covering the
        // whole monitor.
        std::unique_ptr<desk::WaylandWindow> shown;
        desk::WaylandWindow *window = nullptr;
        auto show = [&](int seed) {
            shown.reset(new desk::WaylandWindow(seed));
            window = shown.get();
            return window->waitShown();
        };
        int seed = 1;
        // sway's portal sends a later cast of a still screen no frame until
        // it changes: the window changes while the test waits for one.
        auto nudge = [&] { window->setSeed(seed = seed == 1 ? 2 : 1); };
        QString token;
        {
            desk::PortalCast cast;
            QVERIFY(desk::PortalCast::property(QStringLiteral("AvailableSourceTypes")).toUInt() & 1);
            QCOMPARE(cast.createSession(), 0);
            QVERIFY(cast.sessionPath().startsWith(QLatin1String("/org/freedesktop/portal/desktop/session/")));
            QCOMPARE(cast.selectSources({{QStringLiteral("types"), 1u}, {QStringLiteral("cursor_mode"), 1u},
                                         {QStringLiteral("persist_mode"), 2u}}),
                     0);
            bool answered = true;
            QString why;
            QElapsedTimer started;
            started.start();
            const int code = cast.start([&] {
                if (gnome && !(answered = desk::answerScreenCastDialog(0)))
                    why = desk::lastError();
            });
            QVERIFY2(answered, qPrintable(why));
            QCOMPARE(code, 0);
            qInfo("Start answered after %lld ms", started.elapsed());
            QVERIFY2(show(seed), qPrintable(desk::lastError()));
            QCOMPARE(cast.nodes().size(), 1);
            token = cast.restoreToken();
            QVERIFY(!token.isEmpty());
            // A frame that came before the window did shows the desktop:
            // frames are read until one shows it.
            QImage frame;
            double db = 0;
            const bool seen = QTest::qWaitFor(
                [&] {
                    const int fd = cast.openPipeWireRemote();
                    frame = fd < 0 ? QImage() : desk::pipewireFrame(fd, cast.nodes().first(), hang::kBoundMs, nudge);
                    db = bestOf(frame, {1, 2});
                    return db > 35;
                },
                hang::kBoundMs * 2);
            QVERIFY2(seen, qPrintable(QStringLiteral("%1 dB, %2x%3 %4").arg(db).arg(frame.width()).arg(frame.height()).arg(desk::lastError())));
            QCOMPARE(frame.size(), QSize(1920, 1080));
            QVERIFY2(!desk::videoNodes().isEmpty(), qPrintable(state()));
            QCOMPARE(desk::portalSessions(), QStringList{cast.sessionPath()});
            cast.close();
        }
        QVERIFY2(nothingLeft(), qPrintable(state()));
        if (!gnome)
            return;
        // The token starts again with no dialog.
        {
            desk::PortalCast again;
            QCOMPARE(again.createSession(), 0);
            QCOMPARE(again.selectSources({{QStringLiteral("types"), 1u}, {QStringLiteral("cursor_mode"), 1u},
                                          {QStringLiteral("persist_mode"), 2u}, {QStringLiteral("restore_token"), token}}),
                     0);
            QElapsedTimer started;
            started.start();
            QCOMPARE(again.start({}, hang::kBoundMs), 0);
            qInfo("Start with the token answered after %lld ms", started.elapsed());
            QVERIFY(!desk::dialogShowing());
            QCOMPARE(again.nodes().size(), 1);
            QVERIFY(!again.restoreToken().isEmpty());
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             const int fd = again.openPipeWireRemote();
                             return fd >= 0 && bestOf(desk::pipewireFrame(fd, again.nodes().first(), hang::kBoundMs, nudge), {1, 2}) > 35;
                         },
                         hang::kBoundMs * 2),
                     qPrintable(desk::lastError()));
        }
        QVERIFY2(nothingLeft(), qPrintable(state()));
    }

    // GNOME: the dialog cancelled is the portal's code 1, and nothing is left.
    void screenCastCancelled()
    {
        if (desk::current() != desk::Desktop::Gnome)
            QSKIP("GNOME's dialog");
        desk::PortalCast cast;
        QCOMPARE(cast.createSession(), 0);
        QCOMPARE(cast.selectSources({{QStringLiteral("types"), 1u}, {QStringLiteral("persist_mode"), 2u}}), 0);
        bool cancelled = true;
        QString why;
        const int code = cast.start([&] {
            if (!(cancelled = desk::cancelScreenCastDialog()))
                why = desk::lastError();
        });
        QVERIFY2(cancelled, qPrintable(why));
        QCOMPARE(code, 1);
        cast.close();
        QVERIFY2(nothingLeft(), qPrintable(state()));
    }

    // GNOME's remote-desktop dialog, with a monitor: "Allow remote
    // interaction" switched on by the rig, then Share; the session gets
    // the devices asked for.
    void remoteDesktopDialog()
    {
        if (desk::current() != desk::Desktop::Gnome)
            QSKIP("GNOME's dialog");
        desk::PortalCast session(true);
        QCOMPARE(session.createSession(), 0);
        QCOMPARE(session.selectDevices({{QStringLiteral("types"), 3u}}), 0);
        QCOMPARE(session.selectSources({{QStringLiteral("types"), 1u}}), 0);
        bool answered = true;
        QString why;
        const int code = session.start([&] {
            if (!(answered = desk::answerRemoteDesktopDialog(0)))
                why = desk::lastError();
        });
        QVERIFY2(answered, qPrintable(why));
        QCOMPARE(code, 0);
        QCOMPARE(session.results().value(QStringLiteral("devices")).toUInt(), 3u);
        QCOMPARE(session.nodes().size(), 1);
        session.close();
        QVERIFY2(nothingLeft(), qPrintable(state()));
    }

    // The rig's pointer reaches a native Wayland window: a click where it is,
    // and the wheel.
    void pointer()
    {
        const QString record = qEnvironmentVariable("NORTAVIA_TEST_WORK") + QStringLiteral("/input.txt");
        desk::WaylandWindow window(4, record);
        QVERIFY2(window.waitShown(), qPrintable(desk::lastError()));
        desk::Pointer pointer;
        QVERIFY2(pointer.ok(), qPrintable(desk::lastError()));
        // The window is full screen: its own positions are the layout's.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         pointer.click(QPoint(700, 400));
                         return readAll(record).contains("press 700 400 1\n");
                     },
                     hang::kBoundMs),
                 readAll(record).constData());
        QTRY_VERIFY2_WITH_TIMEOUT(readAll(record).contains("release 700 400 1\n"), readAll(record).constData(), hang::kBoundMs);
        QVERIFY(pointer.move(QPoint(1200, 800)));
        QVERIFY(pointer.wheel(1));
        QTRY_VERIFY_WITH_TIMEOUT(readAll(record).contains("wheel 0 -120\n"), hang::kBoundMs);
        if (desk::current() != desk::Desktop::Gnome)
            return;
        // mutter's keys reach it too (the first after a focus change may be
        // lost: the key again until it comes).
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         pointer.key(0x61); // XK_a
                         return readAll(record).contains("key 65 61\n");
                     },
                     hang::kBoundMs),
                 readAll(record).constData());
    }

    // GNOME with two monitors: the dialog's second row is the second
    // monitor, and the stream is its picture.
    void secondMonitor()
    {
        const QList<QRect> ms = desk::monitors();
        if (ms.size() < 2)
            QSKIP("one monitor");
        QCOMPARE(ms.size(), 2);
        QCOMPARE(ms[1], QRect(1920, 0, 1920, 1080));
        desk::PortalCast cast;
        QCOMPARE(cast.createSession(), 0);
        QCOMPARE(cast.selectSources({{QStringLiteral("types"), 1u}, {QStringLiteral("cursor_mode"), 1u}}), 0);
        bool answered = true;
        QString why;
        const int code = cast.start([&] {
            if (!(answered = desk::answerScreenCastDialog(1)))
                why = desk::lastError();
        });
        QVERIFY2(answered, qPrintable(why));
        QCOMPARE(code, 0);
        QCOMPARE(cast.nodes().size(), 1);
        // On the first monitor, after the dialog (see screenCast).
        desk::WaylandWindow window(2);
        QVERIFY2(window.waitShown(), qPrintable(desk::lastError()));
        const QImage frame = desk::pipewireFrame(cast.openPipeWireRemote(), cast.nodes().first(), hang::kBoundMs,
                                                 [&] { window.setSeed(3); });
        const QImage second = desk::monitorPicture(1);
        QVERIFY2(!frame.isNull() && !second.isNull(), qPrintable(desk::lastError()));
        const double db = fake::psnr(frame, second);
        // Not the first monitor's, where the window is.
        QVERIFY2(db > 35 && bestOf(frame, {2, 3}) < 20, qPrintable(QStringLiteral("%1 dB").arg(db)));
        cast.close();
        QVERIFY2(nothingLeft(), qPrintable(state()));
    }

    // --no-portal: no portal runs, and the bus cannot start one.
    void noPortal()
    {
        if (portalRuns())
            QSKIP("the portal runs here");
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QStringList activatable = bus->activatableServiceNames().value();
        QVERIFY(!activatable.isEmpty());
        QVERIFY(!activatable.contains(QStringLiteral("org.freedesktop.portal.Desktop")));
        QVERIFY(desk::PortalCast::property(QStringLiteral("version")).isNull());
        QVERIFY2(desk::lastError().contains(QLatin1String("ServiceUnknown")) || desk::lastError().contains(QLatin1String("not provided")),
                 qPrintable(desk::lastError()));
        QVERIFY(!portalRuns());
    }

    // sway: its output resized, the monitor and a full-screen window follow.
    void outputSize()
    {
        if (desk::current() != desk::Desktop::Sway)
            QSKIP("sway's outputs");
        desk::WaylandWindow window(6);
        QVERIFY2(window.waitShown(), qPrintable(desk::lastError()));
        QVERIFY2(desk::setOutputSize(QSize(1280, 720)), qPrintable(desk::lastError()));
        QTRY_COMPARE_WITH_TIMEOUT(desk::monitors().value(0).size(), QSize(1280, 720), hang::kBoundMs);
        QVERIFY(QTest::qWaitFor([&] { return window.waitShown(1000) && window.size() == QSize(1280, 720); }, hang::kBoundMs));
        QTRY_VERIFY_WITH_TIMEOUT(bestOf(desk::monitorPicture(0), {6}) > 40, hang::kBoundMs);
        QVERIFY(desk::setOutputSize(QSize(1920, 1080)));
        QTRY_COMPARE_WITH_TIMEOUT(desk::monitors().value(0).size(), QSize(1920, 1080), hang::kBoundMs);
    }
};

QTEST_GUILESS_MAIN(TestDesktopRig)
#include "tst_desktoprig.moc"
