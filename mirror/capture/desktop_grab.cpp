/*
 * Runs a paced capture loop on a worker thread and passes its pictures on through two buffers.
 * startGrab launches doWork and polls until the loop sets running; doWork captures into
 * backBuffer, and getFrame copies that to frontBuffer. To stop, stopGrab raises stopRequested and
 * waits until the loop clears it as its answer. startStopLock serialises start and stop, while
 * frameLock guards the buffers' contents, newFrame and frameCount, so a reader is not held up by a
 * start or stop.
 */
#include "mirror/capture/desktop_grab.h"

#include "kits/logger.h"
#include "mirror/capture/desktop_dccapture.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/types.h"

#include <QThread>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {
// The loop sleeps in slices this long, so a stop is seen at once also at low
// frame rates.
const int kSleepSliceMs = 20;
} // namespace

desktop_grab::desktop_grab(int framesPerSecond) : fps(std::clamp(framesPerSecond, 1, 60))
{
    const QRect primary = platform::primaryScreenRect();
    width = std::max(primary.width(), 0);
    height = std::max(primary.height(), 0);
    // Both buffers keep this one size for the life of the object; the whole-buffer copies in
    // copyFrame and getFrame rely on it.
    frontBuffer.assign(size_t(width) * size_t(height) * 4, 0);
    backBuffer.assign(frontBuffer.size(), 0);
}

desktop_grab::~desktop_grab()
{
    stopGrab();
}

void desktop_grab::setDrawCursor(bool on)
{
    drawCursor = on;
}

// Rounds down to whole milliseconds: 25 frames per second give 40, 60 give 16.
int desktop_grab::intervalMs(int framesPerSecond)
{
    return 1000 / std::max(framesPerSecond, 1);
}

int desktop_grab::sleepBeforeCaptureMs(int interval, quint32 elapsed)
{
    // The first test keeps the unsigned subtraction from wrapping once the interval has passed.
    // With an interval of 40, 15 ms gone leave a sleep of 25, and 30 ms gone leave none.
    if (elapsed < quint32(std::max(interval, 0)) && quint32(interval) - elapsed > 10)
        return int(quint32(interval) - elapsed);
    return 0;
}

int desktop_grab::capturedFrames()
{
    QMutexLocker lock(&frameLock);
    return frameCount;
}

void desktop_grab::startGrab()
{
    QMutexLocker lock(&startStopLock);
    debugPrintf("desktop_grab startGrab begin \n");
    if (running) {
        debugPrintf("desktop_grab startGrab over \n");
        return;
    }
    // The previous worker is joined before the context object it was started with is replaced.
    worker.join();
    loopContext = std::make_unique<QObject>();
    stopRequested = false;
    worker.start(loopContext.get(), [this] { doWork(); }, false);
    const qint64 deadline = platform::monotonicMs() + kStartTimeoutMs;
    while (!running) {
        if (platform::monotonicMs() > deadline) {
            // The loop ends at once should it still start.
            LOG_ERROR() << "desktop_grab: the capture loop did not start";
            stopRequested = true;
            worker.join();
            loopContext.reset();
            // A loop that never ran has not cleared the flag, and the next start needs it down.
            stopRequested = false;
            return;
        }
        debugPrintf("desktop_grab wait thread start");
        QThread::msleep(20);
    }
    debugPrintf("desktop_grab startGrab over \n");
}

void desktop_grab::doWork()
{
    debugPrintf("desktop_grab doWork begin \n");
    const int interval = intervalMs(fps);
    // Set before the grabber is built, so the time that takes does not count against startGrab's
    // deadline.
    running = true;
    auto grabber = std::make_unique<desktop_dccapture>(platform::desktopWindow());
    grabber->SetDrawCursor(drawCursor);
    const int grabWidth = grabber->area().width();
    const int grabHeight = grabber->area().height();

    quint32 last = 0;
    while (running && !stopRequested) {
        int wait = sleepBeforeCaptureMs(interval, platform::tickCount() - last);
        while (wait > 0 && !stopRequested) {
            const int slice = std::min(wait, kSleepSliceMs);
            QThread::msleep(slice);
            wait -= slice;
        }
        if (stopRequested)
            break;
        // Taken before the capture, so the time the capture itself needs counts towards the
        // interval.
        last = platform::tickCount();
        // A failed read gives no frame this time.
        if (const unsigned char *pixels = grabber->Capture())
            copyFrame(pixels, grabWidth, grabHeight);
    }
    // The grabber must be gone before the flag falls, because stopGrab moves on as soon as it sees
    // that.
    grabber.reset();
    stopRequested = false;
    debugPrintf("desktop_grab doWork over \n");
    worker.handBack(loopContext.get());
}

void desktop_grab::copyFrame(const unsigned char *pixels, int frameWidthPx, int frameHeightPx)
{
    QMutexLocker lock(&frameLock);
    ++frameCount;
    if (frameWidthPx == width && frameHeightPx == height) {
        std::memcpy(backBuffer.data(), pixels, backBuffer.size());
    } else {
        // Never past the buffers: the overlap, row by row.
        std::fill(backBuffer.begin(), backBuffer.end(), 0);
        // A 1280x720 capture in a 1920x1080 buffer copies 720 rows of 5120 bytes, placed 7680
        // bytes apart.
        const int rows = std::min(frameHeightPx, height);
        const size_t rowBytes = size_t(std::min(frameWidthPx, width)) * 4;
        for (int y = 0; y < rows; ++y)
            std::memcpy(backBuffer.data() + size_t(y) * size_t(width) * 4,
                        pixels + size_t(y) * size_t(frameWidthPx) * 4, rowBytes);
    }
    newFrame = true;
}

void desktop_grab::stopGrab()
{
    QMutexLocker lock(&startStopLock);
    debugPrintf("desktop_grab stopGrab \n");
    if (running) {
        stopRequested = true;
        while (stopRequested)
            QThread::msleep(20);
        // Lowered only here, after the loop has answered, so startGrab cannot take a loop that is
        // still ending for a stopped one.
        running = false;
    }
    worker.join();
    loopContext.reset();
    debugPrintf("desktop_grab stopGrab over  \n");
}

const unsigned char *desktop_grab::getFrame()
{
    QMutexLocker lock(&frameLock);
    if (!newFrame)
        return nullptr;
    // Copied under the lock, so no capture changes the picture halfway. The loop does not write
    // frontBuffer, so the reader can use the result without the lock.
    std::memcpy(frontBuffer.data(), backBuffer.data(), frontBuffer.size());
    newFrame = false;
    return frontBuffer.data();
}
