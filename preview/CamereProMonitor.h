#pragma once
// CamereProMonitor: asks a connected receiver, over its camera control port
// (TCP 8600), whether it has a camera, and to start and stop sending its
// camera and microphone to the PC. The commands are bare ASCII words without
// any terminator; each is flushed and followed by a wait of up to 2 s for a
// reply, which is only logged (the availability check's reply holds "1" or
// "0"). No command is retried.
//
//   auto *m = new CamereProMonitor(ip);
//   connect(m, &CamereProMonitor::report_camera_support_signal, ...);  // queued
//   m->startWork();
//   m->setCameraRequest(true, true);   // start pair on the worker's next pass
//   m->stopWork(); delete m;           // a stop ends any wait of the worker at once
//
// The worker checks support once, on its first connection, then polls every
// 1.5 s and reports changes. A lost connection is reconnected at once and a
// running camera asked for again; five failed connects in a row end the
// worker with report_camera_exit_signal. The setters only set flags.

#include "app/desktop_thread.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>

class QTcpSocket;

class CamereProMonitor : public desktop_thread {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 8600;
    static constexpr int kConnectWaitMs = 6000;
    static constexpr int kReplyWaitMs = 2000;
    static constexpr int kPollMs = 1500;
    static constexpr int kIdleMs = 100;
    static constexpr int kRetryMs = 100;
    // Failed connects that are retried; the next one ends the worker.
    static constexpr int kRetriedFailures = 4;
    // How long a start waits for the RTSP server the microphone comes back to.
    static constexpr int kRtspWaitMs = 15000;

    explicit CamereProMonitor(QString receiverHost);
    ~CamereProMonitor() override;

    // From the UI thread: on the worker's next pass the start pair (on) or
    // the stop pair (off, then report_disconnect_signal) goes out.
    void setCameraRequest(bool pending, bool on);
    // The same pairs without the signal.
    void setCameraRestartRequest(bool pending, bool on);
    // When the camera runs, asks for it again.
    void requestRestartIfRunning();

    bool isCameraRunning() const { return m_cameraRunning.load(); }
    // Before startWork: the reply wait, kReplyWaitMs unless a test sets it.
    void setReplyWaitMsForTests(int ms) { m_replyWaitMs = ms; }
    QString receiverHost() const { return m_host; }

signals:
    void report_connected_signal();
    void report_disconnect_signal();
    void report_camera_support_signal(bool available);
    void report_camera_exit_signal();

protected:
    void run() override;

private:
    // True when a connection stood; false when it failed.
    bool connectOnce();
    // Serves one connection; true when it was lost, false on a stop request.
    bool serveConnection();
    // Writes one command and waits for its reply; *replied tells whether one came.
    QByteArray exchange(const QByteArray &command, const char *sentLog, const char *resultLog, bool *replied);
    void sendStartPair(bool restart);
    void sendStopPair(bool restart);
    void firstAvailabilityCheck();
    void pollAvailability();

    std::unique_ptr<QTcpSocket> m_socket;
    QString m_host;
    std::atomic<bool> m_cameraPending{false};
    std::atomic<bool> m_cameraOn{false};
    std::atomic<bool> m_restartPending{false};
    std::atomic<bool> m_restartOn{false};
    bool m_availabilityPending = true;
    bool m_cameraAvailable = false;
    int m_connectFailures = 0;
    int m_replyWaitMs = kReplyWaitMs;
    std::atomic<bool> m_cameraRunning{false};
};
