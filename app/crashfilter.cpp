#include "app/crashfilter.h"

#include "platform/clock.h"
#include "platform/paths.h"

#include <QByteArray>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

extern char **environ;

namespace {

// Everything the handler needs is prepared at install time: it may not allocate.
char g_exe[4096];
char g_dumpDir[4096];
char g_restarts[32];
long g_gmtOffset = 0;
qint64 g_startedMs = 0;
std::atomic<int> g_inFilter{0};
// The handler's stack: still usable after a stack overflow.
alignas(16) char g_altStack[128 * 1024];

const int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxFrames = 128;

// A small formatter over a fixed buffer, flushed to a file descriptor.
class Out {
public:
    explicit Out(int fd) : m_fd(fd) {}
    ~Out() { flush(); }
    Out &str(const char *s)
    {
        while (*s)
            put(*s++);
        return *this;
    }
    Out &dec(unsigned long long v)
    {
        char tmp[24];
        int n = 0;
        do {
            tmp[n++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (n)
            put(tmp[--n]);
        return *this;
    }
    // At least eight upper-case digits; wider values are not cut.
    Out &hex(unsigned long long v, int minDigits = 8)
    {
        char tmp[20];
        int n = 0;
        do {
            tmp[n++] = "0123456789ABCDEF"[v & 0xF];
            v >>= 4;
        } while (v || n < minDigits);
        while (n)
            put(tmp[--n]);
        return *this;
    }
    void flush()
    {
        size_t off = 0;
        while (off < m_len) {
            const ssize_t n = ::write(m_fd, m_buf + off, m_len - off);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            off += size_t(n);
        }
        m_len = 0;
    }

private:
    void put(char c)
    {
        if (m_len == sizeof(m_buf))
            flush();
        m_buf[m_len++] = c;
    }
    int m_fd;
    char m_buf[1024];
    size_t m_len = 0;
};

void appendChars(char *dst, size_t cap, const char *src)
{
    size_t n = std::strlen(dst);
    while (*src && n + 1 < cap)
        dst[n++] = *src++;
    dst[n] = 0;
}

void appendNumber(char *dst, size_t cap, unsigned v, int width)
{
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = char('0' + v % 10);
        v /= 10;
    } while (v || n < width);
    char s[12];
    int k = 0;
    while (n)
        s[k++] = tmp[--n];
    s[k] = 0;
    appendChars(dst, cap, s);
}

// Local time as "yyyy-MM-dd hh-mm-ss" from the offset known at install time.
void localTimeText(char *out, size_t cap)
{
    long long t = (long long)::time(nullptr) + g_gmtOffset;
    long long days = t / 86400;
    long long secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm).
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long y = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2)
        y += 1;
    out[0] = 0;
    appendNumber(out, cap, unsigned(y), 4);
    appendChars(out, cap, "-");
    appendNumber(out, cap, m, 2);
    appendChars(out, cap, "-");
    appendNumber(out, cap, d, 2);
    appendChars(out, cap, " ");
    appendNumber(out, cap, unsigned(secs / 3600), 2);
    appendChars(out, cap, "-");
    appendNumber(out, cap, unsigned(secs / 60 % 60), 2);
    appendChars(out, cap, "-");
    appendNumber(out, cap, unsigned(secs % 60), 2);
}

void registers(const void *uctx, unsigned long long *pc, unsigned long long *sp)
{
    *pc = 0;
    *sp = 0;
    if (!uctx)
        return;
    const ucontext_t *uc = static_cast<const ucontext_t *>(uctx);
#if defined(__x86_64__)
    *pc = (unsigned long long)uc->uc_mcontext.gregs[REG_RIP];
    *sp = (unsigned long long)uc->uc_mcontext.gregs[REG_RSP];
#elif defined(__i386__)
    *pc = (unsigned long long)uc->uc_mcontext.gregs[REG_EIP];
    *sp = (unsigned long long)uc->uc_mcontext.gregs[REG_ESP];
#elif defined(__aarch64__)
    *pc = (unsigned long long)uc->uc_mcontext.pc;
    *sp = (unsigned long long)uc->uc_mcontext.sp;
#else
    (void)uc;
#endif
}

// The Windows exception code that matches the signal.
unsigned exceptionCode(int sig, const siginfo_t *info, unsigned long long sp)
{
    switch (sig) {
    case SIGSEGV: {
        const unsigned long long fault = (unsigned long long)(uintptr_t)info->si_addr;
        // A fault just below the stack pointer is the stack's guard page.
        if (sp && fault <= sp + 256 && sp - fault < 64 * 1024)
            return 0xC00000FDu;
        return 0xC0000005u;
    }
    case SIGILL: return 0xC000001Du;
    case SIGFPE: return info->si_code == FPE_INTDIV ? 0xC0000094u : 0xC0000090u;
    case SIGBUS: return 0xC0000006u;
    case SIGABRT: return 0xC0000409u;
    default: return 0xC0000005u;
    }
}

