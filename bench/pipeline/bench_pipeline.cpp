// Benchmark of the cast pipeline on the X display in DISPLAY (run it under
// tests/support/run-with --x11 inside `unshare -n`):
// capture (desktop_dxgicapture, the loop's grabber for the desktop, with the
// rows it saw change) -> BGRA to YUV 4:2:0 + H.264 (FFEncoder) ->
// framed send over loopback TCP to a sink thread, the way the capture loop
// sends (128-byte header, 600-byte pieces, 800-byte send buffer).
// Scenes: a moving picture and a static desktop. Then ffmpeg's x11grab +
// libx264 on the same display for comparison.
//
// Allocations (malloc and friends, every thread but the scene painter's and
// the sink's) are counted per stage over the measured frames. CPU per frame
// is the process's, less the painter's and the sink's (ffmpeg's run has
// neither: it paints nothing and writes to a null muxer).
//
//   bench_pipeline [seconds per scene, default 8] [frame rate, default 60]
//   bench_pipeline --memory [seconds, default 300]: the moving scene alone,
//       resident memory sampled every 10 s

#include "bench/support/benchalloc.h"
#include "encoder/core/FFEncoder.h"
#include "kits/logger.h"
#include "mirror/capture/desktop_dxgicapture.h"
#include "mirror/stream/desktop_namager_stats.h"
#include "mirror/stream/streampacket.h"
#include "platform/clock.h"
#include "platform/cpus.h"
#include "platform/types.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <X11/Xlib.h>

#include <execinfo.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
#include <libavutil/imgutils.h>
}

#include <libyuv/convert.h>

namespace {

enum Stage { StageOther, StageCapture, StageEncode, StageSend, StageCount };
std::atomic<int> gStage{StageOther};
std::atomic<bool> gCounting{false};
// Set by --memory: the resident size is sampled into it every 10 s of a scene.
std::vector<long> *gMemorySamples = nullptr;
long residentKiB();
std::atomic<long> gAllocations[StageCount];
thread_local bool tNotCounted = false;

// NORTAVIA_BENCH_ALLOC_TRACE=N: the call stacks of the first N counted
// allocations go to standard error (to find where they come from).
std::atomic<int> gTraceLeft{0};
thread_local bool tTracing = false;

inline void countAllocation()
{
    if (gCounting.load(std::memory_order_relaxed) && !tNotCounted) {
        const int stage = gStage.load(std::memory_order_relaxed);
        gAllocations[stage].fetch_add(1, std::memory_order_relaxed);
        if (!tTracing && gTraceLeft.load(std::memory_order_relaxed) > 0 && gTraceLeft.fetch_sub(1) > 0) {
            tTracing = true;
            void *frames[24];
            const int n = backtrace(frames, 24);
            char line[32];
            const int len = std::snprintf(line, sizeof line, "-- allocation, stage %d\n", stage);
            if (write(2, line, size_t(len)) < 0) {
            }
            backtrace_symbols_fd(frames, n, 2);
            tTracing = false;
        }
    }
}

} // namespace

// Allocation counting: malloc and friends of this program come here (bench/support/benchalloc.cpp).
void bench::allocationMade() { countAllocation(); }

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double cpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// The capture loop's own stage statistics (p50, p95).
using Percentiles = StageTimes::Percentiles;

// Receives the framed stream and notes when each packet is complete.
class Sink : public QThread {
public:
    std::atomic<quint16> port{0};
    std::mutex mutex;
    std::vector<double> arrivals; // per 0x101 packet, steady ms
    std::atomic<bool> stop{false};
    double cpu = 0; // the receiver's, not the pipeline's: taken off the totals

protected:
    void run() override
    {
        tNotCounted = true;
        const double c0 = threadCpuSeconds();
        struct Done {
            Sink *self;
            double c0;
            ~Done() { self->cpu = threadCpuSeconds() - c0; }
        } done{this, c0};
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port = server.serverPort();
        if (!server.waitForNewConnection(10000))
            return;
        QTcpSocket *s = server.nextPendingConnection();
        QByteArray buf;
        while (!stop && s->state() == QAbstractSocket::ConnectedState) {
            if (!s->waitForReadyRead(100))
                continue;
            buf.append(s->readAll());
            while (buf.size() >= StreamPacketHeader::kSize) {
                const auto h = StreamPacketHeader::read(reinterpret_cast<const unsigned char *>(buf.constData()));
                if (quint32(buf.size()) < StreamPacketHeader::kSize + h.length)
                    break;
                buf.remove(0, StreamPacketHeader::kSize + int(h.length));
                if (h.type == kScreenFrame) {
                    std::lock_guard<std::mutex> lock(mutex);
                    arrivals.push_back(nowMs());
                }
            }
        }
    }
};

