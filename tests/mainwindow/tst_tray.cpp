// The tray icon follows the tray: a tray that starts after the client gets
// the icon then. The watch is driven by a scripted answer, then the main
// window meets a tray host of the test's own that starts late on a real X
// server (the system tray protocol: the manager selection, its MANAGER
// announcement and the icon's dock request).
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/traywatch.h"
#include "tests/support/hangbound.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// A system tray host on its own connection; it records dock requests.
class FakeTray {
public:
    FakeTray() : m_dpy(XOpenDisplay(nullptr))
    {
        if (!m_dpy)
            return;
        const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(m_dpy));
        m_selection = XInternAtom(m_dpy, name.constData(), False);
        m_opcode = XInternAtom(m_dpy, "_NET_SYSTEM_TRAY_OPCODE", False);
        m_window = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, 1, 1, 0, 0, 0);
    }
    ~FakeTray()
    {
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }

    bool ok() const { return m_dpy != nullptr; }

    void start()
    {
        XSetSelectionOwner(m_dpy, m_selection, m_window, CurrentTime);
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = DefaultRootWindow(m_dpy);
        ev.xclient.message_type = XInternAtom(m_dpy, "MANAGER", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = long(m_selection);
        ev.xclient.data.l[2] = long(m_window);
        XSendEvent(m_dpy, DefaultRootWindow(m_dpy), False, StructureNotifyMask, &ev);
        XSync(m_dpy, False);
    }

    // The windows that asked to dock so far.
    QList<unsigned long> docked()
    {
        while (XPending(m_dpy)) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
            if (ev.type == ClientMessage && ev.xclient.message_type == m_opcode && ev.xclient.data.l[1] == 0)
                m_docked << (unsigned long)ev.xclient.data.l[2];
        }
        return m_docked;
    }

private:
    Display *m_dpy;
    Atom m_selection = None;
    Atom m_opcode = None;
    Window m_window = None;
    QList<unsigned long> m_docked;
};

} // namespace

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void watchReportsEachArrival_data()
    {
        QTest::addColumn<QList<bool>>("answers"); // the first one is asked at construction
        QTest::addColumn<int>("arrivals");
        QTest::newRow("never") << QList<bool>{false, false, false} << 0;
        QTest::newRow("there from the start") << QList<bool>{true, true, true} << 0;
        QTest::newRow("starts later") << QList<bool>{false, false, true, true} << 1;
        QTest::newRow("restarts") << QList<bool>{true, false, true} << 1;
        QTest::newRow("comes and goes") << QList<bool>{false, true, false, false, true} << 2;
    }

    void watchReportsEachArrival()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(int, arrivals);
        int asked = 0;
        const QList<bool> script = answers;
        // After the script the last answer holds.
        TrayWatch watch(nullptr, [&asked, script] { return script.value(asked++, script.last()); }, 1);
        QCOMPARE(watch.available(), answers.first());
        QSignalSpy spy(&watch, &TrayWatch::appeared);
        QTRY_VERIFY_WITH_TIMEOUT(asked > answers.size(), hang::kBoundMs);
        QCOMPARE(spy.count(), arrivals);
        QCOMPARE(watch.available(), answers.last());
    }

    void iconDocksWhenTrayStartsLater()
    {
        FakeTray tray;
        QVERIFY(tray.ok());
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        VimblyClientMain w;
        auto *icon = w.findChild<QSystemTrayIcon *>();
        QVERIFY(icon);
        QVERIFY(!icon->isVisible());

        tray.start();
        // The watch looks every two seconds; the bound only ends a hang.
        QTRY_VERIFY_WITH_TIMEOUT(!tray.docked().isEmpty(), 30000);
        QVERIFY(icon->isVisible());
    }
};

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
