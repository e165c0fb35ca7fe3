// Latency of a whole cast: a painter changes the X screen about 60 times a
// second and writes a 16-bit frame number into it as black and white blocks;
// the mirroring session (desktop_rtsp with engine, audio, cursor and reverse
// input) casts it to the fake receiver in the other namespace, which decodes
// every frame and reads the number back. Latency = decoded-picture time minus
// the time the number was painted (so it includes the wait for the next
// capture). The same measure for ffmpeg x11grab + libx264 (zerolatency) sent
// as FLV over TCP to the same receiver, for the ratio. A second scene changes
// only the number's blocks, at random moments 60 to 240 ms apart: a change
// on a still screen.
//
//   tests/support/run-with --netns --x11 --pulse -- bench_session [seconds, default 10] [fps, default 30]

#include "bench/support/benchsupport.h"
#include "kits/logger.h"
#include "mirror/stream/desktop_rtsp.h"
#include "platform/types.h"
#include "tests/support/fakereceiver.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

using bench::bootMs;
using bench::kMarkerBits;
using bench::kMarkerBlock;

std::array<std::atomic<double>, 65536> gPainted;

// Continuous: paints moving bars over the whole screen and the frame number
// (its bits, then their complement in a second row) at the top left, about
// 60 times a second. Sporadic: only the number, drawn off screen and copied
// in one request, at random moments.
class Painter : public QThread {
public:
    explicit Painter(bool sporadic) : m_sporadic(sporadic) {}
    std::atomic<bool> stop{false};
    void run() override
    {
        Display *dpy = XOpenDisplay(nullptr);
        const Window root = DefaultRootWindow(dpy);
        GC gc = XCreateGC(dpy, root, 0, nullptr);
        const Pixmap marker = XCreatePixmap(dpy, root, kMarkerBits * kMarkerBlock, 2 * kMarkerBlock,
                                            unsigned(DefaultDepth(dpy, DefaultScreen(dpy))));
        if (m_sporadic) {
            XSetForeground(dpy, gc, 0x306090);
            XFillRectangle(dpy, root, gc, 0, 0, 1920, 1080);
        }
        quint32 seed = 12345;
        for (quint32 n = 1; !stop.load(); ++n) {
            if (!m_sporadic)
                bench::paintBars(dpy, root, gc, n, 1920, 1080);
            const quint16 v = quint16(n);
            bench::paintMarker(dpy, m_sporadic ? Drawable(marker) : Drawable(root), gc, v);
            if (m_sporadic)
                XCopyArea(dpy, marker, root, gc, 0, 0, kMarkerBits * kMarkerBlock, 2 * kMarkerBlock, 0, 0);
            XSync(dpy, False);
            gPainted[v].store(bootMs());
            if (m_sporadic) {
                seed = seed * 1103515245u + 12345u;
                QThread::usleep(60000 + (seed >> 8) % 180000);
            } else {
                QThread::usleep(16000);
            }
        }
        XFreePixmap(dpy, marker);
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
    }

private:
    bool m_sporadic;
};

// Receiver side: decodes pictures and records the latency of each frame number seen first.
class Measure {
public:
    // sentMs: the sender's clock in the packet header (start of its send), 0 when not known.
    void picture(const QImage &img, double sentMs = 0)
    {
        const int m = bench::readMarker(img);
        const double t = bootMs();
        std::lock_guard<std::mutex> lock(mutex);
        ++pictures;
        if (m < 0 || m == last)
            return;
        last = m;
        const double painted = gPainted[size_t(m)].load();
        if (recording && painted > 0) {
            latencies.push_back(t - painted);
            if (sentMs > 0) {
                toSend.push_back(sentMs - painted);
                fromSend.push_back(t - sentMs);
            }
        }
    }
    std::vector<double> toSend, fromSend; // paint -> send started, send started -> decoded
    void start()
    {
        std::lock_guard<std::mutex> lock(mutex);
        latencies.clear();
        toSend.clear();
        fromSend.clear();
        pictures = 0;
        recording = true;
    }
    std::vector<double> stop(int *count)
    {
        std::lock_guard<std::mutex> lock(mutex);
        recording = false;
        *count = pictures;
        return latencies;
    }

private:
    std::mutex mutex;
    std::vector<double> latencies;
    int pictures = 0;
    int last = -1;
    bool recording = false;
};

struct Figures {
    double p50 = 0, p95 = 0, fps = 0;
    int frames = 0;
};