// Paints moving bars and a moving block on the root window.
class Scene : public QThread {
public:
    std::atomic<bool> stop{false};
    double cpu = 0;

protected:
    void run() override
    {
        tNotCounted = true;
        Display *dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return;
        const Window root = DefaultRootWindow(dpy);
        GC gc = XCreateGC(dpy, root, 0, nullptr);
        const double c0 = threadCpuSeconds();
        for (int t = 0; !stop; ++t) {
            for (int i = 0; i < 16; ++i) {
                XSetForeground(dpy, gc, ((i * 16 + t * 3) % 256) << 16 | ((t * 5) % 256) << 8 | (i * 40 % 256));
                XFillRectangle(dpy, root, gc, (i * 120 + t * 7) % 1920, 0, 120, 1080);
            }
            XSetForeground(dpy, gc, 0xffffff);
            XFillRectangle(dpy, root, gc, (t * 13) % 1700, (t * 9) % 900, 220, 180);
            XSync(dpy, False);
            QThread::msleep(16);
        }
        cpu = threadCpuSeconds() - c0;
        XFreeGC(dpy, gc);
        XCloseDisplay(dpy);
    }
};

void paintStatic()
{
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    const Window root = DefaultRootWindow(dpy);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    XSetForeground(dpy, gc, 0x204060);
    XFillRectangle(dpy, root, gc, 0, 0, 1920, 1080);
    XSetForeground(dpy, gc, 0xe0e0e0);
    for (int i = 0; i < 12; ++i)
        XFillRectangle(dpy, root, gc, 60 + i * 150, 900, 100, 100); // "icons"
    XFillRectangle(dpy, root, gc, 300, 150, 1200, 600);             // a window
    XFreeGC(dpy, gc);
    XSync(dpy, False);
    XCloseDisplay(dpy);
}

// The capture loop's own send (mirror/stream/streampacket.h).
bool sendPacket(QTcpSocket &s, const unsigned char *data, int len, quint16 type)
{
    return s.state() == QAbstractSocket::ConnectedState
           && sendStreamPacket(s.socketDescriptor(), data, len, type, platform::tickCount(), nullptr) == 0;
}

struct Result {
    int frames = 0;
    double seconds = 0;
    double cpuPerFrame = 0;
    Percentiles capture, convert, convertYuv, encode, send, wire, latency;
    double kbPerFrame = 0;
    double allocationsPerFrame[StageCount] = {};
};

