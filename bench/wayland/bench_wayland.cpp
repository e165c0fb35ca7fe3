// The whole cast on a Wayland desktop (GNOME's mutter): a painter changes an
// X11 window over the whole monitor about 60 times a second and writes a
// 16-bit frame number into it as black and white blocks; the desktop's
// screen cast (portal, PipeWire stream, the grabber of the desktop's screen)
// feeds the mirroring session, which casts it to the fake receiver in the
// other namespace; the receiver decodes every frame and reads the number back.
// Then, on the same desktop, a peer with a screen-cast session of its own
// (started by the stored restore token, so without a dialog): GStreamer's
// pipewiresrc ! videoconvert ! x264enc at the session's size, bit rate and
// threads, sent as FLV over TCP to the same receiver and decoded there.
//
// Measured for both: screen change -> decoded picture, and the frame's
// arrival from PipeWire (pwarrival.c) -> decoded picture; CPU per frame (our
// process without the painter's and the receiver's threads; the peer's
// process); for ours also the grabber's allocations per frame (malloc and
// friends while Capture and WaitForChange run) and the time from Share to the
// first decoded picture on a still screen.
//
//   tests/support/run-with --netns --desktop=gnome -- bench_wayland [--cores LIST] [--rounds N] [seconds] [fps]
//   (N rounds, 3 by default, of ours and then the peer, each measured that many seconds)
//
// --cores: the CPUs this program (and the peer) run on; the desktop stays on
// the ones it was started on.

#include "bench/support/benchalloc.h"
#include "bench/support/benchsupport.h"
#include "kits/logger.h"
#include "mirror/capture/IScreenGrabber.h"
#include "mirror/stream/desktop_namager_factories.h"
#include "mirror/stream/desktop_rtsp.h"
#include "platform/cpus.h"
#include "platform/screencapture.h"
#include "platform/screencast.h"
#include "platform/types.h"
#include "tests/support/desktoprig.h"
#include "tests/support/fakereceiver.h"

#include <QCoreApplication>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <map>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

std::atomic<bool> gCounting{false};
std::atomic<long> gGrabberAllocations{0};
thread_local bool tInGrabber = false;

inline void countAllocation()
{
    if (tInGrabber && gCounting.load(std::memory_order_relaxed))
        gGrabberAllocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

// Allocation counting: malloc and friends of this program come here (bench/support/benchalloc.cpp).
void bench::allocationMade() { countAllocation(); }

// pwarrival.c: the table named by NORTAVIA_PW_ARRIVALS, opened again.
extern "C" void pwarrival_reopen(void);

namespace {

double nowMs() { return bench::bootMs(); }

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process (its threads included).
double otherCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = f.readAll();
    const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// utime + stime of each of our threads (by id: its name and seconds).
std::map<QByteArray, std::pair<QByteArray, double>> threadCpu()
{
    std::map<QByteArray, std::pair<QByteArray, double>> out;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = f.readAll();
        const int open = s.indexOf('('), close = s.lastIndexOf(')');
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (open < 0 || close < open || fields.size() < 13)
            continue;
        out[tid.toLatin1()] = {s.mid(open + 1, close - open - 1),
                               (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK))};
    }
    return out;
}

// The seconds each thread name took between two readings.
std::map<QByteArray, double> cpuByName(const std::map<QByteArray, std::pair<QByteArray, double>> &before,
                                       const std::map<QByteArray, std::pair<QByteArray, double>> &after)
{
    std::map<QByteArray, double> out;
    for (const auto &t : after) {
        const auto b = before.find(t.first);
        out[t.second.first] += t.second.second - (b != before.end() ? b->second.second : 0);
    }
    return out;
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

template <class F>
bool spinUntil(F done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        spin(5);
    }
    return true;
}

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
std::array<std::atomic<double>, 65536> gPainted;

