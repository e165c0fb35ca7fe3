// bench_capture [seconds]: run on a private X server, e.g.
//   unshare -n -- tests/support/run-with --x11 -- build/bench/capture/bench_capture
// A drawing thread keeps the whole screen changing while each grabber is
// asked for frames in a loop; then ffmpeg's x11grab reads the same screen.
#include "kits/logger.h"
#include "mirror/capture/desktop_dccapture.h"
#include "mirror/capture/desktop_dxgicapture.h"
#include "mirror/capture/desktop_excapture.h"
#include "mirror/stream/desktop_namager_stats.h"
#include "mirror/virtual/virtualmonitor.h"
#include "platform/types.h"
#include "platform/virtualdisplaydriver.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Set only after the ffmpeg run, so the X grabbers and ffmpeg all read a screen that is still
// being redrawn.
std::atomic<bool> gStop{false};

// Fills the screen with a new colour as fast as the server takes it.
void animate()
{
    // The thread opens its own connection, as Xlib does not let threads share one without
    // XInitThreads.
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return;
    const int screen = DefaultScreen(dpy);
    Window root = RootWindow(dpy, screen);
    GC gc = XCreateGC(dpy, root, 0, nullptr);
    unsigned long colour = 0;
    while (!gStop.load()) {
        // Adds 1 to red, 2 to green and 3 to blue: 0x000000, 0x010203, 0x020406. The mask keeps 24
        // bits, and two fills in a row never have the same colour.
        colour = (colour + 0x010203) & 0xffffff;
        XSetForeground(dpy, gc, colour);
        XFillRectangle(dpy, root, gc, 0, 0, unsigned(DisplayWidth(dpy, screen)), unsigned(DisplayHeight(dpy, screen)));
        // Waits until the server has handled the fill, so requests do not pile up ahead of what is
        // on the screen.
        XSync(dpy, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XFreeGC(dpy, gc);
    XCloseDisplay(dpy);
}

// frames and nulls together are the calls made; p50 and p95 are milliseconds a call.
struct Result {
    int frames = 0;
    int nulls = 0;
    double seconds = 0;
    double p50 = 0, p95 = 0;
};

// Calls Capture back to back with no pause, so the rate is the grabber's own limit. A 4 s run
// reserves 4 * 20000 + 1024 = 81024 timings.
Result run(IScreenGrabber *grabber, double seconds)
{
    Result r;
    // Room for every call of the run: no grab of a whole screen takes under 50 us.
    StageTimes ms(size_t(seconds * 20000) + 1024);
    QElapsedTimer total;
    total.start();
    // The time is checked only between calls, so a slow last grab runs past the end; the rate
    // therefore uses the time measured after the loop.
    while (total.elapsed() < qint64(seconds * 1000)) {
        QElapsedTimer one;
        one.start();
        const unsigned char *frame = grabber->Capture();
        // Null results are timed too, so they count in the percentiles.
        ms.add(double(one.nsecsElapsed()) / 1e6);
        if (frame)
            ++r.frames;
        else
            ++r.nulls;
    }
    r.seconds = double(total.nsecsElapsed()) / 1e9;
    const StageTimes::Percentiles p = ms.percentiles();
    r.p50 = p.p50;
    r.p95 = p.p95;
    return r;
}

void print(const char *name, const Result &r)
{
    // Nulls count in ms/frame but not in frames/s: 200 frames and 50 nulls in 4 s give 50 frames/s
    // and 4000 / 250 = 16 ms.
    const int calls = r.frames + r.nulls;
    // One line per grabber for bench/run_all.
    std::printf("RESULT capture name=\"%s\" ms=%.3f\n", name, calls ? r.seconds * 1000 / calls : 0.0);
    std::printf("%-34s %8.1f frames/s  %7.2f ms/frame  (p50 %.2f, p95 %.2f ms; %d frames, %d null)\n", name,
                r.frames / r.seconds, calls ? r.seconds * 1000 / calls : 0.0, r.p50, r.p95, r.frames, r.nulls);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    nvlog::Logger::instance().setLevel(nvlog::WarnLevel);
    // Text that is no number reads as 0 and becomes 1 s, which also keeps the divisions by seconds
    // below away from zero.
    const double seconds = argc > 1 ? std::max(1.0, atof(argv[1])) : 4.0;
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "bench_capture: no X display\n");
        return 1;
    }
    const int w = DisplayWidth(dpy, DefaultScreen(dpy));
    const int h = DisplayHeight(dpy, DefaultScreen(dpy));
    XCloseDisplay(dpy);
    std::printf("screen %dx%d, %.0f s a run, the whole screen redrawn continuously\n", w, h, seconds);

    std::thread painter(animate);
    {
        desktop_dccapture dc(platform::desktopWindow());
        // The same grabber runs without and then with the pointer, so the difference between the
        // two lines is the cost of drawing it.
        dc.SetDrawCursor(false);
        print("desktop_dccapture", run(&dc, seconds));
        dc.SetDrawCursor(true);
        print("desktop_dccapture + pointer", run(&dc, seconds));
    }
    {
        desktop_dxgicapture dx(platform::desktopWindow());
        dx.SetDrawCursor(false);
        print("desktop_dxgicapture", run(&dx, seconds));
        dx.SetDrawCursor(true);
        print("desktop_dxgicapture + pointer", run(&dx, seconds));
    }

    // ffmpeg reads the same screen with the same drawing going on.
    QProcess ff;
    const QString display = qEnvironmentVariable("DISPLAY");
    // The frame rate asked for is far above what a screen read reaches, so it does not cap the
    // result, and the null muxer throws the output away. The pointer is off, which makes this
    // comparable with the runs without it.
    ff.start(QStringLiteral("ffmpeg"),
             {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-f"), QStringLiteral("x11grab"),
              QStringLiteral("-draw_mouse"), QStringLiteral("0"), QStringLiteral("-framerate"), QStringLiteral("10000"),
              QStringLiteral("-video_size"), QStringLiteral("%1x%2").arg(w).arg(h), QStringLiteral("-i"), display,
              QStringLiteral("-t"), QString::number(seconds), QStringLiteral("-f"), QStringLiteral("null"),
              QStringLiteral("-")});
    QElapsedTimer ffTime;
    ffTime.start();
    // Allows 30 s beyond the stream for start-up and shutdown: a 4 s run may take 34 s.
    if (ff.waitForFinished(int(seconds * 1000) + 30000)) {
        const QString err = QString::fromLocal8Bit(ff.readAllStandardError());
        const QRegularExpressionMatchIterator it =
            QRegularExpression(QStringLiteral("frame=\\s*(\\d+)")).globalMatch(err);
        // ffmpeg repeats its progress on standard error with a running total, so the last match is
        // the whole count and the matches must not be added up. No match leaves 0, which the
        // prints below guard against.
        int frames = 0;
        for (auto i = it; i.hasNext();)
            frames = i.next().captured(1).toInt();
        std::printf("%-34s %8.1f frames/s  %7.2f ms/frame  (%d frames in %.0f s of stream; %.1f s wall with start-up)\n",
                    "ffmpeg -f x11grab", frames / seconds, frames ? seconds * 1000 / frames : 0.0, frames, seconds,
                    ffTime.elapsed() / 1000.0);
        std::printf("RESULT capture name=\"ffmpeg -f x11grab\" ms=%.3f\n", frames ? seconds * 1000 / frames : 0.0);
    } else {
        ff.kill();
        // Waits for the killed process to end, so that ff is not destroyed while it still runs.
        ff.waitForFinished();
        std::printf("ffmpeg -f x11grab: did not finish\n");
    }
    // Ends the drawing before the virtual monitor's run, so it takes no processor time from it.
    // The thread must be joined before main returns, or its destructor ends the program.
    gStop = true;
    painter.join();

    // The virtual monitor grabber, fed as fast as a producer can post.
    auto &driver = platform::VirtualDisplayDriver::instance();
    driver.setDefaultMode(QSize(w, h));
    driver.setImageFeed(platform::VirtualDisplayDriver::ImageFeed::Producer);
    QString why;
    if (!driver.canAddMonitor(&why))
        std::printf("desktop_excapture: no virtual monitor here (%s)\n", qPrintable(why));
    else if (createVirtualMonitor() == 0) {
        std::atomic<bool> stopFeed{false};
        // Four bytes a pixel: 1920x1080 takes 8294400 bytes. The producer reads this buffer by
        // reference, so it has to outlive that thread.
        std::vector<unsigned char> pic(size_t(w) * size_t(h) * 4, 0x5a);
        std::thread producer([&] {
            while (!stopFeed.load()) {
                driver.postImage(pic.data(), w, h, w * 4);
                // A fast display: a new picture every 2 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        {
            // The inner scope destroys the grabber while the monitor still exists and is still
            // being fed.
            desktop_excapture ex(getVirtualMonitorDevice());
            print("desktop_excapture (producer-fed)", run(&ex, seconds));
        }
        // The producer is joined before the monitor goes, so no picture is posted after
        // destroyVirtualMonitor.
        stopFeed = true;
        producer.join();
        destroyVirtualMonitor();
    }
    return 0;
}