Result runScene(bool moving, double seconds, int fps)
{
    Result res;
    Scene scene;
    if (moving)
        scene.start();
    else
        paintStatic();

    Sink sink;
    sink.start();
    while (!sink.port)
        QThread::msleep(5);
    QTcpSocket sock;
    sock.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    sock.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 800);
    sock.connectToHost(QHostAddress::LocalHost, sink.port);
    sock.waitForConnected(3000);

    desktop_dxgicapture grabber(platform::desktopWindow());
    grabber.SetDrawCursor(true);
    ChangedRows changed;
    FFEncoder encoder;
    if (encoder.Init(1920, 1080, 0, fps, 0, 1920, 1080) != 0) {
        std::fprintf(stderr, "encoder failed\n");
        return res;
    }
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    unsigned char header[kScreenEncoderHeaderCapacity];
    int headerLen = 0;
    encoder.GetHeader(header, &headerLen);
    sendPacket(sock, header, headerLen, kScreenCodecConfig);

    // The conversion alone, timed on a side copy (not part of the totals).
    SwsContext *sws = sws_getContext(1920, 1080, AV_PIX_FMT_BGRA, 1920, 1080, AV_PIX_FMT_YUV420P,
                                     SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<unsigned char> yuv(size_t(av_image_get_buffer_size(AV_PIX_FMT_YUV420P, 1920, 1080, 32)));
    uint8_t *planes[4];
    int strides[4];
    av_image_fill_arrays(planes, strides, yuv.data(), AV_PIX_FMT_YUV420P, 1920, 1080, 32);

    // Sized up front, so that a long run's bookkeeping does not show as growth.
    const size_t most = size_t(seconds * fps * 1.2) + 64;
    StageTimes tCap(most), tConv(most), tConvYuv(most), tEnc(most), tSend(most), tWire(most);
    std::vector<double> starts;
    starts.reserve(most);
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        sink.arrivals.reserve(most);
    }
    double nextSample = nowMs() + 10000;
    double bytes = 0;
    const double period = 1000.0 / fps;
    double convertCpu = 0;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const double t0 = nowMs();
    double next = t0;
    bool first = true;
    int counted = 0;
    for (std::atomic<long> &n : gAllocations)
        n = 0;
    while (nowMs() - t0 < seconds * 1000) {
        if (gMemorySamples && nowMs() >= nextSample) {
            gMemorySamples->push_back(residentKiB());
            std::printf("  %5.0f s: %ld KiB\n", (nowMs() - t0) / 1000, gMemorySamples->back());
            std::fflush(stdout);
            nextSample += 10000;
        }
        // Counted once the first second (start-up, first key frame) is over.
        gCounting = !first && nowMs() - t0 > 1000 && nowMs() - t0 < seconds * 1000 - 200;
        const double wait = next - nowMs();
        if (wait > 0)
            QThread::usleep(unsigned(wait * 1000));
        next += period;
        if (nowMs() > next + period)
            next = nowMs(); // do not try to catch up a backlog
        const double a = nowMs();
        gStage = StageCapture;
        const unsigned char *frame = grabber.Capture();
        gStage = StageOther;
        const double b = nowMs();
        if (!frame)
            continue;
        // Sampled on every 8th frame so that it barely slows the pipeline.
        if (tCap.added() % 8 == 0) {
            const bool counting = gCounting.exchange(false);
            const double cc = threadCpuSeconds();
            const double c = nowMs();
            const uint8_t *src[1] = {frame};
            const int srcStride[1] = {1920 * 4};
            sws_scale(sws, src, srcStride, 0, 1080, planes, strides);
            tConv.add(nowMs() - c);
            // The encoder's own road for frames that keep their size.
            const double y = nowMs();
            libyuv::ARGBToI420(frame, 1920 * 4, planes[0], strides[0], planes[1], strides[1], planes[2], strides[2],
                               1920, 1080);
            tConvYuv.add(nowMs() - y);
            convertCpu += threadCpuSeconds() - cc;
            gCounting = counting;
        }
        if (gCounting)
            ++counted;
        const double e0 = nowMs();
        int len = 0;
        gStage = StageEncode;
        grabber.TakeChangedRows(&changed);
        encoder.SetChangedRows(changed);
        encoder.Encode(frame, out.data(), &len, first);
        gStage = StageOther;
        const double e1 = nowMs();
        if (len == 0)
            continue;
        first = false;
        gStage = StageSend;
        const bool sent = sendPacket(sock, out.data(), len, kScreenFrame);
        gStage = StageOther;
        if (!sent)
            break;
        const double s1 = nowMs();
        tCap.add(b - a);
        tEnc.add(e1 - e0);
        tSend.add(s1 - e1);
        // On the wire: every byte handed to a socket whose buffer holds a
        // few hundred, so all but the last piece have left. Without the
        // sampled side conversions, which are not part of the pipeline.
        tWire.add((b - a) + (s1 - e0));
        starts.push_back(a);
        bytes += len;
    }
    gCounting = false;
    for (int i = 0; i < StageCount; ++i)
        res.allocationsPerFrame[i] = counted ? double(gAllocations[i].load()) / counted : 0;
    const double elapsed = (nowMs() - t0) / 1000.0;
    double cpu = cpuSeconds(RUSAGE_SELF) - cpu0 - convertCpu;
    // Let the last packets arrive.
    QThread::msleep(300);
    sink.stop = true;
    sock.disconnectFromHost();
    sink.wait();
    scene.stop = true;
    scene.wait();
    cpu -= scene.cpu + sink.cpu;

    StageTimes lat(most);
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        for (size_t i = 0; i < starts.size() && i < sink.arrivals.size(); ++i)
            lat.add(sink.arrivals[i] - starts[i]);
        res.frames = int(sink.arrivals.size());
    }
    sws_freeContext(sws);
    encoder.Close();
    res.seconds = elapsed;
    res.cpuPerFrame = res.frames ? cpu / res.frames : 0;
    res.capture = tCap.percentiles();
    res.convert = tConv.percentiles();
    res.convertYuv = tConvYuv.percentiles();
    res.encode = tEnc.percentiles();
    res.send = tSend.percentiles();
    res.wire = tWire.percentiles();
    res.latency = lat.percentiles();
    res.kbPerFrame = res.frames ? bytes / 1024.0 / res.frames : 0;
    return res;
}

