#pragma once
// The sending side of one cast. On a thread of its own it opens the RTSP-style
// control connection to the receiver, negotiates video and audio with two
// SETUP requests, starts the capture-encode-send engine, system audio, the
// cursor sender and (whole desktop only) reverse input, then keeps the
// session alive with an OPTIONS heart-beat each second and ends it with
// TEARDOWN.
//
// Use from the UI thread:
//   auto *s = new desktop_rtsp(address, window, noCursorChannel);
//   s->setStartFlag(false);
//   s->startRTSP();                  // returns once the session thread runs
//   connect(s, SIGNAL(notifyStatus(int)), ...);
//   s->pauseMirror(); s->resumeMirror(); s->isPaused();
//   s->stopRTSP();                   // returns once every worker is released
//   delete s;                        // one session per cast

#include "app/HardInfoManager.h"
#include "app/threadkit.h"
#include "mirror/stream/desktop_namager_factories.h"
#include "mirror/stream/mirrorstatus.h"
#include "mirror/stream/rtspbodies.h"
#include "platform/types.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QTcpSocket;
namespace platform {
class RemoteDesktopInput;
class ScreenCastStream;
}
class desktop_audio;
class desktop_mouse;
class desktop_namager;
class pointercontrl;

class desktop_rtsp : public QObject {
    Q_OBJECT
public:
    desktop_rtsp(const char *receiverAddress, HWND target, bool noCursorChannel);
    ~desktop_rtsp() override;

    void startRTSP();
    void stopRTSP();
    void pauseMirror();
    void resumeMirror();
    bool isPaused();
    void setStartFlag(bool flag) { m_startFlag = flag; }
    // What the cast's engine is built from (before startRTSP); empty: the real ones.
    void setEngineFactories(const EngineFactories &factories) { m_engineFactories = factories; }
    // The desktop's screen cast that gives the whole desktop on a Wayland
    // session, granted before this session starts and kept by the cast
    // across its restarts (before startRTSP; null: none).
    void setScreenCast(std::shared_ptr<platform::ScreenCastStream> stream) { m_screenCast = std::move(stream); }
    // That stream shows one window picked in the desktop's own picker, a
    // target of its own: its picture is cast whole, and the receiver's input
    // is not taken, as for any single window (before startRTSP).
    void setScreenCastIsWindow(bool window) { m_screenCastIsWindow = window; }
    // The desktop's remote-desktop session the receiver's input goes
    // through on a Wayland session, kept by the connection (before
    // startRTSP; null: the X server's injection).
    void setDesktopInput(std::shared_ptr<platform::RemoteDesktopInput> input) { m_desktopInput = std::move(input); }

    // Inspection for tests and the benchmark.
    bool isRunning() const { return m_running.load() != 0; }
    int heartBeatFailures() const { return m_heartBeatFailures.load(); }

signals:
    void notifyStatus(int status);
    void notifyFPS(QString *statistics);

public slots:
    void doWork();
    void finished(int code);

private:
    void startSession();
    void stopMirror();
    void sendVideoSetup();
    void sendAudioSetup();
    int sendHeartBeat();
    void sendSetParameter(int aspectRatio);
    void sendRequestTeardown();
    bool writeWithBody(const QByteArray &head, const QByteArray &body);
    QByteArray videoBody();
    bool isPptSlideShow();

    QTcpSocket *m_socket = nullptr;
    desktop_namager *m_engine = nullptr;
    desktop_audio *m_audio = nullptr;
    desktop_mouse *m_mouse = nullptr;
    pointercontrl *m_input = nullptr;
    OwnedThread m_thread{QStringLiteral("desktop_rtsp")}; // the session lives in it until doWork ends
    QString m_receiverAddress;
    HWND m_target = 0;
    QMutex m_startStopMutex;
    QMutex m_sessionMutex;
    int m_sessionPort = 51040;
    int m_audioDataPort = 0;
    int m_audioControlPort = 0;
    int m_cursorPort = 0;
    int m_cseq = 0;
    rtsp::HeartbeatReader m_heartbeatReader;
    std::atomic<int> m_running{0};
    std::atomic<int> m_stopRequested{0};
    bool m_startFlag = false;
    std::atomic<int> m_heartBeatFailures{0};
    int m_aspectRatio = 0;
    int m_videoWidth = 1920;
    int m_videoHeight = 1080;
    int m_videoFrameRate = 20;
    int m_videoFeature = 0;
    bool m_noCursorChannel = false;
    HardInfoManager m_machine;
    EngineFactories m_engineFactories;
    std::shared_ptr<platform::ScreenCastStream> m_screenCast;
    bool m_screenCastIsWindow = false;
    std::shared_ptr<platform::RemoteDesktopInput> m_desktopInput;
};