Figures summarise(const std::vector<double> &v, int pictures, double seconds)
{
    const bench::Percentiles p = bench::percentilesOf(v);
    Figures f;
    f.frames = p.count;
    f.fps = pictures / seconds;
    f.p50 = p.p50;
    f.p95 = p.p95;
    return f;
}

void print(const char *name, const Figures &f)
{
    std::printf("  %-28s p50 %7.1f ms  p95 %7.1f ms  (%d frames timed, %.1f pictures/s decoded)\n", name, f.p50,
                f.p95, f.frames, f.fps);
}

} // namespace

int main(int argc, char **argv)
{
    // The painter, the capture loop and the cursor sender each talk to the X server from their own thread.
    XInitThreads();
    QCoreApplication app(argc, argv);
    nvlog::Logger::instance().setLevel(nvlog::WarnLevel);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 30;
    if (!fake::inTwoHostNetwork() || qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_session needs run-with --netns --x11 --pulse\n");
        return 2;
    }
    bench::setSessionFps(fps);
    Measure measure;
    fake::FakeReceiver rx;
    const bench::CastSides sides = bench::makeCastSides(
        rx, fps, [&measure](const QImage &img, double sent) { measure.picture(img, sent); },
        [&measure](const QImage &img) { measure.picture(img); });
    bench::FlvSink *flv = sides.flv;

    std::printf("session benchmark: 1920x1080 at %d fps, %.0f s measured after 3 s warm-up\n", fps, seconds);

    for (const bool sporadic : {false, true}) {
        const char *scene = sporadic ? "sporadic" : "continuous";
        Painter painter(sporadic);
        painter.start();

        // Our cast, through the whole session.
        auto *session = new desktop_rtsp(rx.address().toLatin1().constData(), platform::desktopWindow(), false);
        session->startRTSP();
        QThread::msleep(3000);
        measure.start();
        QThread::msleep(ulong(seconds * 1000));
        int pictures = 0;
        std::vector<double> timed = measure.stop(&pictures);
        const Figures ours = summarise(timed, pictures, seconds);
        const Figures toSend = summarise(measure.toSend, 0, seconds);
        const Figures fromSend = summarise(measure.fromSend, 0, seconds);
        session->stopRTSP();
        delete session;

        // ffmpeg x11grab on the same screen, to the same decoder.
        QProcess ff;
        ff.setProcessChannelMode(QProcess::MergedChannels);
        ff.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-nostats", "-loglevel", "error", "-f", "x11grab", "-framerate",
                  QString::number(fps), "-video_size", "1920x1080", "-i", qEnvironmentVariable("DISPLAY"), "-t",
                  QString::number(seconds + 5), "-c:v", "libx264", "-preset", "superfast", "-tune", "zerolatency",
                  "-pix_fmt", "yuv420p", "-flush_packets", "1", "-f", "flv",
                  QStringLiteral("tcp://%1:%2").arg(rx.address()).arg(flv->port)});
        ff.waitForStarted(5000);
        QThread::msleep(3000);
        measure.start();
        QThread::msleep(ulong(seconds * 1000));
        timed = measure.stop(&pictures);
        const Figures theirs = summarise(timed, pictures, seconds);
        ff.waitForFinished(int(seconds * 1000) + 20000);
        painter.stop = true;
        painter.wait();

        std::printf("%s scene: capture-to-decoded-picture latency (screen change -> picture decoded at the "
                    "receiver):\n",
                    scene);
        print("session (desktop_rtsp)", ours);
        std::printf("    of which change -> send started p50 %.1f / p95 %.1f ms, send started -> decoded p50 %.1f / "
                    "p95 %.1f ms\n",
                    toSend.p50, toSend.p95, fromSend.p50, fromSend.p95);
        print("ffmpeg x11grab + libx264", theirs);
        if (theirs.p50 > 0)
            std::printf("  ratio session/ffmpeg: p50 %.2f, p95 %.2f\n", ours.p50 / theirs.p50, ours.p95 / theirs.p95);
        // One line a scene for bench/run_all.
        std::printf("RESULT session scene=%s p50=%.2f p95=%.2f ff_p50=%.2f ff_p95=%.2f fps=%.2f ff_fps=%.2f "
                    "send50=%.2f send95=%.2f decoded50=%.2f decoded95=%.2f\n",
                    scene, ours.p50, ours.p95, theirs.p50, theirs.p95, ours.fps, theirs.fps, toSend.p50, toSend.p95,
                    fromSend.p50, fromSend.p95);
        if (ff.exitCode() != 0)
            std::printf("  (ffmpeg said: %s)\n", ff.readAll().right(400).constData());
        std::fflush(stdout);
    }
    return 0;
}