struct FfResult {
    double fps = 0;
    int frames = 0;
    double cpuPerFrame = 0;
};

FfResult runFfmpeg(bool moving, double seconds, int fps)
{
    FfResult r;
    Scene scene;
    if (moving)
        scene.start();
    else
        paintStatic();
    const double childCpu0 = cpuSeconds(RUSAGE_CHILDREN);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"),
            {"-hide_banner", "-nostats", "-loglevel", "info", "-f", "x11grab", "-framerate",
             QString::number(fps), "-video_size", "1920x1080", "-draw_mouse", "1", "-i",
             qEnvironmentVariable("DISPLAY"), "-t", QString::number(seconds), "-c:v", "libx264",
             "-preset", "superfast", "-tune", "zerolatency", "-f", "null", "-"});
    p.waitForFinished(int(seconds * 1000) + 30000);
    const QString text = QString::fromUtf8(p.readAll());
    const double childCpu = cpuSeconds(RUSAGE_CHILDREN) - childCpu0;
    scene.stop = true;
    scene.wait();
    // The final statistics line: "frame=  480 fps= 60 ..."
    const auto matches = QRegularExpression(QStringLiteral("frame=\\s*(\\d+)\\s+fps=\\s*([0-9.]+)")).globalMatch(text);
    QRegularExpressionMatch last;
    auto it = matches;
    while (it.hasNext())
        last = it.next();
    if (last.hasMatch()) {
        r.frames = last.captured(1).toInt();
        r.fps = r.frames / seconds;
    } else {
        std::fprintf(stderr, "ffmpeg gave no statistics:\n%s\n", qPrintable(text.right(2000)));
    }
    r.cpuPerFrame = r.frames ? childCpu / r.frames : 0;
    return r;
}

