#pragma once
// desktop_grab: captures the whole desktop with the plain screen grabber at a
// fixed frame rate on a thread of its own and hands the newest frame to a
// reader through a double buffer. Nothing in the program builds one.
//
//   desktop_grab grab(25);          // frames per second, kept within 1..60
//   grab.setDrawCursor(true);       // applies from the next start
//   grab.startGrab();               // returns once the loop runs
//   const unsigned char *f = grab.getFrame();  // null: no new frame since the last call
//   grab.stopGrab();                // returns once the loop has ended
//
// Frames are frameWidth() x frameHeight() pixels of 32 bits (B, G, R, X),
// rows top-down: the primary screen's size when the object was made. A
// capture of another size (the screen changed since) fills the overlap and
// leaves the rest black. start, stop and getFrame may be called from any
// thread; start and stop are serialised, and the destructor stops a running
// loop. A frame returned by getFrame stays valid and unchanged until the next
// call, also after the loop has ended.

#include "app/threadkit.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <memory>
#include <vector>

class desktop_grab : public QObject {
    Q_OBJECT
public:
    explicit desktop_grab(int fps);
    ~desktop_grab() override;

    void setDrawCursor(bool on);
    void startGrab();
    void stopGrab();
    const unsigned char *getFrame();

    int frameWidth() const { return width; }
    int frameHeight() const { return height; }
    int framesPerSecond() const { return fps; }
    // Frames captured since construction.
    int capturedFrames();
    bool isRunning() const { return running; }

    // The loop's pacing: the interval of a frame rate, and how long to sleep
    // before the next capture when elapsed ms have gone by since the last one
    // (no sleep for 10 ms or less: the capture is then due).
    static int intervalMs(int fps);
    static int sleepBeforeCaptureMs(int intervalMs, quint32 elapsedMs);

    // How long startGrab waits for the loop to run before it gives up.
    static const int kStartTimeoutMs = 10000;

public slots:
    void doWork();

private:
    void copyFrame(const unsigned char *pixels, int frameWidthPx, int frameHeightPx);

    OwnedThread worker{QStringLiteral("desktop_grab")};
    // The loop needs no object of ours on its thread, and a start may come
    // from any thread: each start makes this bare one on its own thread for
    // the worker thread to take.
    std::unique_ptr<QObject> loopContext;
    QMutex startStopLock;
    QMutex frameLock;
    std::vector<unsigned char> frontBuffer;
    std::vector<unsigned char> backBuffer;
    bool newFrame = false;
    int frameCount = 0;
    std::atomic<bool> running{false};
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> drawCursor{false};
    int fps = 1;
    int width = 0;
    int height = 0;
};
