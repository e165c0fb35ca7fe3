// Memory of the client across lost receivers. The client program itself
// (nortaviaClient <receiver> sharescreen) casts to the demo receiver of
// scripts/run, which runs here, in the receiver's namespace; the client runs
// on the desktop scripts/run gives it (scripts/demo/desktop: a panel with a
// tray and, unless one is reachable, a sound server of its own). Each cycle the
// receiver's stream goes away (its RTSP port stops listening and drops the
// session), the client's reconnect attempts fail a few times, the stream
// comes back, the cast goes on for a while; then the client's resident and
// anonymous memory (/proc/<pid>/status, smaps_rollup), its threads and its
// descriptors are read. With --receiver the whole receiver goes away and
// comes back each cycle, as when the receiver's program is stopped and started.
//
//   tests/support/run-with --netns --wm -- build/bench/reconnect/bench_reconnect
//       [--cycles N (60)] [--fails N (2)] [--cast SECONDS (5)] [--warmup SECONDS (20)] [--receiver] [--moving] [--kill]
//
// --moving paints a moving scene on the screen throughout, so that every
// frame is encoded anew, as while a video plays; without it the screen is
// still but for the client's own windows.
// NORTAVIA_BENCH_SMAPS_DIR=<folder> keeps the client's /proc/<pid>/smaps of
// each cycle there (smaps.<cycle>), to see which mappings grew.
// --kill ends the client with SIGKILL rather than SIGTERM: a heap profiler's
// record then ends with what the cycles left, not with what the quit freed.
// NORTAVIA_BENCH_CLIENT_WRAP runs the client under a tool, words split at
// spaces, e.g. "valgrind --tool=massif --massif-out-file=/tmp/m.%p" or
// "heaptrack -o /tmp/h"; the figures are then those of the process named
// nortaviaClient under it, or of the tool's process.

#include "platform/paths.h"
#include "tests/support/demo_receiver.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/fake_videosink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <signal.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

// What is read of the client after each cycle (KiB, counts).
struct Sample {
    long rss = 0, hwm = 0, anon = 0, rollupAnon = 0, pss = 0;
    int threads = 0, fds = 0;
    double cpuSeconds = 0; // user and system, since the client started
    long minorFaults = 0;
};

long field(const QByteArray &text, const char *name)
{
    const int at = text.indexOf(QByteArray("\n") + name);
    if (at < 0)
        return -1;
    const int from = at + 1 + int(std::strlen(name));
    const int end = text.indexOf('\n', from);
    return text.mid(from, end - from).trimmed().split(' ').value(0).toLong();
}

QByteArray readProc(qint64 pid, const char *name)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return "\n" + f.readAll();
}

Sample sample(qint64 pid)
{
    Sample s;
    const QByteArray status = readProc(pid, "status");
    s.rss = field(status, "VmRSS:");
    s.hwm = field(status, "VmHWM:");
    s.anon = field(status, "RssAnon:");
    s.threads = int(field(status, "Threads:"));
    const QByteArray rollup = readProc(pid, "smaps_rollup");
    s.rollupAnon = field(rollup, "Anonymous:");
    s.pss = field(rollup, "Pss:");
    // After the command's name in parentheses: state is field 3, minflt 10, utime 14, stime 15.
    const QByteArray stat = readProc(pid, "stat");
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() > 12) {
        const double tick = double(::sysconf(_SC_CLK_TCK));
        s.minorFaults = fields.at(7).toLong();
        s.cpuSeconds = (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick;
    }
    s.fds = int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    return s;
}

// The client's process below the desktop's script: the one named
// nortaviaClient or, under a tool (valgrind renames it), the tool's process
// that runs the client's program.
qint64 clientPid(qint64 top)
{
    std::vector<qint64> todo{top};
    qint64 wrapped = 0;
    while (!todo.empty()) {
        const qint64 pid = todo.back();
        todo.pop_back();
        if (readProc(pid, "comm").trimmed() == "nortaviaClient")
            return pid;
        if (pid != top && readProc(pid, "cmdline").contains(NORTAVIA_CLIENT_EXE))
            wrapped = pid;
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
        if (children.open(QIODevice::ReadOnly))
            for (const QByteArray &c : children.readAll().split(' '))
                if (c.trimmed().toLongLong() > 0)
                    todo.push_back(c.trimmed().toLongLong());
    }
    return wrapped;
}

// Ends the client (the desktop's script ends with it) within a bound.
void endClient(QProcess &client, int signal = SIGTERM)
{
    if (const qint64 pid = clientPid(client.processId()))
        ::kill(pid_t(pid), signal);
    if (!client.waitForFinished(120000)) {
        client.kill();
        client.waitForFinished(5000);
    }
}

