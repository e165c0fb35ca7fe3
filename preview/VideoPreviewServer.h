#pragma once
// The process-wide hub of what a receiver streams back to the PC. It runs
// the embedded receiver service (RTSP on 51040, the framed stream on 51030),
// routes screen packets to the screen decode thread and camera packets to
// the camera decode thread, fans decoded screen frames out to the video
// areas, sends the receiver's microphone, resampled, to 127.0.0.1:51063,
// and asks for the camera again when it or the microphone goes silent.
//
// Made by the first video area (instance(), on the UI thread) and never
// destroyed. Threads: onVideoPayload runs on the stream server's thread,
// onAudioPayload on an audio receiver's thread, onPreviewStreamTeardown on
// the RTSP thread, RenderFrame on the screen decode thread; everything else
// on the UI thread.
//
// Only the receiver being previewed (setPreviewPeer) and the camera's
// receiver while the camera is on are served; other peers are closed.
// Camera packets (0x200, 0x201) count only from the camera's receiver; every
// other packet (screen, unknown types) and TEARDOWN only from the previewed
// receiver; the microphone only from the camera's receiver.

#include "kits/av/videoframe.h"
#include "preview/micresampler.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

class CameraH264Thread;
class QTimer;
class VideoPreviewImpl;
class decoderThread;
typedef struct raopservice_s raopservice_t;

class VideoPreviewServer : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kLocalAudioPort = 51063;

    static VideoPreviewServer *instance();
    // Starts making the embedded receiver's key away from the caller's thread
    // (a 2048-bit key takes a noticeable while). The hub never waits for it:
    // its RTSP server starts once the key is there.
    static void prepareReceiverKey();
    // Waits, at most timeoutMs and while keepWaiting() holds, until the RTSP
    // server a receiver connects back to listens; true once it does. Any
    // thread; false at once when there is no hub or the server cannot start.
    static bool waitForRtsp(int timeoutMs, const std::function<bool()> &keepWaiting);

    void addOutput(VideoPreviewImpl *output);
    // Once it returns, the output gets nothing more.
    void removeOutput(VideoPreviewImpl *output);
    void onVideoPayload(const QString &peerIp, const char *data, int length, int type);
    void onAudioPayload(const QString &peerIp, const char *data, int length, int format);
    static void onPreviewStreamTeardown(void *owner, const char *peer);
    void setCameraReady(bool ready);
    bool isCameraReady() const { return m_cameraReady; }
    void setCameraIp(const QString &ip);
    // The receiver whose screen is previewed (empty: none).
    void setPreviewPeer(const QString &ip);

    static int readVezeLogOut();
    static void writeVezeLogOut(int value);

signals:
    void signal_request_veze();
    void signal_camera_ready_change();

public slots:
    void RenderFrame(avkit::VideoFrame frame);
    void slot_request_veze();
    void checkVezeLogOutSlot();
    void slotCameraReady();
    void slot_check_camera_frame_timeout();

private:
    VideoPreviewServer();
    ~VideoPreviewServer() override;
    void sendAudio(const char *data, int length, bool log);
    bool anyCameraOutput() const;
    void updateAllowedPeers();
    // Whether a log line of this kind is due (at most one per logEveryMs).
    bool logDue(std::atomic<qint64> &lastTick);

    mutable QMutex m_outputsMutex; // the list is appended on the UI thread, read on the stream threads
    QList<VideoPreviewImpl *> m_outputs;
    decoderThread *m_screenDecoder = nullptr;
    CameraH264Thread *m_cameraDecoder = nullptr;
    raopservice_t *m_service = nullptr;
    MicResampler m_resampler;
    mutable QMutex m_peerMutex;
    QString m_cameraIp;
    QString m_previewPeer;
    int m_audioSocket = -1;
    std::atomic<bool> m_verbose{false};
    QTimer *m_logTimer = nullptr;
    std::atomic<qint64> m_lastAudioLog{-1};
    std::atomic<qint64> m_lastVideoLog{-1};
    std::atomic<bool> m_cameraReady{false};
    QTimer *m_cameraCheckTimer = nullptr;
    std::atomic<qint64> m_cameraPacketAt{-1}; // monotonic ms of the last camera packet while ready
    std::atomic<qint64> m_micPacketAt{-1};

    friend class TestPreviewHub;
};