void copyFile(int fromFd, int toFd)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fromFd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ssize_t off = 0;
        while (off < n) {
            const ssize_t w = ::write(toFd, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return;
            off += w;
        }
    }
}

// The dump: the crash's numbers, the call stack as raw addresses and the
// memory map, so the reporter can name every frame. No memory contents: they
// could hold a password.
void writeMiniDump(const char *path, int sig, const siginfo_t *info, const void *uctx,
                   const char *timeText)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    unsigned long long pc, sp;
    registers(uctx, &pc, &sp);
    const long long uptimeMs = platform::monotonicMs() - g_startedMs;
    void *frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    // Frames of the handler itself come first: start at the faulting one.
    int first = 0;
    for (int i = 0; i < count; ++i) {
        if ((unsigned long long)(uintptr_t)frames[i] == pc) {
            first = i;
            break;
        }
    }
    {
        Out out(fd);
        out.str("NortaviaCrashDump 1\n");
        out.str("pid ").dec((unsigned long long)::getpid()).str("\n");
        out.str("signal ").dec((unsigned long long)sig).str("\n");
        out.str("code ").hex(exceptionCode(sig, info, sp)).str("\n");
        out.str("address ").hex(pc).str("\n");
        out.str("flags ").hex(0).str("\n");
        out.str("fault ").hex((unsigned long long)(uintptr_t)info->si_addr).str("\n");
        out.str("sp ").hex(sp).str("\n");
        out.str("time ").str(timeText).str("\n");
        out.str("uptime_ms ").dec((unsigned long long)(uptimeMs < 0 ? 0 : uptimeMs)).str("\n");
        out.str("restarts ").str(g_restarts).str("\n");
        if (first == 0 && pc)
            out.str("frame ").hex(pc).str("\n");
        for (int i = first; i < count; ++i)
            out.str("frame ").hex((unsigned long long)(uintptr_t)frames[i]).str("\n");
        out.str("maps\n");
    }
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        copyFile(maps, fd);
        ::close(maps);
    }
    ::close(fd);
}

void crashFilter(int sig, siginfo_t *info, void *uctx)
{
    if (g_inFilter.exchange(1) != 0)
        ::_exit(128 + sig); // a crash inside the filter: just end
    char timeText[32];
    localTimeText(timeText, sizeof timeText);
    char path[4096 + 64];
    path[0] = 0;
    appendChars(path, sizeof path, g_dumpDir);
    appendChars(path, sizeof path, "/Vimbly_");
    appendChars(path, sizeof path, timeText);
    appendChars(path, sizeof path, ".dmp");
    writeMiniDump(path, sig, info, uctx, timeText);

    // The reporter does what a signal handler may not (files through Qt,
    // symbols, the network, the restart) in a fresh process.
    const pid_t child = ::fork();
    if (child == 0) {
        // The handler's blocked signals would pass through exec to the
        // reporter and to the restarted program, whose next crash would then
        // end it without a word.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        char flag[] = "--crash-report";
        char *argv[] = {g_exe, flag, path, nullptr};
        ::execve(g_exe, argv, environ);
        ::_exit(127);
    }
    // End the way the signal asks, once this handler returns.
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

void installCrashFilter()
{
    const ssize_t n = ::readlink("/proc/self/exe", g_exe, sizeof g_exe - 1);
    g_exe[n > 0 ? n : 0] = 0;
    const QByteArray dir = QFile::encodeName(platform::userDataDir());
    std::strncpy(g_dumpDir, dir.constData(), sizeof g_dumpDir - 1);
    const QByteArray restarts = qgetenv(NORTAVIA_CRASH_RESTARTS_ENV);
    const int r = restarts.toInt();
    std::snprintf(g_restarts, sizeof g_restarts, "%d", r < 0 ? 0 : r);
    const time_t now = ::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    g_gmtOffset = local.tm_gmtoff;
    g_startedMs = platform::monotonicMs();
    // The first backtrace loads the unwinder; do it here, not in the handler.
    void *warm[2];
    ::backtrace(warm, 2);

    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof g_altStack;
    ::sigaltstack(&ss, nullptr);

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = crashFilter;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals)
        ::sigaction(sig, &sa, nullptr);
}

bool isCrashReportRun(int argc, char **argv)
{
    return argc >= 3 && std::strcmp(argv[1], "--crash-report") == 0;
}
