// Keeping the display awake: through the screen-saver service of a private
// session bus when it is there, else by holding off the X screen saver of the
// test's own X server, and given back in both cases.
#include "platform/displayawake.h"
#include "tests/support/hangbound.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QThread>
#include <QtTest>

// Xlib's macros clash with Qt's names: after the Qt headers.
#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include "tests/support/x11undef.h"

using platform::DisplayAwakeBacking;

namespace {

const char kService[] = "org.freedesktop.ScreenSaver";

// The desktop's screen-saver service as the client sees it on the bus.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls()
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }

public slots:
    uint Inhibit(const QString &application, const QString &reason)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("Inhibit %1: %2").arg(application, reason);
        return ++m_cookie;
    }
    void UnInhibit(uint cookie)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << QStringLiteral("UnInhibit %1").arg(cookie);
    }
    // Runs on the service's own thread, so the client's blocking calls get answers.
    bool publish(const QString &address)
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("fake-screen-saver"));
        return bus.isConnected()
            && bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), this, QDBusConnection::ExportAllSlots)
            && bus.registerService(QLatin1String(kService));
    }

private:
    QMutex m_mutex;
    QStringList m_calls;
    uint m_cookie = 41;
};

bool saverOn(Display *dpy)
{
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    XScreenSaverQueryInfo(dpy, DefaultRootWindow(dpy), info);
    const bool on = info->state == ScreenSaverOn;
    XFree(info);
    return on;
}

} // namespace

class TestDisplayAwake : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Under the program's X lock: its display-awake thread opens and
        // closes connections of its own. No thread of it runs yet while the
        // screen-saver extension is first set up here.
        m_dpy = platform::x11::openDisplay();
        QVERIFY(m_dpy);
        int event = 0, error = 0;
        QVERIFY(XScreenSaverQueryExtension(m_dpy, &event, &error));
        m_busAddress = QStringLiteral("unix:path=") + qEnvironmentVariable("XDG_RUNTIME_DIR")
            + QStringLiteral("/test-bus");
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                        QStringLiteral("--address=") + m_busAddress, QStringLiteral("--print-address=1")});
        QVERIFY(m_daemon.waitForStarted(hang::kBoundMs));
        QTRY_VERIFY_WITH_TIMEOUT(m_daemon.canReadLine(), 10000);
    }
    void cleanupTestCase()
    {
        m_serviceThread.quit();
        m_serviceThread.wait();
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
        platform::x11::closeDisplay(m_dpy);
    }
    void cleanup() { QCOMPARE(platform::displayAwakeBacking(), DisplayAwakeBacking::Nothing); }

    // Without the service the X screen saver is held off: with a one-second
    // time-out it stays off for the whole hold, and comes on once released.
    void xScreenSaverHeldOff_data()
    {
        QTest::addColumn<bool>("withBus");
        QTest::newRow("no session bus") << false;
        QTest::newRow("a session bus without the service") << true;
    }
    void xScreenSaverHeldOff()
    {
        QFETCH(bool, withBus);
        if (withBus)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toLocal8Bit());
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        XSetScreenSaver(m_dpy, 1, 0, DontPreferBlanking, AllowExposures);
        XResetScreenSaver(m_dpy);
        XSync(m_dpy, False);
        QVERIFY(!saverOn(m_dpy));

        platform::holdDisplayAwake();
        QCOMPARE(platform::displayAwakeBacking(), DisplayAwakeBacking::XScreenSaver);
        QElapsedTimer held;
        held.start();
        while (held.elapsed() < 3000) {
            QVERIFY2(!saverOn(m_dpy), qPrintable(QStringLiteral("on after %1 ms").arg(held.elapsed())));
            QTest::qWait(50);
        }
        // The server's settings are the user's: untouched.
        int timeout = 0, interval = 0, blanking = 0, exposures = 0;
        XGetScreenSaver(m_dpy, &timeout, &interval, &blanking, &exposures);
        QCOMPARE(timeout, 1);

        platform::releaseDisplayAwake();
        QCOMPARE(platform::displayAwakeBacking(), DisplayAwakeBacking::Nothing);
        QTRY_VERIFY_WITH_TIMEOUT(saverOn(m_dpy), hang::kBoundMs);
        XResetScreenSaver(m_dpy);
        XSetScreenSaver(m_dpy, 0, 0, DefaultBlanking, DefaultExposures);
        XSync(m_dpy, False);
    }

    // With the service on the bus it is asked once for nested holds, given
    // the cookie back after the last, and the X server is left alone.
    void serviceOnTheSessionBus()
    {
        auto *service = new FakeScreenSaver;
        service->moveToThread(&m_serviceThread);
        connect(&m_serviceThread, &QThread::finished, service, &QObject::deleteLater);
        m_serviceThread.start();
        bool published = false;
        QMetaObject::invokeMethod(service, "publish", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, published),
                                  Q_ARG(QString, m_busAddress));
        QVERIFY(published);
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toLocal8Bit());
        XSetScreenSaver(m_dpy, 1, 0, DontPreferBlanking, AllowExposures);
        XResetScreenSaver(m_dpy);
        XSync(m_dpy, False);

        platform::holdDisplayAwake();
        QCOMPARE(platform::displayAwakeBacking(), DisplayAwakeBacking::ScreenSaverService);
        platform::holdDisplayAwake(); // a second holder
        QCOMPARE(service->calls(), QStringList{"Inhibit nortaviaClient: Casting the screen"});
        // Nobody resets the X screen saver meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(saverOn(m_dpy), hang::kBoundMs);
        XResetScreenSaver(m_dpy);
        XSetScreenSaver(m_dpy, 0, 0, DefaultBlanking, DefaultExposures);
        XSync(m_dpy, False);

        platform::releaseDisplayAwake();
        QCOMPARE(service->calls().size(), 1);
        QCOMPARE(platform::displayAwakeBacking(), DisplayAwakeBacking::ScreenSaverService);
        platform::releaseDisplayAwake();
        QCOMPARE(service->calls(),
                 QStringList({"Inhibit nortaviaClient: Casting the screen", "UnInhibit 42"}));
        // A release too many changes nothing.
        platform::releaseDisplayAwake();
        QCOMPARE(service->calls().size(), 2);
    }

private:
    Display *m_dpy = nullptr;
    QProcess m_daemon;
    QString m_busAddress;
    QThread m_serviceThread;
};

QTEST_GUILESS_MAIN(TestDisplayAwake)
#include "tst_displayawake.moc"
