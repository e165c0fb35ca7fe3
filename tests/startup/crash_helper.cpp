// Crashes on request with the program's crash filter installed. Every start
// is recorded, so a test can count the restarts the reporter makes.
#include "app/crashfilter.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QFile>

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
    else if (std::strcmp(mode, "abort") == 0)
        std::abort();
    return 0;
}