// The arrivals from PipeWire that pwarrival.c writes down: 65536 doubles in a file.
class ArrivalTable {
public:
    explicit ArrivalTable(const QString &path) : m_path(path)
    {
        const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0 && ::ftruncate(fd, 65536 * sizeof(double)) == 0) {
            void *p = ::mmap(nullptr, 65536 * sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (p != MAP_FAILED)
                m_table = static_cast<double *>(p);
        }
        if (fd >= 0)
            ::close(fd);
    }
    ~ArrivalTable()
    {
        if (m_table)
            ::munmap(m_table, 65536 * sizeof(double));
        QFile::remove(m_path);
    }
    double at(int v) const { return m_table ? m_table[v] : 0; }
    QString path() const { return m_path; }

private:
    QString m_path;
    double *m_table = nullptr;
};

// An X11 window over the whole monitor (on the desktop's Xwayland). Painting:
// moving bars and the frame number (its bits, then their complement in a
// second row) at the top left, about 60 times a second. Still: one picture.
class Painter : public QThread {
public:
    std::atomic<bool> stop{false};
    std::atomic<bool> painting{false};
    std::atomic<quint32> next{1};
    clockid_t cpuClock{};
    std::atomic<bool> hasClock{false};

    bool open()
    {
        m_dpy = XOpenDisplay(nullptr);
        if (!m_dpy)
            return false;
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0x306090;
        m_win = XCreateWindow(m_dpy, DefaultRootWindow(m_dpy), 0, 0, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(m_dpy, m_win);
        m_gc = XCreateGC(m_dpy, m_win, 0, nullptr);
        XSync(m_dpy, False);
        paintStill();
        return true;
    }
    void close()
    {
        if (!m_dpy)
            return;
        XFreeGC(m_dpy, m_gc);
        XDestroyWindow(m_dpy, m_win);
        XCloseDisplay(m_dpy);
        m_dpy = nullptr;
    }
    // A picture of its own, the same each time.
    void paintStill()
    {
        XSetForeground(m_dpy, m_gc, 0x306090);
        XFillRectangle(m_dpy, m_win, m_gc, 0, 0, kWidth, kHeight);
        for (int i = 0; i < 8; ++i) {
            XSetForeground(m_dpy, m_gc, quint32(i * 30) << 16 | quint32(200 - i * 20) << 8 | 0x40);
            XFillRectangle(m_dpy, m_win, m_gc, 100 + i * 200, 300, 150, 500);
        }
        XSync(m_dpy, False);
    }
    void run() override
    {
        pthread_getcpuclockid(pthread_self(), &cpuClock);
        hasClock = true;
        while (!stop.load()) {
            if (!painting.load()) {
                QThread::usleep(5000);
                continue;
            }
            const quint32 n = next++;
            bench::paintBars(m_dpy, m_win, m_gc, n, kWidth, kHeight);
            const quint16 v = quint16(n);
            bench::paintMarker(m_dpy, m_win, m_gc, v);
            XSync(m_dpy, False);
            gPainted[v].store(nowMs());
            QThread::usleep(16000);
        }
    }

private:
    Display *m_dpy = nullptr;
    Window m_win = 0;
    GC m_gc = nullptr;
};

// Receiver side: decoded pictures, and the latencies of each frame number seen first.
class Measure {
public:
    void picture(const QImage &img)
    {
        const int m = bench::readMarker(img);
        const double t = nowMs();
        std::lock_guard<std::mutex> lock(mutex);
        ++pictures;
        ++allPictures;
        if (m < 0 || m == last)
            return;
        last = m;
        const double painted = gPainted[size_t(m)].load();
        if (recording && painted > 0) {
            changed.push_back(t - painted);
            const double arrived = arrivals ? arrivals->at(m) : 0;
            if (arrived > 0) {
                fromArrival.push_back(t - arrived);
                toArrival.push_back(arrived - painted);
            }
        }
    }
    void start(const ArrivalTable *table)
    {
        std::lock_guard<std::mutex> lock(mutex);
        changed.clear();
        fromArrival.clear();
        toArrival.clear();
        pictures = 0;
        arrivals = table;
        recording = true;
    }
    void stop()
    {
        std::lock_guard<std::mutex> lock(mutex);
        recording = false;
    }
    int seen()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return allPictures;
    }
    std::mutex mutex;
    std::vector<double> changed, fromArrival, toArrival;
    int pictures = 0;

private:
    int allPictures = 0;
    int last = -1;
    bool recording = false;
    const ArrivalTable *arrivals = nullptr;
};

