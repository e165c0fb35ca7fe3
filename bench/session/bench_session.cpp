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

#include "kits/logger.h"
#include "mirror/stream/desktop_namager_stats.h"
#include "mirror/stream/desktop_rtsp.h"
#include "platform/paths.h"
#include "platform/types.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/h264_tools.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

double nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

constexpr int kBits = 16;
constexpr int kBlock = 64;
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
        const Pixmap marker = XCreatePixmap(dpy, root, kBits * kBlock, 2 * kBlock,
                                            unsigned(DefaultDepth(dpy, DefaultScreen(dpy))));
        if (m_sporadic) {
            XSetForeground(dpy, gc, 0x306090);
            XFillRectangle(dpy, root, gc, 0, 0, 1920, 1080);
        }
        quint32 seed = 12345;
        for (quint32 n = 1; !stop.load(); ++n) {
            if (!m_sporadic) {
                const int shift = int(n * 7 % 1920);
                for (int i = 0; i < 16; ++i) {
                    XSetForeground(dpy, gc,
                                   ((i * 40 + n) % 256) << 16 | ((i * 90 + 2 * n) % 256) << 8 | (i * 16 % 256));
                    XFillRectangle(dpy, root, gc, (i * 120 + shift) % 1920, 2 * kBlock, 120, 1080 - 2 * kBlock);
                }
            }
            const quint16 v = quint16(n);
            const Drawable to = m_sporadic ? Drawable(marker) : Drawable(root);
            for (int b = 0; b < kBits; ++b) {
                const bool bit = (v >> b) & 1;
                XSetForeground(dpy, gc, bit ? 0xffffff : 0x000000);
                XFillRectangle(dpy, to, gc, b * kBlock, 0, kBlock, kBlock);
                XSetForeground(dpy, gc, bit ? 0x000000 : 0xffffff);
                XFillRectangle(dpy, to, gc, b * kBlock, kBlock, kBlock, kBlock);
            }
            if (m_sporadic)
                XCopyArea(dpy, marker, root, gc, 0, 0, kBits * kBlock, 2 * kBlock, 0, 0);
            XSync(dpy, False);
            gPainted[v].store(nowMs());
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

// The frame number of a decoded picture, or -1.
int readMarker(const QImage &img)
{
    if (img.width() < kBits * kBlock || img.height() < 2 * kBlock)
        return -1;
    int v = 0;
    for (int b = 0; b < kBits; ++b) {
        const int x = b * kBlock + kBlock / 2;
        const bool on = qGray(img.pixel(x, kBlock / 2)) > 128;
        const bool off = qGray(img.pixel(x, kBlock + kBlock / 2)) > 128;
        if (on == off)
            return -1;
        v |= int(on) << b;
    }
    return v;
}

// Receiver side: decodes pictures and records the latency of each frame number seen first.
class Measure {
public:
    // sentMs: the sender's clock in the packet header (start of its send), 0 when not known.
    void picture(const QImage &img, double sentMs = 0)
    {
        const int m = readMarker(img);
        const double t = nowMs();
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

// The framed video stream (TCP 51030), decoded as it arrives.
class FramedSink : public QObject {
public:
    FramedSink(fake::FakeReceiver *rx, Measure *measure) : m_measure(measure)
    {
        m_server.listen(QHostAddress(rx->address()), 51030);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                m_buffer.clear();
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s->readAll()); });
            }
        });
    }

private:
    void onData(const QByteArray &d)
    {
        m_buffer += d;
        while (m_buffer.size() >= 128) {
            const auto *h = reinterpret_cast<const uchar *>(m_buffer.constData());
            const quint32 length = quint32(h[0]) | quint32(h[1]) << 8 | quint32(h[2]) << 16 | quint32(h[3]) << 24;
            if (quint32(m_buffer.size()) < 128 + length)
                return;
            quint64 stamp = 0;
            for (int i = 7; i >= 0; --i)
                stamp = stamp << 8 | h[8 + i];
            // Seconds and a 32-bit fraction of the sender's tick count (boot-time milliseconds).
            const double sent = double(stamp >> 32) * 1000.0 + double(stamp & 0xffffffffu) * 1000.0 / 4294967296.0;
            m_decoder.decode(m_buffer.mid(128, int(length)));
            m_buffer.remove(0, 128 + int(length));
            for (const QImage &img : m_decoder.takePictures())
                m_measure->picture(img, sent);
        }
    }
    Measure *m_measure;
    QTcpServer m_server;
    QByteArray m_buffer;
    fake::H264Decoder m_decoder;
};

