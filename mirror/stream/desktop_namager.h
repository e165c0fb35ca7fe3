#pragma once
// The capture-encode-send loop of one cast. On a thread of its own it
// connects to the receiver's video port, picks a grabber and an H.264
// encoder, and then captures the shared desktop or window, encodes it and
// sends every frame as one packet of the framed stream
// (mirror/stream/streampacket.h): codec configuration (0x100) before every key
// frame, frames as 0x101. Captures are at least a period of the frame rate
// apart; with a grabber that reports changes the next one is taken when the
// screen changes after that, or kStillRepeatMs after the last one.
//
// Use (from the session's thread):
//   auto *e = new desktop_namager(receiverAddress);
//   e->setTargetWindow(window);        // 0 = the whole desktop
//   e->setDrawCursor(true);
//   e->setStreamParams(w, h, fps, 0);  // optional, also while running
//   e->startMirror();                  // returns once the loop runs
//   ... poll status(), firstFrameSent(), windowVisible();
//   e->requestIdr(); e->setIdrInterval(ms); e->pause(); e->resume();
//   e->stopMirror();                   // returns once the loop has ended
//   delete e;                          // one engine per cast
//
// status(): 0 while healthy, else the MirrorStatus the loop ended on:
// 260 no video connection (or no usable encoder), 259 a send failed,
// -261 the shared window was closed.

#include "encoder/core/IScreenEncoder.h"
#include "mirror/capture/IScreenGrabber.h"
#include "platform/types.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <vector>

class QTcpSocket;
class QThread;

class desktop_namager : public QObject {
    Q_OBJECT
public:
    explicit desktop_namager(const QString &receiverAddress, QObject *parent = nullptr);
    ~desktop_namager() override;

    void startMirror();
    void stopMirror();

    // 0 stands for the desktop window. Set before startMirror.
    void setTargetWindow(HWND window);
    void setDrawCursor(bool draw);
    // Ignored unless all of width, height and frameRate are above 0, or when
    // nothing changes; otherwise taken at the next iteration with a fresh
    // configuration and key frame. frameRate is clamped to 1..60; a width or
    // height outside 16..8192 keeps the current size (logged once), odd ones
    // are made even.
    void setStreamParams(int width, int height, int frameRate, int bitRate);
    // Periodic key frames when ms is 1000 or more; 0 turns them off.
    void setIdrInterval(int ms);
    // The next frame is a key frame, preceded by the codec configuration.
    void requestIdr();
    // While paused nothing is encoded or sent; the connection stays.
    void pause();
    void resume();
    bool isPaused() const { return m_paused.load(); }

    int status() const { return m_status.load(); }
    bool firstFrameSent() const { return m_firstFrameSent.load(); }
    bool windowVisible() const { return m_windowVisible.load(); }
    bool isRunning() const { return m_running.load() != 0; }
    QString *statisticsText() { return &m_statisticsText; }
    int videoPort() const { return m_videoPort; }
    // The pacing rate in use (frames per second).
    int frameRate() const { return m_frameRate.load(); }

    // The capture back ends the loop can choose from.
    enum class GrabberKind { Screen, Duplication, VirtualMonitor, Window };
    // Pluggable pieces the loop drives; the defaults are the real ones.
    struct Backends {
        std::function<IScreenGrabber *(GrabberKind kind, HWND target)> makeGrabber;
        std::function<int()> createVirtualMonitor;  // 0 on success
        std::function<void()> destroyVirtualMonitor;
        std::function<bool()> hasVirtualMonitor;
        std::function<void(int width, int height)> fitMonitorResolution;
        // Process-wide: duplication gave an empty picture, never choose it again.
        std::function<bool()> duplicationFailed;
        std::function<void()> markDuplicationFailed;
        // The hardware encoder: 1 when it can be used, and a new idle one.
        std::function<int()> quickSyncSupported;
        std::function<IScreenEncoder *()> makeHardwareEncoder;
        // The loop's clock (milliseconds) and sleep: pacing, capture and
        // encode times, key-frame intervals. The grabber's WaitForChange is
        // its other wait. Packet timestamps always take the tick count.
        std::function<quint32()> loopClock;
        std::function<void(int ms)> loopSleep;
    };
    // Between two captures at least a period passes; after it a capture
    // waits for the screen to change, and a still screen is sent again
    // this long after its last capture.
    static constexpr int kStillRepeatMs = 200;
    static Backends defaultBackends();
    // Replaces the back ends of engines constructed afterwards (tests); an
    // empty member keeps its default.
    static void setBackends(const Backends &backends);

