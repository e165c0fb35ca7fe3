// Display geometry under a private Xvfb (1920x1080): outputs, windows, the
// virtual displays (RandR monitors without outputs), the capture-source size
// and the duplication test.
#include "mirror/capture/capturesource.h"
#include "platform/display.h"
#include "platform/displaygeometry.h"
#include "platform/paths.h"
#include "platform/randrmonitor.h"
#include "platform/virtualdisplaydriver.h"

#include <QSettings>
#include <QTest>

#include <X11/Xlib.h>

namespace {
// Runs the display queries and the monitor changes against a real X server and compares them with
// its known single output. The tests share three things that outlive a test: the server's monitor
// list, the DISPLAY variable and the extend_screen_enable setting. cleanup() puts all three back
// after each test and each table row, so a test may change them freely.
const QString kVirtual = QString::fromLatin1(kVirtualMonitorDeviceString);

// The value is stored as text, "0" or "1". The local QSettings object writes the file when it is
// destroyed, so the new value is there once this function returns.
void setExtendScreen(int on)
{
    QSettings s(platform::settingsIniPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("extend_screen_enable"), QString::number(on));
}

// The monitor by the name the virtual display driver gives its own.
const QString kVirtualName = QString::fromLatin1(platform::vdd::kTargetName);
const QString kOtherName = QStringLiteral("Some Other Monitor");

bool addMonitor(const QString &name, const QRect &rect)
{
    return platform::setRandrMonitor(name, rect);
}
} // namespace

// The display member keeps the DISPLAY value from the start, because two tests point the variable
// at a server that does not exist.
class TestDisplay : public QObject {
    Q_OBJECT
    QByteArray display;

private slots:
    // When a check fails here, Qt Test runs none of the tests, so nothing is tried without a
    // server.
    void initTestCase()
    {
        display = qgetenv("DISPLAY");
        QVERIFY(!display.isEmpty());
    }
    void cleanup()
    {
        // DISPLAY comes first, since the deletions below must reach the real server. Their results
        // are ignored: deleting a monitor that is not there returns false, which is the usual case
        // after a test that added none.
        qputenv("DISPLAY", display);
        platform::deleteRandrMonitor(kVirtualName);
        platform::deleteRandrMonitor(kOtherName);
        setExtendScreen(0);
    }

    // First, so that no true answer of the duplication test is remembered yet.
    void noDisplay()
    {
        // No server answers at this number. Each query must then return its empty value, such as
        // an empty list, 0 or a null rectangle, and not fail in some other way.
        qputenv("DISPLAY", ":4093");
        QVERIFY(platform::displayDevices().isEmpty());
        QCOMPARE(platform::monitorCount(), 0);
        QCOMPARE(platform::primaryScreenRect(), QRect());
        QCOMPARE(platform::desktopWindow(), HWND(0));
        // The handle is not zero, so the empty rectangle comes from the unreachable server and not
        // from a test for a null window.
        QCOMPARE(platform::windowRect(HWND(0x200001)), QRect());
        QVERIFY(!platform::isWindow(HWND(0x200001)));
        QCOMPARE(getWindowWidth(platform::desktopWindow()), 0);
        QVERIFY(isVirtualMonitorPrimaryOrAbsent());
        // This false must not be kept: the next test runs in the same process and expects true.
        QVERIFY(!isDxgiAvailable());
        // Without an X server there is no monitor to add either.
        QString why;
        QVERIFY(!platform::setRandrMonitor(kVirtualName, QRect(0, 0, 800, 600), &why));
        QCOMPARE(why, QStringLiteral("there is no X display"));
        QVERIFY(!platform::randrMonitorsAvailable());
        QCOMPARE(platform::monitorCount(), 0);
    }

    void duplicationAvailableAndRemembered()
    {
        QVERIFY(isDxgiAvailable());
        // The server is out of reach from here on, so the second true can only be the remembered
        // answer.
        qputenv("DISPLAY", ":4093");
        QVERIFY(isDxgiAvailable());
    }

    void outputs()
    {
        const QList<platform::DisplayDevice> devices = platform::displayDevices();
        QCOMPARE(devices.size(), 1);
        QVERIFY(devices.first().primary);
        QVERIFY(!devices.first().isVirtual);
        QVERIFY(!devices.first().deviceString.isEmpty());
        QCOMPARE(devices.first().rect, QRect(0, 0, 1920, 1080));
        QCOMPARE(platform::primaryScreenRect(), QRect(0, 0, 1920, 1080));
        QCOMPARE(platform::monitorCount(), 1);
        QVERIFY(platform::desktopWindow() != 0);
        QCOMPARE(platform::windowRect(platform::desktopWindow()), QRect(0, 0, 1920, 1080));
        QVERIFY(platform::isWindow(platform::desktopWindow()));
    }

