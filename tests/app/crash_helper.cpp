// Crashes on request with the program's crash filter installed. Every start
// is recorded, so a test can count the restarts the reporter makes.
#include "app/crashfilter.h"
#include "app/desktop_thread.h"
#include "app/loopthread.h"
#include "platform/paths.h"
#include "platform/threadstack.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <cstdlib>
#include <cstring>

namespace {

int *volatile g_nowhere = nullptr;

__attribute__((noinline)) void crashNow()
{
    *g_nowhere = 1;
}

// Deep enough to run into the stack's guard page; the flag keeps the
// compiler from seeing a recursion without end.
volatile bool g_deeper = true;

__attribute__((noinline)) int recurseForever(int depth)
{
    volatile char room[1024];
    room[0] = char(depth);
    if (!g_deeper)
        return room[0];
    return recurseForever(depth + 1) + room[0];
}

// The three ways the program starts its threads, each made to overflow.
class OverflowingWorker : public desktop_thread {
protected:
    void run() override { recurseForever(0); }
};

class OverflowingLoop : public LoopThread {
public:
    OverflowingLoop() : LoopThread("overflow-loop") {}
    void begin() { startLoop(); }

protected:
    void run() override { recurseForever(0); }
};

void overflowOnThread(const char *mode)
{
    if (std::strcmp(mode, "worker-overflow") == 0) {
        (new OverflowingWorker)->startWork();
    } else if (std::strcmp(mode, "loop-overflow") == 0) {
        (new OverflowingLoop)->begin();
    } else {
        auto *thread = new QThread;
        platform::giveAlternateSignalStack(thread);
        QObject::connect(thread, &QThread::started, thread, [] { recurseForever(0); }, Qt::DirectConnection);
        thread->start();
    }
    // The thread's crash ends the process.
    QThread::sleep(30);
}

} // namespace

int main(int argc, char **argv)
{
    if (isCrashReportRun(argc, argv))
        return runCrashReporter(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
    installCrashFilter();

    QFile starts(platform::userDataDir() + QStringLiteral("/helper-starts.txt"));
    if (starts.open(QIODevice::WriteOnly | QIODevice::Append)) {
        starts.write("start restarts=" + qgetenv(NORTAVIA_CRASH_RESTARTS_ENV) + "\n");
        starts.close();
    }
    const char *mode = argc > 1 ? argv[1] : std::getenv("NV_HELPER_CRASH_ON_START");
    if (!mode)
        return 0;
    if (std::strcmp(mode, "segv") == 0)
        crashNow();
    else if (std::strcmp(mode, "overflow") == 0)
        return recurseForever(0);
    else if (std::strstr(mode, "-overflow"))
        overflowOnThread(mode);
    else if (std::strcmp(mode, "abort") == 0)
        std::abort();
    return 0;
}