// ffmpeg's FLV output: tags with their lengths, AVC in length-prefixed form.
class FlvSink : public QObject {
public:
    FlvSink(fake::FakeReceiver *rx, Measure *measure) : m_measure(measure)
    {
        m_server.listen(QHostAddress(rx->address()), 0);
        port = m_server.serverPort();
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                // Each ffmpeg run is a stream of its own.
                m_buffer.clear();
                m_headerDone = false;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s->readAll()); });
            }
        });
    }
    quint16 port = 0;

private:
    static quint32 be(const uchar *p, int n)
    {
        quint32 v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | p[i];
        return v;
    }
    void onData(const QByteArray &d)
    {
        m_buffer += d;
        if (!m_headerDone) {
            if (m_buffer.size() < 13)
                return;
            m_buffer.remove(0, 13); // "FLV", version, flags, header size, first previous-tag size
            m_headerDone = true;
        }
        while (m_buffer.size() >= 11) {
            const auto *p = reinterpret_cast<const uchar *>(m_buffer.constData());
            const int type = p[0];
            const int size = int(be(p + 1, 3));
            if (m_buffer.size() < 11 + size + 4)
                return;
            if (type == 9 && size > 5)
                videoTag(m_buffer.mid(11, size));
            m_buffer.remove(0, 11 + size + 4);
        }
    }
    void videoTag(const QByteArray &tag)
    {
        const auto *p = reinterpret_cast<const uchar *>(tag.constData());
        static const QByteArray start("\x00\x00\x00\x01", 4);
        QByteArray annexB;
        if (p[1] == 0) { // AVCDecoderConfigurationRecord
            int at = 5 + 5;
            const int sps = p[at++] & 0x1f;
            for (int i = 0; i < sps && at + 2 <= tag.size(); ++i) {
                const int n = int(be(p + at, 2));
                annexB += start + tag.mid(at + 2, n);
                at += 2 + n;
            }
            const int pps = at < tag.size() ? p[at++] : 0;
            for (int i = 0; i < pps && at + 2 <= tag.size(); ++i) {
                const int n = int(be(p + at, 2));
                annexB += start + tag.mid(at + 2, n);
                at += 2 + n;
            }
        } else if (p[1] == 1) {
            for (int at = 5; at + 4 <= tag.size();) {
                const int n = int(be(p + at, 4));
                annexB += start + tag.mid(at + 4, n);
                at += 4 + n;
            }
        }
        if (annexB.isEmpty())
            return;
        m_decoder.decode(annexB);
        for (const QImage &img : m_decoder.takePictures())
            m_measure->picture(img);
    }
    Measure *m_measure;
    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_headerDone = false;
    fake::H264Decoder m_decoder;
};

struct Figures {
    double p50 = 0, p95 = 0, fps = 0;
    int frames = 0;
};

Figures summarise(const std::vector<double> &v, int pictures, double seconds)
{
    Figures f;
    f.frames = int(v.size());
    f.fps = pictures / seconds;
    // The capture loop's own statistics over every sample.
    StageTimes times(v.size());
    for (double ms : v)
        times.add(ms);
    const StageTimes::Percentiles p = times.percentiles();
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
    {
        QSettings ini(platform::nortaviaIniPath(), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Video/fps"), fps);
    }
    Measure measure;
    fake::FakeReceiver rx;
    auto *rtsp = rx.make<fake::RtspSessionSide>();
    rx.make<FramedSink>(&measure);
    auto *audio = rx.make<fake::AudioSink>();
    rx.make<fake::CursorSink>();
    rx.make<fake::ReverseControl>();
    auto *flv = rx.make<FlvSink>(&measure);
    const QByteArray rate = QByteArray::number(fps);
    rtsp->setVideoSetupReply({fake::RtspSessionSide::videoSetupBody("1920", "1080", rate, "1"), {}, 0, false, false});
    rtsp->setAudioSetupReply({fake::RtspSessionSide::audioSetupBody(audio->port(), 0, 51050), {}, 0, false, false});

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