    void windows()
    {
        // The test creates its windows over a connection of its own. They are never mapped, which
        // shows that the window queries also work on windows that are not visible.
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        const Window root = DefaultRootWindow(dpy);
        const Window top = XCreateSimpleWindow(dpy, root, 100, 50, 300, 200, 0, 0, 0);
        const Window child = XCreateSimpleWindow(dpy, top, 10, 20, 40, 30, 0, 0, 0);
        // Xlib buffers requests. Without this the server might not know the windows yet when the
        // queries below ask about them.
        XSync(dpy, False);

        QVERIFY(platform::isWindow(HWND(top)));
        QCOMPARE(platform::windowRect(HWND(top)), QRect(100, 50, 300, 200));
        // The child's offset is added to its parent's: 100 + 10 and 50 + 20.
        QCOMPARE(platform::windowRect(HWND(child)), QRect(110, 70, 40, 30)); // in screen coordinates
        QCOMPARE(getWindowWidth(HWND(top)), 300);
        QCOMPARE(getWindowHeight(HWND(top)), 200);

        // Destroying the parent destroys the child too, so both handles must stop being windows
        // after the sync.
        XDestroyWindow(dpy, top);
        XSync(dpy, False);
        QVERIFY(!platform::isWindow(HWND(top)));
        QVERIFY(!platform::isWindow(HWND(child)));
        QCOMPARE(platform::windowRect(HWND(top)), QRect());
        QVERIFY(!platform::isWindow(HWND(0)));
        XCloseDisplay(dpy);
    }

    void virtualDisplays()
    {
        // The start value is -1 because 0 is a valid position, and a write of 0 would otherwise go
        // unnoticed.
        int w = -1, h = -1, x = -1, y = -1;
        getVirtualMonitorRect(&w, &h, &x, &y);
        QCOMPARE(QList<int>({w, h, x, y}), QList<int>({-1, -1, -1, -1})); // untouched when absent
        QVERIFY(isVirtualMonitorPrimaryOrAbsent());

        QVERIFY(platform::randrMonitorsAvailable());
        // This monitor is added first and counts as virtual too, so getVirtualMonitorRect() has to
        // pick the right one by its name and not by its place in the list.
        QVERIFY(addMonitor(kOtherName, QRect(5000, 0, 640, 480)));
        QVERIFY(addMonitor(kVirtualName, QRect(1920, 0, 1280, 720)));
        QCOMPARE(platform::monitorCount(), 3);
        const QList<platform::DisplayDevice> devices = platform::displayDevices();
        QVERIFY(!devices.first().isVirtual);
        QVERIFY(devices.at(1).isVirtual && devices.at(2).isVirtual);
        QCOMPARE(devices.at(1).primary || devices.at(2).primary, false);
        // The driver's monitor carries the driver's device string; others their names.
        QStringList strings{devices.at(1).deviceString, devices.at(2).deviceString};
        // Sorting removes any dependence on the order in which the two added monitors are listed.
        // The expected list relies on kOtherName sorting before kVirtual.
        strings.sort();
        QCOMPARE(strings, QStringList({kOtherName, kVirtual}));
        getVirtualMonitorRect(&w, &h, &x, &y);
        QCOMPARE(QList<int>({w, h, x, y}), QList<int>({1280, 720, 1920, 0}));
        QVERIFY(!isVirtualMonitorPrimaryOrAbsent()); // it extends the desktop

        // Set again under its name, it moves.
        QVERIFY(addMonitor(kVirtualName, QRect(0, 0, 1024, 768)));
        QCOMPARE(platform::monitorCount(), 3);
        getVirtualMonitorRect(&w, &h, &x, &y);
        QCOMPARE(QList<int>({w, h, x, y}), QList<int>({1024, 768, 0, 0}));
        QVERIFY(isVirtualMonitorPrimaryOrAbsent()); // at the primary's corner

        QVERIFY(platform::deleteRandrMonitor(kVirtualName));
        QCOMPARE(platform::monitorCount(), 2);
        // A second deletion finds nothing under that name and reports false.
        QVERIFY(!platform::deleteRandrMonitor(kVirtualName));
        QVERIFY(platform::deleteRandrMonitor(kOtherName));
        QCOMPARE(platform::monitorCount(), 1);
    }

    // With the setting off the size is the desktop's. With it on, the virtual monitor is measured,
    // or the primary screen when there is just one monitor. The virtual monitor is 1600 x 900
    // here, so the size alone tells which source was chosen.
    void captureSourceSize_data()
    {
        QTest::addColumn<int>("extend");
        QTest::addColumn<bool>("withVirtual");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("desktop") << 0 << false << QSize(1920, 1080);
        QTest::newRow("extend on, one monitor: the primary screen") << 1 << false << QSize(1920, 1080);
        // The added monitor begins at x = 1920, but the desktop must still measure 1920 x 1080.
        QTest::newRow("extend off, virtual present: the desktop") << 0 << true << QSize(1920, 1080);
        QTest::newRow("extend on, virtual present: the virtual monitor") << 1 << true << QSize(1600, 900);
    }
    void captureSourceSize()
    {
        QFETCH(int, extend);
        QFETCH(bool, withVirtual);
        QFETCH(QSize, expected);
        setExtendScreen(extend);
        if (withVirtual)
            QVERIFY(addMonitor(kVirtualName, QRect(1920, 0, 1600, 900)));
        const HWND desktop = platform::desktopWindow();
        QCOMPARE(QSize(getWindowWidth(desktop), getWindowHeight(desktop)), expected);
    }

    void extendOnWithAnotherMonitorButNoVirtual()
    {
        // More than one monitor, none of them the virtual one: nothing to capture.
        setExtendScreen(1);
        QVERIFY(addMonitor(kOtherName, QRect(1920, 0, 800, 600)));
        // The fallback to the primary screen holds for a single monitor only. With two, the size
        // is 0 x 0 and not 1920 x 1080.
        QCOMPARE(getWindowWidth(platform::desktopWindow()), 0);
        QCOMPARE(getWindowHeight(platform::desktopWindow()), 0);
    }
};

QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_display.moc"