// The client's log, read as it grows (it is rotated at 10 MiB).
class LogTail {
public:
    // Lines since the last call with text in them.
    int count(const QByteArray &text)
    {
        QFile f(platform::logFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return 0;
        if (f.size() < m_offset)
            m_offset = 0;
        f.seek(m_offset);
        QByteArray more = m_rest + f.readAll();
        m_offset = f.pos();
        const int last = more.lastIndexOf('\n');
        m_rest = more.mid(last + 1);
        more.truncate(last + 1);
        int n = 0;
        for (int at = more.indexOf(text); at >= 0; at = more.indexOf(text, at + text.size()))
            ++n;
        return n;
    }

private:
    qint64 m_offset = 0;
    QByteArray m_rest;
};

// Bars that move and change colour over the whole screen, 25 times a second.
class Painter {
public:
    void start()
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Painter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        Display *dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return;
        const Window root = DefaultRootWindow(dpy);
        GC gc = XCreateGC(dpy, root, 0, nullptr);
        const int width = DisplayWidth(dpy, DefaultScreen(dpy));
        const int height = DisplayHeight(dpy, DefaultScreen(dpy));
        for (unsigned n = 0; !m_stop; ++n) {
            for (int i = 0; i < 16; ++i) {
                XSetForeground(dpy, gc, ((i * 40 + n) % 256) << 16 | ((i * 90 + 2 * n) % 256) << 8 | (i * 16 % 256));
                XFillRectangle(dpy, root, gc, int((unsigned(i * width / 16) + n * 7) % unsigned(width)), 0,
                               unsigned(width / 16), unsigned(height));
            }
            XSync(dpy, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
    }
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

std::atomic<bool> gStop{false};
void onSignal(int)
{
    gStop = true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The client's own name, so that its log is found in its data folder.
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
    int cycles = 60, fails = 2;
    double castSeconds = 5, warmupSeconds = 20;
    bool wholeReceiver = false;
    bool killAtEnd = false;
    bool moving = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        const QString next = args.value(i + 1);
        if (a == QLatin1String("--cycles"))
            cycles = next.toInt(), ++i;
        else if (a == QLatin1String("--fails"))
            fails = next.toInt(), ++i;
        else if (a == QLatin1String("--cast"))
            castSeconds = next.toDouble(), ++i;
        else if (a == QLatin1String("--warmup"))
            warmupSeconds = next.toDouble(), ++i;
        else if (a == QLatin1String("--receiver"))
            wholeReceiver = true;
        else if (a == QLatin1String("--kill"))
            killAtEnd = true;
        else if (a == QLatin1String("--moving"))
            moving = true;
        else {
            std::fprintf(stderr, "usage: bench_reconnect [--cycles N] [--fails N] [--cast S] [--warmup S] [--receiver] [--moving] [--kill]\n");
            return 2;
        }
    }
    if (!fake::inTwoHostNetwork() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_reconnect needs tests/support/run-with --netns --wm\n");
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    Painter painter;
    if (moving)
        painter.start();
    auto demo = std::make_unique<fake::DemoReceiver>(fake::DemoReceiver::Options());
    int pictures = 0;
    // Counts the pictures the receiver decoded and forgets them, with the
    // sound, so that this process does not keep the whole cast.
    const auto drain = [&] {
        if (!demo)
            return;
        for (const fake::VideoPacket &p : demo->video()->packets())
            pictures += p.picture >= 0;
        demo->video()->clear();
        demo->audio()->datagrams.clear();
        demo->rtsp()->requests.clear();
    };
    // Waits for what must happen, draining meanwhile; the bound only ends a hang.
    const auto waitUntil = [&](const std::function<bool()> &done, int boundMs) {
        QDeadlineTimer bound(boundMs);
        while (!done()) {
            if (bound.hasExpired() || gStop)
                return false;
            QThread::msleep(100);
            drain();
        }
        return true;
    };
    const auto castFor = [&](double seconds) {
        waitUntil([] { return false; }, int(seconds * 1000));
    };

    QStringList command{QStringLiteral("1")};
    command << qEnvironmentVariable("NORTAVIA_BENCH_CLIENT_WRAP").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    command << QStringLiteral(NORTAVIA_CLIENT_EXE) << demo->address() << QStringLiteral("sharescreen");
    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.setStandardOutputFile(QProcess::nullDevice());
    client.start(QStringLiteral(NORTAVIA_SOURCE_DIR "/scripts/demo/desktop"), command);
    if (!client.waitForStarted(30000)) {
        std::fprintf(stderr, "bench_reconnect: the client did not start\n");
        return 1;
    }
    const auto clientGone = [&] { return client.state() == QProcess::NotRunning; };
    LogTail log;

    std::printf("reconnect memory: %d cycles, each: the %s lost, %d failed attempts, back, %.0f s of cast (%s screen)\n",
                cycles, wholeReceiver ? "whole receiver" : "receiver's stream", fails, castSeconds,
                moving ? "moving" : "still");
    std::fflush(stdout);
    // A tool such as valgrind is far slower than the client alone.
    const int bound = qEnvironmentVariableIsEmpty("NORTAVIA_BENCH_CLIENT_WRAP") ? 120000 : 900000;
    if (!waitUntil([&] { return pictures > 0 || clientGone(); }, bound) || clientGone()) {
        std::fprintf(stderr, "bench_reconnect: no cast came\n");
        endClient(client);
        return 1;
    }
    castFor(warmupSeconds);
    const qint64 pid = clientPid(client.processId());
    if (!pid) {
        std::fprintf(stderr, "bench_reconnect: the client's process was not found\n");
        endClient(client);
        return 1;
    }
    // CPU and minor page faults of the client over the cycle.
    std::printf("%6s %9s %9s %9s %9s %9s %7s %5s %8s %6s %7s\n", "cycle", "RSS KiB", "peak KiB", "anon KiB", "rollup",
                "PSS", "threads", "fds", "attempts", "CPU s", "faults");
    Sample previous;
    const QString smapsDir = qEnvironmentVariable("NORTAVIA_BENCH_SMAPS_DIR");
    const auto print = [&](int cycle, const Sample &s, int attempts) {
        if (!smapsDir.isEmpty()) {
            QFile out(QStringLiteral("%1/smaps.%2").arg(smapsDir).arg(cycle));
            if (out.open(QIODevice::WriteOnly))
                out.write(readProc(pid, "smaps").mid(1));
        }
        std::printf("%6d %9ld %9ld %9ld %9ld %9ld %7d %5d %8d %6.2f %7ld\n", cycle, s.rss, s.hwm, s.anon, s.rollupAnon,
                    s.pss, s.threads, s.fds, attempts, s.cpuSeconds - previous.cpuSeconds,
                    s.minorFaults - previous.minorFaults);
        previous = s;
        std::fflush(stdout);
    };
    const Sample first = sample(pid);
    print(0, first, 0);
    log.count("reconnect +++++++++++");

    Sample last = first;
    long most = std::max(first.rss, first.hwm);
    int done = 0;
    for (int cycle = 1; cycle <= cycles && !gStop; ++cycle) {
        if (wholeReceiver) {
            drain();
            demo.reset();
        } else {
            demo->rtsp()->stopListening();
            demo->rtsp()->closeClients();
        }
        // The first loss opens the dialog; each failed restart after it is an attempt.
        int attempts = 0;
        if (!waitUntil([&] { return (attempts += log.count("reconnect +++++++++++")) >= fails || clientGone(); },
                       bound)) {
            std::fprintf(stderr, "bench_reconnect: cycle %d: %d of %d attempts failed in time\n", cycle, attempts,
                         fails);
            break;
        }
        const int before = pictures;
        if (wholeReceiver) {
            demo = std::make_unique<fake::DemoReceiver>(fake::DemoReceiver::Options());
        } else if (!demo->rtsp()->startListening()) {
            std::fprintf(stderr, "bench_reconnect: the RTSP port did not listen again\n");
            break;
        }
        if (!waitUntil([&] { return pictures > before || clientGone(); }, bound) || clientGone()) {
            std::fprintf(stderr, "bench_reconnect: cycle %d: the cast did not come back\n", cycle);
            break;
        }
        castFor(castSeconds);
        attempts += log.count("reconnect +++++++++++");
        last = sample(pid);
        most = std::max({most, last.hwm, last.rss});
        print(cycle, last, attempts);
        done = cycle;
    }
    std::printf("growth over %d cycles: RSS %+ld KiB (%ld -> %ld, peak %ld), anonymous %+ld KiB (%ld -> %ld), "
                "threads %d -> %d, fds %d -> %d\n",
                done, last.rss - first.rss, first.rss, last.rss, most, last.anon - first.anon, first.anon, last.anon,
                first.threads, last.threads, first.fds, last.fds);
    std::printf("RESULT reconnect cycles=%d first=%ld last=%ld max=%ld anon_first=%ld anon_last=%ld\n", done, first.rss,
                last.rss, most, first.anon, last.anon);
    std::fflush(stdout);

    endClient(client, killAtEnd ? SIGKILL : SIGTERM);
    return done == cycles ? 0 : 1;
}