// The product's grabber of the desktop's screen, its calls counted.
class CountingGrabber : public IScreenGrabber {
public:
    explicit CountingGrabber(IScreenGrabber *real) : m_real(real) {}
    ~CountingGrabber() override { delete m_real; }
    const unsigned char *Capture() override
    {
        tInGrabber = true;
        const unsigned char *frame = m_real->Capture();
        tInGrabber = false;
        if (frame && gCounting.load())
            ++frames;
        return frame;
    }
    unsigned char *GetBuffer() override { return m_real->GetBuffer(); }
    int GetBufferSize() override { return m_real->GetBufferSize(); }
    void SetDrawCursor(bool draw) override { m_real->SetDrawCursor(draw); }
    void TakeChangedRows(ChangedRows *rows) override
    {
        tInGrabber = true;
        m_real->TakeChangedRows(rows);
        tInGrabber = false;
    }
    int WaitForChange(int timeoutMs) override
    {
        tInGrabber = true;
        const int r = m_real->WaitForChange(timeoutMs);
        tInGrabber = false;
        return r;
    }
    static std::atomic<long> frames;

private:
    IScreenGrabber *m_real;
};
std::atomic<long> CountingGrabber::frames{0};

class CountingGrabbers : public GrabberFactory {
public:
    IScreenGrabber *makeScreenCast(std::shared_ptr<platform::ScreenCastStream> stream) override
    {
        return new CountingGrabber(GrabberFactory::makeScreenCast(std::move(stream)));
    }
};

// Our cast as a Share makes it on a Wayland desktop (ReceiverSession::startCast):
// the portal asked with the stored token, then the session on the granted stream.
class OurCast {
public:
    explicit OurCast(const QString &receiver) : m_receiver(receiver.toLatin1()) {}
    ~OurCast() { stop(); }
    // Until the session started; false when the portal refused or never answered.
    bool start(const QString &token, bool *dialogShown)
    {
        m_portal = std::make_unique<platform::ScreenCastPortal>();
        bool granted = false, refused = false;
        platform::ScreenCastGrant grant;
        QObject::connect(m_portal.get(), &platform::ScreenCastPortal::started,
                         [&](const platform::ScreenCastGrant &g) { grant = g, granted = true; });
        QObject::connect(m_portal.get(), &platform::ScreenCastPortal::refused, [&](int) { refused = true; });
        m_portal->start(QString(), token);
        *dialogShown = false;
        if (token.isEmpty()) {
            *dialogShown = desk::answerScreenCastDialog(0);
        }
        // With a token no dialog is expected: looked for only after a while
        // (each look takes a picture of the desktop).
        QElapsedTimer since;
        since.start();
        qint64 looked = 0;
        QDeadlineTimer deadline(120000);
        while (!granted && !refused && !deadline.hasExpired()) {
            spin(5);
            if (!granted && !refused && since.elapsed() > 5000 && since.elapsed() - looked > 2000) {
                looked = since.elapsed();
                if (desk::dialogShowing())
                    *dialogShown = desk::answerScreenCastDialog(0);
            }
        }
        if (!granted)
            return false;
        m_token = m_portal->restoreToken();
        m_stream = std::make_shared<platform::ScreenCastStream>(m_portal->takePipeWireFd(), grant);
        if (!m_stream->isOpen())
            return false;
        m_session = new desktop_rtsp(m_receiver.constData(), platform::desktopWindow(), false);
        m_session->setScreenCast(m_stream);
        EngineFactories f;
        f.grabbers = std::make_shared<CountingGrabbers>();
        m_session->setEngineFactories(f);
        m_session->startRTSP();
        return true;
    }
    void stop()
    {
        if (m_session) {
            m_session->stopRTSP();
            delete m_session;
            m_session = nullptr;
        }
        m_stream.reset();
        if (m_portal) {
            m_portal->close();
            m_portal.reset();
        }
    }
    QString token() const { return m_token; }

private:
    QByteArray m_receiver;
    std::unique_ptr<platform::ScreenCastPortal> m_portal;
    std::shared_ptr<platform::ScreenCastStream> m_stream;
    desktop_rtsp *m_session = nullptr;
    QString m_token;
};

