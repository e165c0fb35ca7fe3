#include "app/clientversion.h"
#include "app/crashfilter.h"
#include "app/singleapplication.h"
#include "app/startup.h"
#include "kits/logger.h"
#include "mainwindow/VimblyClientMain.h"
#include "platform/freedmemory.h"
#include "platform/paths.h"
#include "platform/screencapture.h"

#include <QDir>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

VimblyClientMain *g_mainWindow = nullptr;

// Every window rule of the program is X11's: on a Wayland desktop it stays on
// the desktop's Xwayland, also where the toolkit would pick its Wayland
// platform by itself. A platform the user or a test names otherwise is kept.
void keepX11PlatformOnWayland()
{
    if (!platform::sessionIsWayland())
        return;
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM").trimmed();
    if (asked.isEmpty() || asked.split(';').constFirst().trimmed().startsWith("wayland"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

void showWindowNormal(QWidget *window)
{
    window->raise();
    window->activateWindow();
    window->showNormal();
}

// A message from a later start of the program.
void onInstanceMessage(quint32 instanceId, const QByteArray &message)
{
    LOG_DEBUG() << "the id is::" << instanceId << " the message:" << withoutPinItems(message);
    if (!g_mainWindow)
        return;
    if (message.startsWith("startArg")) {
        showWindowNormal(g_mainWindow);
        const int nul = message.indexOf('\0');
        g_mainWindow->handleStartArgs(QString::fromUtf8(nul < 0 ? message : message.left(nul)));
    } else if (message == "restore") {
        showWindowNormal(g_mainWindow);
        LOG_DEBUG() << "duvenlor already start..." << QThread::currentThreadId();
    }
}

} // namespace

int main(int systemArgc, char *systemArgv[])
{
    // Before anything else: the system's copy of the arguments is readable by
    // every local user, and a "pin:" argument holds the receiver's password.
    ProcessArguments args(systemArgc, systemArgv);
    // Before any thread: a cast's buffers go back to the system as it ends.
    platform::returnLargeBlocksWhenFreed();
    int &argc = args.argc();
    char **argv = args.argv();
    if (isCrashReportRun(argc, argv))
        return runCrashReporter(argc, argv);

    qputenv("QT_BEARER_POLL_TIMEOUT", "-1");
    keepX11PlatformOnWayland();
    ::signal(SIGPIPE, SIG_IGN);
    installCrashFilter();

    int result = 0;
    {
        SingleApplication a(argc, argv, true, 1, 100);
        QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
        QApplication::setQuitOnLastWindowClosed(false);
        loadStyleSheet(QStringLiteral("blue"));
        loadTranslator();

        QDir().mkpath(platform::userDataDir());
        nvlog::Logger &log = nvlog::Logger::instance();
        log.setLevel(nvlog::TraceLevel);
        log.setDebugOutput(true);
        log.setLogFile(platform::logFilePath(), 10485760, 2);

        LOG_INFO() << "************************************************************************";
        LOG_INFO() << "Vimbly Client Start" << "ver::" << clientversion::kVersionName;
        LOG_DEBUG() << "a.isPrimary " << a.isPrimary();
        LOG_DEBUG() << "a.isSecondary " << a.isSecondary();

        QByteArray startArgs("startArg");
        bool haveIp = false;
        for (int i = 1; i < argc; ++i) {
            const QString arg = QString::fromUtf8(argv[i]);
            startArgs += "&&";
            startArgs += arg.toUtf8();
            if (isIpAddress(arg))
                haveIp = true;
            if (isPinArgument(arg))
                LOG_INFO() << " i::" << i << " arg::";
            else
                LOG_INFO() << " i::" << i << " arg::" << arg;
        }

        if (checkSingleInstance("com.vimbly.pc") < 0) {
            scrubPinArguments(argc, argv);
            LOG_DEBUG() << "ScreenMain already start..." << QThread::currentThreadId();
            a.sendMessage(haveIp ? startArgs : QByteArray("restore"), 100);
            result = -1;
        } else {
            LOG_INFO() << "Vimbly Client Start by EXE";
            std::unique_ptr<VimblyClientMain> window(new VimblyClientMain());
            g_mainWindow = window.get();
            QScreen *screen = QGuiApplication::primaryScreen();
            const QRect area = screen ? screen->geometry() : QRect();
            const QSize size = window->size();
            window->init(argc, argv);
            scrubPinArguments(argc, argv);
            window->move(mainWindowPosition(area, size));
            window->show();
            bringWindowToFront(HWND(window->winId()), false);
            QObject::connect(&a, &SingleApplication::receivedMessage, &a, &onInstanceMessage);
            raiseProcessPriority();
            result = a.exec();
            g_mainWindow = nullptr;
        }
        startArgs.fill('\0');
    }
    return result;
}