void print(const char *name, const Result &r, const FfResult &f)
{
    const double fps = r.seconds > 0 ? r.frames / r.seconds : 0;
    std::printf("\n== %s scene, 1920x1080\n", name);
    std::printf("  delivered: %d frames in %.2f s = %.1f fps, %.1f KiB/frame\n", r.frames, r.seconds, fps,
                r.kbPerFrame);
    std::printf("  capture   p50 %6.2f ms  p95 %6.2f ms\n", r.capture.p50, r.capture.p95);
    std::printf("  convert   p50 %6.2f ms  p95 %6.2f ms  (libswscale alone, sampled)\n", r.convert.p50,
                r.convert.p95);
    std::printf("  convert   p50 %6.2f ms  p95 %6.2f ms  (libyuv alone, sampled; the encoder's road at one size)\n",
                r.convertYuv.p50, r.convertYuv.p95);
    std::printf("  encode    p50 %6.2f ms  p95 %6.2f ms  (convert + x264)\n", r.encode.p50, r.encode.p95);
    std::printf("  send      p50 %6.2f ms  p95 %6.2f ms\n", r.send.p50, r.send.p95);
    std::printf("  to wire   p50 %6.2f ms  p95 %6.2f ms  (capture start -> last piece handed to the socket)\n",
                r.wire.p50, r.wire.p95);
    std::printf("  latency   p50 %6.2f ms  p95 %6.2f ms  (capture start -> packet complete at the sink thread)\n",
                r.latency.p50, r.latency.p95);
    std::printf("  CPU       %.4f s/frame\n", r.cpuPerFrame);
    std::printf("  allocations per frame: capture %.2f, convert + encode %.2f, send %.2f, other %.2f\n",
                r.allocationsPerFrame[StageCapture], r.allocationsPerFrame[StageEncode],
                r.allocationsPerFrame[StageSend], r.allocationsPerFrame[StageOther]);
    std::printf("  ffmpeg x11grab+libx264: %.1f fps, %.4f CPU s/frame\n", f.fps, f.cpuPerFrame);
    if (f.fps > 0 && f.cpuPerFrame > 0 && r.cpuPerFrame > 0)
        std::printf("  ratio ours/ffmpeg: fps %.2f, CPU per frame %.2f\n", fps / f.fps,
                    r.cpuPerFrame / f.cpuPerFrame);
    // One line for bench/run_all.
    std::printf("RESULT pipeline scene=%s fps=%.2f ff_fps=%.2f cpu=%.5f ff_cpu=%.5f lat50=%.2f lat95=%.2f "
                "wire50=%.2f wire95=%.2f cap50=%.2f cap95=%.2f enc50=%.2f enc95=%.2f send50=%.2f send95=%.2f yuv50=%.2f "
                "alloc_capture=%.2f alloc_encode=%.2f alloc_send=%.2f alloc_other=%.2f\n",
                name, fps, f.fps, r.cpuPerFrame, f.cpuPerFrame, r.latency.p50, r.latency.p95, r.wire.p50, r.wire.p95,
                r.capture.p50,
                r.capture.p95, r.encode.p50, r.encode.p95, r.send.p50, r.send.p95, r.convertYuv.p50,
                r.allocationsPerFrame[StageCapture], r.allocationsPerFrame[StageEncode],
                r.allocationsPerFrame[StageSend], r.allocationsPerFrame[StageOther]);
}

long residentKiB()
{
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long pages = 0, resident = 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// One long cast of the moving scene at 30 fps; the resident size every 10 s.
int runMemory(double seconds)
{
    std::printf("memory: moving scene at 30 fps for %.0f s, resident size every 10 s\n", seconds);
    std::vector<long> samples;
    samples.reserve(size_t(seconds / 10) + 4);
    gMemorySamples = &samples;
    const Result r = runScene(true, seconds, 30);
    gMemorySamples = nullptr;
    std::printf("  %d frames\n", r.frames);
    if (samples.size() < 3)
        return 0;
    // The first slice holds the start-up; flat means the rest grows by less than 1 MiB.
    const long first = samples[1];
    const long last = samples.back();
    const long most = *std::max_element(samples.begin() + 1, samples.end());
    std::printf("RESULT memory seconds=%.0f first=%ld last=%ld max=%ld growth=%ld\n", seconds, first, last, most,
                last - first);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    {
        // The first call loads the unwinder, which allocates.
        void *warm[4];
        backtrace(warm, 4);
        gTraceLeft = qEnvironmentVariableIntValue("NORTAVIA_BENCH_ALLOC_TRACE");
    }
    QCoreApplication app(argc, argv);
    nvlog::Logger::instance().setLevel(nvlog::WarnLevel);
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_pipeline needs an X display (run-with --x11)\n");
        return 2;
    }
    if (argc > 1 && std::strcmp(argv[1], "--memory") == 0)
        return runMemory(argc > 2 ? std::atof(argv[2]) : 300.0);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 8.0;
    const int fps = argc > 2 ? std::atoi(argv[2]) : 60;
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::printf("pipeline benchmark: %.0f s per scene, target %d fps, %d CPUs allowed, x264 slice threads %d\n",
                seconds, fps, CPU_COUNT(&set), platform::usableCpuCount());
    const Result moving = runScene(true, seconds, fps);
    const FfResult ffMoving = runFfmpeg(true, seconds, fps);
    const Result still = runScene(false, seconds, fps);
    const FfResult ffStill = runFfmpeg(false, seconds, fps);
    print("moving", moving, ffMoving);
    print("static", still, ffStill);
    return 0;
}