struct Run {
    bench::Percentiles change, arrival, toArrival;
    double cpuPerFrame = 0; // seconds
    double fps = 0;
    int pictures = 0;
};

// One side's samples over its rounds.
struct Pool {
    std::vector<double> change, arrival, toArrival;
    int pictures = 0;
    double cpu = 0, seconds = 0;
    void add(Measure &m, double cpuSeconds, double measured)
    {
        std::lock_guard<std::mutex> lock(m.mutex);
        change.insert(change.end(), m.changed.begin(), m.changed.end());
        arrival.insert(arrival.end(), m.fromArrival.begin(), m.fromArrival.end());
        toArrival.insert(toArrival.end(), m.toArrival.begin(), m.toArrival.end());
        pictures += m.pictures;
        cpu += cpuSeconds;
        seconds += measured;
    }
    Run run() const
    {
        Run r;
        r.change = bench::percentilesOf(change);
        r.arrival = bench::percentilesOf(arrival);
        r.toArrival = bench::percentilesOf(toArrival);
        r.pictures = pictures;
        r.fps = seconds > 0 ? pictures / seconds : 0;
        r.cpuPerFrame = pictures ? cpu / pictures : 0;
        return r;
    }
};

// The capability run-with --netns leaves this program (to enter the
// receiver's namespace) makes it one the portal may not look into (its
// /proc/PID/root): once the receiver's thread is in, this thread gives it up,
// and with it every thread and program started from here.
bool dropCapabilities()
{
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capset, &header, data) != 0)
        return false;
    return prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) == 0;
}

