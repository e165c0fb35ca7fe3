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
//   auto *e = new desktop_namager(receiverAddress, factories);  // or none: the real ones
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
//
// statistics(): the stage times of the frames sent (pacing, capture,
// first-frame substitution, encode, send, whole iteration); the loop also
// logs them at INFO once a minute.

#include "app/threadkit.h"
#include "encoder/core/IScreenEncoder.h"
#include "mirror/capture/IScreenGrabber.h"
#include "mirror/stream/desktop_namager_factories.h"
#include "mirror/stream/desktop_namager_stats.h"
#include "platform/types.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QTcpSocket;
namespace platform {
class DisplayQueries;
class ScreenCastStream;
}

class desktop_namager : public QObject {
    Q_OBJECT
public:
    explicit desktop_namager(const QString &receiverAddress, QObject *parent = nullptr);
    // Empty members of factories are the real ones.
    desktop_namager(const QString &receiverAddress, const EngineFactories &factories, QObject *parent = nullptr);
    ~desktop_namager() override;

    void startMirror();
    void stopMirror();

    // 0 stands for the desktop window. Set before startMirror.
    void setTargetWindow(HWND window);
    // The desktop's screen cast that gives the desktop on a Wayland session
    // (null: none). Set before startMirror; it outlives this engine.
    void setScreenCast(std::shared_ptr<platform::ScreenCastStream> stream) { m_screenCast = std::move(stream); }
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

    // A copy of the stage times so far; any thread.
    LoopStats statistics() const;

    using GrabberKind = GrabberFactory::Kind;
    // Between two captures at least a period passes; after it a capture
    // waits for the screen to change, and a still screen is sent again
    // this long after its last capture.
    static constexpr int kStillRepeatMs = 200;
    // The stage times are logged this often (loop clock).
    static constexpr int kStatsLogMs = 60000;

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
    // What one iteration tells the loop: go on, start the next one, or end.
    enum class Step { Next, Skip, Leave };
    // What the pacing needs of the iteration before.
    struct Previous {
        bool exists = false;
        quint32 start = 0;
        bool hadFrame = false;
        int captureMs = 0;
        int encodeMs = 0;
        int size = 0;
    };
    // The frame one iteration works on.
    struct Frame {
        const unsigned char *pixels = nullptr;
        HWND source = 0;
        int width = 0;
        int height = 0;
        bool replaced = false; // the first-frame substitution stands in
    };

    void init(const QString &receiverAddress);
    bool connectToReceiver();
    void runLoop();
    Step iterate(Previous &previous, bool extendScreen, platform::DisplayQueries &displayQueries);
    void followExtendedScreen();
    Step reinitialiseIfNeeded(int width, int height);
    Step captureFrame(Frame &frame, quint32 start, Previous &previous);
    void substituteFirstFrame(Frame &frame);
    bool keyFrameDue(quint32 now);
    Step encodeFrame(const Frame &frame, int *size, int *encodeMs);
    void ScreenEncoderInit();
    void ScreenEncoderUninit();
    void ScreenCaptureInit();
    void ScreenCaptureUninit();
    int sendPacket(const unsigned char *data, int length, quint16 type, bool wait);
    int sendFrame(const unsigned char *frame, int length);
    void updateStats(int size, int captureMs, int encodeMs);
    // Real time of one sent frame's stages (ms); substitute -1 when none stood in.
    struct FrameTimes {
        double paceMs = 0;
        double captureMs = 0;
        double substituteMs = -1;
        double encodeMs = 0;
        double sendMs = 0;
        double iterationMs = 0;
    };
    void recordFrame(const FrameTimes &times, int size);
    void logStatsEachMinute(quint32 now);
    // 0 go on, 1 skip this iteration, -1 leave the loop (window closed).
    int trackWindow();
    // Waits until the next capture is due; see kStillRepeatMs.
    void pace(const Previous &previous);
    HWND findSlideShowWindow();
    static int readFpsSetting();

    EngineFactories m_factories;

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
    OwnedThread m_thread{QStringLiteral("desktop_namager")};
    QTcpSocket *m_socket = nullptr;
    bool m_socketBroken = false; // a write found the connection gone
    int m_videoPort = 51030;
    std::atomic<int> m_sendHeaderNext{1};
    std::atomic<int> m_running{0};
    std::atomic<int> m_stopRequested{0};
    int m_frames = 0;
    qint64 m_bytes = 0;
    quint32 m_statisticsTime = 0;

    // Stage times: written by the loop, copied by readers.
    mutable QMutex m_statsMutex;
    LoopStats m_stats;
    quint64 m_statsMarks[LoopStats::StageCount] = {};
    quint32 m_statsLogTime = 0;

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
    std::shared_ptr<platform::ScreenCastStream> m_screenCast;
    bool m_throughDesktop = false; // the X root shows nothing of the desktop
};
