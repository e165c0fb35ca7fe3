// What scripts/run puts beside the client on its private display
// (scripts/demo/desktop): a panel whose task list brings a minimised window
// back at a click and whose tray is there for the client's icon, a sound
// server of its own unless one is reachable, and a terminal with only
// warnings and errors; all of it gone when the client ends.
#include "kits/logger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/support/helperwindows.h"
#include "tests/support/wmframe.h"

namespace {

const char *const kSayArgument = "--say-lines";

// Runs scripts/demo/desktop with a shell command as the client; the command
// holds until its standard input closes, so the test looks in between.
class Desktop {
public:
    Desktop(bool privateDisplay, const QString &command, const QProcessEnvironment &env)
    {
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(NORTAVIA_SOURCE_DIR "/scripts/demo/desktop"),
                      {privateDisplay ? QStringLiteral("1") : QStringLiteral("0"), QStringLiteral("sh"),
                       QStringLiteral("-c"), command + QStringLiteral("; echo ready; read hold || :")});
    }
    ~Desktop()
    {
        // A failed check still lets the script stop what it started.
        if (process.state() != QProcess::NotRunning) {
            process.closeWriteChannel();
            if (!process.waitForFinished(30000))
                process.kill();
            process.waitForFinished(10000);
        }
    }
    // The command's output up to its "ready" line; empty when it never came.
    QByteArray ready()
    {
        const QDeadlineTimer deadline(60000);
        while (!out.contains("ready\n") && !deadline.hasExpired()) {
            if (!process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) && process.state() == QProcess::NotRunning)
                break;
            out += process.readAllStandardOutput();
        }
        return out.contains("ready\n") ? out : QByteArray();
    }
    bool finish()
    {
        process.closeWriteChannel();
        const bool ok = process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
                        && process.exitCode() == 0;
        err = process.readAllStandardError();
        return ok;
    }
    QProcess process;
    QByteArray out, err;
};

QProcessEnvironment environment() { return QProcessEnvironment::systemEnvironment(); }

// The panel's window, wherever the window manager put it; 0 while none shows.
Window panelWindow(Display *dpy, Window under)
{
    char *name = nullptr;
    const bool named = XFetchName(dpy, under, &name) && name && qstrcmp(name, "tint2") == 0;
    if (name)
        XFree(name);
    if (named)
        return wmframe::isMapped(dpy, under) ? under : 0;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(dpy, under, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i)
            found = panelWindow(dpy, children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

Window panelWindow(Display *dpy) { return panelWindow(dpy, DefaultRootWindow(dpy)); }

// The panel's own background (scripts/demo/tint2rc, background 1).
const unsigned long kPanelBackground = 0x202020;

unsigned long pixelOf(Display *dpy, Window w, const QPoint &p)
{
    XImage *image = XGetImage(dpy, w, p.x(), p.y(), 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return kPanelBackground;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return pixel;
}

Window trayOwner(Display *dpy)
{
    return XGetSelectionOwner(dpy, XInternAtom(dpy, "_NET_SYSTEM_TRAY_S0", False));
}

// Processes whose command line names path (the private sound server's folder).
int processesNaming(const QByteArray &path)
{
    int n = 0;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid.toInt() > 0 && f.open(QIODevice::ReadOnly) && f.readAll().contains(path))
            ++n;
    }
    return n;
}

QByteArray lineAfter(const QByteArray &text, const QByteArray &key)
{
    const int at = text.indexOf(key);
    return at < 0 ? QByteArray() : text.mid(at + key.size(), text.indexOf('\n', at) - at - key.size()).trimmed();
}

} // namespace

class TestDemoDesktop : public QObject {
    Q_OBJECT
private slots:
    void panelTaskListAndTray()
    {
        Display *dpy = XOpenDisplay(nullptr);
        QVERIFY(dpy);
        QVERIFY(wmframe::running(dpy));
        QCOMPARE(trayOwner(dpy), Window(0));
        {
            Desktop desktop(true, QStringLiteral(":"), environment());
            QVERIFY(!desktop.ready().isEmpty());
            QVERIFY(trayOwner(dpy) != 0);
            const Window panel = panelWindow(dpy);
            QVERIFY(panel);
            const QRect bar = wmframe::onScreen(dpy, panel);
            QCOMPARE(bar.bottom(), DisplayHeight(dpy, DefaultScreen(dpy)) - 1);

            // A window the panel lists, minimised as a cast does, comes back
            // at a click on its task (the first one, at the left).
            const Window w = helperwin::make(dpy, QRect(600, 300, 400, 300), "Task to bring back", "TaskTest");
            QVERIFY(QTest::qWaitFor([&] { return wmframe::wmState(dpy, w) == NormalState; }, 30000));
            // Its task is drawn where the click will go.
            const QPoint task(40, bar.height() / 2);
            QVERIFY2(QTest::qWaitFor([&] { return pixelOf(dpy, panel, task) != kPanelBackground; }, 30000),
                     "no task on the panel");
            XIconifyWindow(dpy, w, DefaultScreen(dpy));
            XSync(dpy, False);
            QVERIFY(QTest::qWaitFor([&] { return wmframe::wmState(dpy, w) == IconicState; }, 30000));
            QVERIFY(!wmframe::isMapped(dpy, w));
            XTestFakeMotionEvent(dpy, -1, bar.left() + task.x(), bar.top() + task.y(), 0);
            XTestFakeButtonEvent(dpy, 1, True, 0);
            XTestFakeButtonEvent(dpy, 1, False, 0);
            XSync(dpy, False);
            QVERIFY2(QTest::qWaitFor([&] { return wmframe::wmState(dpy, w) == NormalState; }, 30000),
                     "a click on the task did not bring the window back");
            QVERIFY(wmframe::isMapped(dpy, w));
            XDestroyWindow(dpy, w);
            XSync(dpy, False);
            QVERIFY(desktop.finish());
        }
        // Stopped with the client: the tray is free again, the panel gone.
        QVERIFY(QTest::qWaitFor([&] { return trayOwner(dpy) == 0 && !panelWindow(dpy); }, 30000));
        XCloseDisplay(dpy);
    }