bool setCores(const QByteArray &list)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QByteArray &part : list.split(',')) {
        const QList<QByteArray> r = part.split('-');
        const int a = r.first().toInt();
        const int b = r.size() > 1 ? r.at(1).toInt() : a;
        for (int c = a; c <= b; ++c)
            CPU_SET(c, &set);
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QByteArray cores;
    int rounds = 3;
    std::vector<char *> rest;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--cores" && i + 1 < argc)
            cores = argv[++i];
        else if (QByteArray(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else
            rest.push_back(argv[i]);
    }
    // Before any thread: every thread of ours, and the peer, inherit them.
    if (!cores.isEmpty() && !setCores(cores)) {
        std::fprintf(stderr, "bench_wayland: cannot run on cores %s\n", cores.constData());
        return 2;
    }
    XInitThreads();
    QCoreApplication app(argc, argv);
    nvlog::Logger::instance().setLevel(nvlog::WarnLevel);
    const double seconds = rest.size() > 0 ? std::atof(rest[0]) : 10.0;
    const int fps = rest.size() > 1 ? std::atoi(rest[1]) : 30;
    if (!fake::inTwoHostNetwork() || desk::current() != desk::Desktop::Gnome || !platform::screenThroughDesktop()) {
        std::fprintf(stderr, "bench_wayland needs run-with --netns --desktop=gnome\n");
        return 2;
    }
    bench::setSessionFps(fps);
    Measure measure;
    fake::FakeReceiver rx;
    const bench::CastSides sides = bench::makeCastSides(
        rx, fps, [&measure](const QImage &img, double) { measure.picture(img); },
        [&measure](const QImage &img) { measure.picture(img); });
    bench::FlvSink *flv = sides.flv;
    if (!dropCapabilities()) {
        std::fprintf(stderr, "bench_wayland: cannot give up the namespace capability\n");
        return 2;
    }
    clockid_t receiverClock{};
    rx.runOnThread([&] { pthread_getcpuclockid(pthread_self(), &receiverClock); });
    const int threads = platform::usableCpuCount();
    // The session's bit rate (none asked: the encoder's own for 1920x1080) and
    // its rate control (a maximum of 0.7 and a buffer of 0.5 of it).
    const int kbps = 5242880 / 1000;

    std::printf("wayland benchmark: GNOME (mutter, headless), 1920x1080 at %d fps, %d rounds of ours and the peer, "
                "%.0f s measured after 3 s warm-up each, %d threads on cores %s\n",
                fps, rounds, seconds, threads, cores.isEmpty() ? "(all)" : cores.constData());


    // The first Share: the desktop's dialog, answered; its token kept.
    QString token;
    {
        OurCast cast(rx.address());
        bool dialog = false;
        if (!cast.start(QString(), &dialog)) {
            std::fprintf(stderr, "bench_wayland: the desktop did not grant the screen (%s)\n",
                         qPrintable(desk::lastError()));
            std::fflush(stdout), _exit(1);
        }
        const int before = 0;
        if (!spinUntil([&] { return measure.seen() > before; }, 20000)) {
            std::fprintf(stderr, "bench_wayland: no picture of the first cast\n");
            std::fflush(stdout), _exit(1);
        }
        spin(1000);
        cast.stop();
        token = cast.token();
        std::printf("first Share: dialog %s, token %s\n", dialog ? "shown and answered" : "not shown",
                    token.isEmpty() ? "none" : "kept");
    }

    // The painter's window over the whole monitor (after the dialog, which it would hide).
    Painter painter;
    if (!painter.open()) {
        std::fprintf(stderr, "bench_wayland: no X display\n");
        return 2;
    }
    painter.start();
    spinUntil([&] { return painter.hasClock.load(); }, 5000);

    // Share -> first decoded picture on a still screen, with the stored token.
    std::vector<double> firsts;
    int dialogs = 0;
    for (int round = 0; round < 3; ++round) {
        spin(1500);
        OurCast cast(rx.address());
        const int before = measure.seen();
        const double t0 = nowMs();
        bool dialog = false;
        if (!cast.start(token, &dialog)) {
            std::fprintf(stderr, "bench_wayland: Share %d refused\n", round);
            std::fflush(stdout), _exit(1);
        }
        if (!spinUntil([&] { return measure.seen() > before; }, 20000)) {
            std::fprintf(stderr, "bench_wayland: no first picture at Share %d\n", round);
            std::fflush(stdout), _exit(1);
        }
        firsts.push_back(nowMs() - t0);
        dialogs += dialog;
        token = cast.token();
        std::printf("  Share %d on a still screen: first decoded picture after %.0f ms%s\n", round, firsts.back(),
                    dialog ? " (the dialog showed)" : "");
        cast.stop();
    }
    std::sort(firsts.begin(), firsts.end());

    // Our cast of the changing screen, then the peer's, in rounds: the
    // desktop's own pace drifts over a run, and each side gets its share.
    Pool ours, silent, peer;
    // The painter's and the receiver's threads included.
    std::map<QByteArray, double> oursByThread, silentByThread;
    long allocations = 0, grabbed = 0;
    bool peerDialog = false;
    QString peerError;
    for (int round = 0; round < rounds; ++round) {
        // Ours as the receiver has it (with the sound), and with no sound, as the peer.
        for (const bool sound : {true, false}) {
            sides.offerSound(sound);
            ArrivalTable arrivals(QStringLiteral("%1/arrivals-ours").arg(QDir::tempPath()));
            qputenv("NORTAVIA_PW_ARRIVALS", arrivals.path().toLocal8Bit());
            pwarrival_reopen();
            painter.painting = true;
            OurCast cast(rx.address());
            bool dialog = false;
            if (!cast.start(token, &dialog)) {
                std::fprintf(stderr, "bench_wayland: the measured cast was refused\n");
                std::fflush(stdout), _exit(1);
            }
            spin(3000);
            measure.start(&arrivals);
            const double c0 = processCpuSeconds(), p0 = cpuSeconds(painter.cpuClock), r0 = cpuSeconds(receiverClock);
            const auto threads0 = threadCpu();
            CountingGrabber::frames = 0;
            gGrabberAllocations = 0;
            gCounting = true;
            spin(int(seconds * 1000));
            gCounting = false;
            measure.stop();
            for (const auto &t : cpuByName(threads0, threadCpu()))
                (sound ? oursByThread : silentByThread)[t.first] += t.second;
            const double cpu = (processCpuSeconds() - c0) - (cpuSeconds(painter.cpuClock) - p0) -
                               (cpuSeconds(receiverClock) - r0);
            allocations += gGrabberAllocations.load();
            grabbed += CountingGrabber::frames.load();
            cast.stop();
            token = cast.token();
            (sound ? ours : silent).add(measure, cpu, seconds);
            qunsetenv("NORTAVIA_PW_ARRIVALS");
            pwarrival_reopen();
        }


        // The peer: a screen cast of its own, started by the stored token.
        {
            ArrivalTable arrivals(QStringLiteral("%1/arrivals-peer").arg(QDir::tempPath()));
            desk::PortalCast portal;
            int fd = -1;
            quint32 node = 0;
            if (portal.createSession() == 0 &&
                portal.selectSources({{QStringLiteral("types"), 1u},
                                      {QStringLiteral("multiple"), false},
                                      {QStringLiteral("cursor_mode"), uint(platform::CursorMetadata)},
                                      {QStringLiteral("persist_mode"), 2u},
                                      {QStringLiteral("restore_token"), token}}) == 0 &&
                portal.start([&] {
                    if (desk::dialogShowing()) {
                        peerDialog = true;
                        desk::answerScreenCastDialog(0);
                    }
                }) == 0 &&
                (fd = portal.openPipeWireRemote()) >= 0 && !portal.nodes().isEmpty()) {
                node = portal.nodes().first();
            } else {
                peerError = desk::lastError();
            }
            if (node) {
                // gst-launch with the portal's PipeWire connection as its fd 3.
                desk::FdProcess gst;
                gst.fd = fd;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(NORTAVIA_PWARRIVAL));
                env.insert(QStringLiteral("NORTAVIA_PW_ARRIVALS"), arrivals.path());
                gst.setProcessEnvironment(env);
                gst.setProcessChannelMode(QProcess::MergedChannels);
                const QString pipeline =
                    QStringLiteral("pipewiresrc fd=3 path=%1 ! videoconvert ! video/x-raw,format=I420,width=1920,"
                                   "height=1080 ! x264enc speed-preset=superfast tune=zerolatency bitrate=%2 threads=%3 "
                                   "sliced-threads=true option-string=vbv-maxrate=%4:vbv-bufsize=%5 ! "
                                   "video/x-h264,stream-format=avc ! flvmux streamable=true ! "
                                   "tcpclientsink host=%6 port=%7 sync=false")
                        .arg(node)
                        .arg(kbps)
                        .arg(threads)
                        .arg(kbps * 7 / 10)
                        .arg(kbps / 2)
                        .arg(rx.address())
                        .arg(flv->port);
                QStringList args{QStringLiteral("-q"), QStringLiteral("-e")};
                args << pipeline.split(QLatin1Char(' '));
                gst.start(QStringLiteral("gst-launch-1.0"), args);
                gst.waitForStarted(5000);
                spin(3000);
                measure.start(&arrivals);
                const double c0 = otherCpuSeconds(gst.processId());
                spin(int(seconds * 1000));
                measure.stop();
                const double cpu = otherCpuSeconds(gst.processId()) - c0;
                const bool ran = gst.state() == QProcess::Running;
                // A peer that has ended has no id (0: the signal would go to this program's group).
                if (ran && gst.processId() > 0)
                    ::kill(pid_t(gst.processId()), SIGINT);
                if (!gst.waitForFinished(5000)) {
                    gst.kill();
                    gst.waitForFinished(5000);
                }
                const QByteArray said = gst.readAll();
                if (!ran || !said.trimmed().isEmpty())
                    peerError = QString::fromLocal8Bit(said.right(800));
                peer.add(measure, cpu, seconds);
            }
            portal.close();
        }
    }
    const Run oursRun = ours.run(), silentRun = silent.run(), peerRun = peer.run();
    painter.painting = false;
    painter.stop = true;
    painter.wait();
    painter.close();

    const double allocPerFrame = grabbed ? double(allocations) / double(grabbed) : 0;
    const auto line = [](const char *what, const Run &r) {
        std::printf("  %-26s change -> decoded p50 %.1f / p95 %.1f ms (%d timed); arrival -> decoded p50 %.1f / "
                    "p95 %.1f ms; change -> arrival p50 %.1f / p95 %.1f ms; CPU %.2f ms a frame (%.1f pictures/s)\n",
                    what, r.change.p50, r.change.p95, r.change.count, r.arrival.p50, r.arrival.p95, r.toArrival.p50,
                    r.toArrival.p95, r.cpuPerFrame * 1000, r.fps);
    };
    // change -> arrival is the desktop's share: the same compositor for all.
    line("ours (with the sound):", oursRun);
    line("ours (no sound):", silentRun);
    line("peer (video only):", peerRun);
    // Where our time goes: the encoder's threads carry the loop's name; the
    // painter ("QThread") and the receiver are not ours.
    const auto byThread = [](const char *what, const std::map<QByteArray, double> &threads, const Run &r) {
        std::vector<std::pair<double, QByteArray>> byTime;
        for (const auto &t : threads)
            if (t.first != "QThread" && t.first != "fake receiver" && t.second > 0)
                byTime.push_back({t.second, t.first});
        std::sort(byTime.rbegin(), byTime.rend());
        std::printf("  %s by thread, ms a frame:", what);
        for (const auto &t : byTime)
            std::printf(" %s %.2f", t.second.constData(), r.pictures ? t.first * 1000 / r.pictures : 0);
        std::printf("\n");
    };
    byThread("ours (with the sound)", oursByThread, oursRun);
    byThread("ours (no sound)", silentByThread, silentRun);
    std::printf("grabber: %ld allocations over %ld frames (%.2f a frame)\n", allocations, grabbed, allocPerFrame);
    std::printf("Share -> first decoded picture, still screen: %.0f / %.0f / %.0f ms, dialogs %d\n", firsts[0],
                firsts[1], firsts[2], dialogs);
    if (!peerError.isEmpty())
        std::printf("  (peer: %s)\n", qPrintable(peerError));
    std::printf("peer dialog: %s\n", peerDialog ? "shown (the token was not honoured)" : "none");
    std::printf("RESULT wayland p50=%.2f p95=%.2f peer_p50=%.2f peer_p95=%.2f arr50=%.2f arr95=%.2f "
                "peer_arr50=%.2f peer_arr95=%.2f cpu=%.5f peer_cpu=%.5f fps=%.2f peer_fps=%.2f alloc=%.3f "
                "first_median=%.0f first_max=%.0f dialogs=%d peer_dialog=%d silent_p50=%.2f silent_p95=%.2f "
                "silent_arr50=%.2f silent_arr95=%.2f silent_cpu=%.5f\n",
                oursRun.change.p50, oursRun.change.p95, peerRun.change.p50, peerRun.change.p95, oursRun.arrival.p50,
                oursRun.arrival.p95, peerRun.arrival.p50, peerRun.arrival.p95, oursRun.cpuPerFrame, peerRun.cpuPerFrame, oursRun.fps,
                peerRun.fps, allocPerFrame, firsts[1], firsts[2], dialogs, int(peerDialog), silentRun.change.p50,
                silentRun.change.p95, silentRun.arrival.p50, silentRun.arrival.p95, silentRun.cpuPerFrame);
    std::fflush(stdout);
    return 0;
}