    // The Linux stand-in of GetTickCount drives these timestamps; exposed for tests.
    static quint64 packetTimestamp(quint32 ticks);

signals:
    // Declared for the session; the loop reports through status().
    void notifyStatus(int status);

public slots:
    void doWork();

private:
    struct Params {
        int width = 1920;
        int height = 1080;
        int frameRate = 25;
        float bitRate = 0.f;
    };
    enum SendResult { SendOk = 0, SendFailed = -1, SendStopped = -2 };

    void ScreenEncoderInit();
    void ScreenEncoderUninit();
    void ScreenCaptureInit();
    void ScreenCaptureUninit();
    int sendPacket(const unsigned char *data, int length, quint16 type, bool wait);
    int sendFrame(const unsigned char *frame, int length);
    void updateStats(int size, int captureMs, int encodeMs);
    // 0 go on, 1 skip this iteration, -1 leave the loop (window closed).
    int trackWindow();
    // Waits until the next capture is due; see kStillRepeatMs.
    void pace(quint32 previousStart, bool hadFrame, int lastCapture, int lastEncode, int lastSize);
    HWND findSlideShowWindow();
    static int readFpsSetting();

    Backends m_backends;

    std::atomic<int> m_status{0};
    std::atomic<bool> m_firstFrameSent{false};
    QString m_statisticsText;
    std::atomic<bool> m_windowVisible{false};
    QMutex m_startStopMutex;
    std::vector<unsigned char> m_output;
    IScreenGrabber *m_grabber = nullptr;
    GrabberKind m_grabberKind = GrabberKind::Screen;
    IScreenEncoder *m_encoder = nullptr;
    QString m_receiverAddress;
    QThread *m_thread = nullptr;      // owned; not a child, the engine lives in it
    QThread *m_ownerThread = nullptr; // where the engine returns when the loop ends
    QTcpSocket *m_socket = nullptr;
    bool m_socketBroken = false; // a write found the connection gone
    int m_videoPort = 51030;
    std::atomic<int> m_sendHeaderNext{1};
    std::atomic<int> m_running{0};
    std::atomic<int> m_stopRequested{0};
    int m_frames = 0;
    qint64 m_bytes = 0;
    quint32 m_statisticsTime = 0;

    // Stream parameters: written by the session, taken by the loop at re-initialisation.
    mutable QMutex m_paramsMutex;
    Params m_requested;
    Params m_active;
    int m_refusedWidth = 0; // the last out-of-range size asked for, logged once
    int m_refusedHeight = 0;
    std::atomic<int> m_frameRate{25};

    std::atomic<int> m_idrInterval{0};
    std::atomic<int> m_idrRequest{0};
    quint32 m_lastKeyFrame = 0;
    std::atomic<bool> m_drawCursor{true};
    std::atomic<bool> m_reinit{false};
    std::atomic<bool> m_paused{false};
    std::atomic<HWND> m_target{0};
    HWND m_desktop = 0;
    QString m_processName;
    HWND m_savedWindow = 0;
    bool m_virtualMonitorPrimaryOrAbsent = true;
    bool m_hardwareEncoderFailed = false;
    bool m_virtualMonitorResolutionPending = false;
    int m_visibilityCounter = 0;
    ChangedRows m_changedRows;
    bool m_replacedLastFrame = false;
    bool m_grabberWaits = false; // the grabber reports changes (WaitForChange)
};