    void soundServer_data()
    {
        QTest::addColumn<bool>("privateDisplay");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QByteArray>("defaultSink");
        // run-with's server (default "cast audio") is the user's own here.
        QTest::newRow("private display, own server reachable") << true << true << QByteArray("cast_audio");
        QTest::newRow("private display, none reachable") << true << false << QByteArray("speakers");
        QTest::newRow("user's display, none reachable") << false << false << QByteArray();
    }

    void soundServer()
    {
        QFETCH(bool, privateDisplay);
        QFETCH(bool, reachable);
        QFETCH(QByteArray, defaultSink);
        QProcessEnvironment env = environment();
        if (!reachable)
            env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:/nonexistent/native"));
        Desktop desktop(privateDisplay,
                        QStringLiteral("echo \"server: ${PULSE_SERVER:-none}\"; pactl info; pactl list short sinks"),
                        env);
        const QByteArray out = desktop.ready();
        QVERIFY(!out.isEmpty());
        const QByteArray server = lineAfter(out, "server: ");
        QCOMPARE(lineAfter(out, "Default Sink: "), defaultSink);
        if (defaultSink.isEmpty()) {
            QCOMPARE(server, QByteArray("unix:/nonexistent/native"));
            QVERIFY(desktop.finish());
            return;
        }
        QVERIFY2(out.contains("\tcast_audio\t"), out.constData());
        if (reachable) {
            QCOMPARE(server, QByteArray("none"));
            QVERIFY(desktop.finish());
            return;
        }
        QVERIFY2(out.contains("\tspeakers\t"), out.constData());
        QVERIFY(server.startsWith("unix:/"));
        const QByteArray socket = server.mid(5);
        QVERIFY(QFile::exists(QFile::decodeName(socket)));
        QCOMPARE(processesNaming(socket), 1);
        QVERIFY(desktop.finish());
        QVERIFY(desktop.err.contains("PULSE_SERVER=" + server + " pactl"));
        // Stopped with the client, its folder removed.
        QCOMPARE(processesNaming(socket), 0);
        QVERIFY(!QFile::exists(QFile::decodeName(socket)));
    }

    void terminalLines_data()
    {
        QTest::addColumn<bool>("privateDisplay");
        QTest::addColumn<QByteArray>("rules"); // "-": not set
        QTest::addColumn<QByteArray>("rulesSeen");
        QTest::addColumn<bool>("qtDebugShown");
        QTest::newRow("not set, private display") << true << QByteArray("-") << QByteArray("*.debug=false") << false;
        QTest::newRow("not set, user's display") << false << QByteArray("-") << QByteArray("*.debug=false") << false;
        QTest::newRow("the user's rules") << false << QByteArray("default.debug=true") << QByteArray("default.debug=true")
                                          << true;
        QTest::newRow("set empty by the user") << false << QByteArray("") << QByteArray("") << true;
    }

    void terminalLines()
    {
        QFETCH(bool, privateDisplay);
        QFETCH(QByteArray, rules);
        QFETCH(QByteArray, rulesSeen);
        QFETCH(bool, qtDebugShown);
        QProcessEnvironment env = environment();
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (rules != "-")
            env.insert(QStringLiteral("QT_LOGGING_RULES"), QString::fromLatin1(rules));
        // This program itself as the client: it writes each kind of line once.
        Desktop desktop(privateDisplay,
                        QStringLiteral("echo \"rules: [${QT_LOGGING_RULES-unset}]\"; '%1' %2")
                            .arg(QCoreApplication::applicationFilePath(), QLatin1String(kSayArgument)),
                        env);
        const QByteArray out = desktop.ready();
        QVERIFY(!out.isEmpty());
        QCOMPARE(lineAfter(out, "rules: ["), rulesSeen + "]");
        QVERIFY(desktop.finish());
        const QByteArray err = desktop.err;
        QVERIFY2(err.contains("a warning from Qt"), err.constData());
        QVERIFY(err.contains("a warning of the log"));
        QVERIFY(err.contains("a fault of the log"));
        QVERIFY(!err.contains("a line of the log at INFO"));
        QVERIFY(!err.contains("a line of the log at DEBUG"));
        QCOMPARE(err.contains("a debug line from Qt"), qtDebugShown);
        QVERIFY2(!err.contains("\n\n") && !err.startsWith('\n'), err.constData());
    }
};

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], kSayArgument) == 0) {
        // As the client's log writes them to its debug output.
        nvlog::Logger &log = nvlog::Logger::instance();
        log.write(nvlog::DebugLevel, QStringLiteral("a line of the log at DEBUG"));
        log.write(nvlog::InfoLevel, QStringLiteral("a line of the log at INFO"));
        log.write(nvlog::DebugLevel, QStringLiteral("a line of the log that ends in a newline\n"));
        log.write(nvlog::WarnLevel, QStringLiteral("a warning of the log"));
        log.write(nvlog::ErrorLevel, QStringLiteral("a fault of the log"));
        qDebug("a debug line from Qt");
        qWarning("a warning from Qt");
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestDemoDesktop test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demodesktop.moc"
