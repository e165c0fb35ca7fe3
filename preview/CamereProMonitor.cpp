/*
 * Keeps one TCP connection to the receiver and sends the camera and microphone commands over it,
 * one exchange at a time. Other threads only leave requests in flags; run alternates between
 * connecting and serving, and the serving loop picks the requests up between availability polls.
 * When the connection is lost while the camera runs, a restart request is queued, so the next
 * connection sends the start commands again.
 */
#include "preview/CamereProMonitor.h"

#include "connection/commandport.h"
#include "kits/logger.h"
#include "platform/clock.h"
#include "preview/VideoPreviewServer.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {
const QByteArray kAvailabilityCheck("CameraAvailabilityCheck");
const QByteArray kCameraStart("CameraStart\n1280x720");
const QByteArray kMicrophoneStart("MicrophoneStart");
const QByteArray kCameraStop("CameraStop\r\n");
const QByteArray kMicrophoneStop("MicrophoneStop");

// A reply is the receiver's short answer; more than this is not kept.
const qint64 kReadBufferBytes = 64 * 1024;
const int kLoggedChars = 256;

// Replies read as the command port's are: text up to the first zero byte.
using commandport::replyText;

QString forLog(const QString &text) { return text.left(kLoggedChars); }
} // namespace

CamereProMonitor::CamereProMonitor(QString receiverHost) : m_host(std::move(receiverHost))
{
    setObjectName(QStringLiteral("camera_monitor"));
}

CamereProMonitor::~CamereProMonitor() = default;

// Requests are not queued: on followed by off before the worker's next turn leaves only the off,
// and one stop pair is sent.
void CamereProMonitor::setCameraRequest(bool pending, bool on)
{
    // The value first: the worker reads it once it sees the request.
    m_cameraOn.store(on);
    m_cameraPending.store(pending);
}

// Differs from setCameraRequest in that turning off this way does not emit
// report_disconnect_signal.
void CamereProMonitor::setCameraRestartRequest(bool pending, bool on)
{
    m_restartOn.store(on);
    m_restartPending.store(pending);
}

void CamereProMonitor::requestRestartIfRunning()
{
    if (m_cameraRunning.load())
        setCameraRestartRequest(true, true);
}

// serveConnection returns true for a lost connection, which is reopened without a pause, and false
// for a stop. Failures are counted after the limit is checked, so with a limit of 3, three
// failures in a row are each followed by a retry and the fourth ends the loop.
void CamereProMonitor::run()
{
    while (isWorking()) {
        if (connectOnce()) {
            // A connection that stood earns the retries again.
            m_connectFailures = 0;
            if (serveConnection())
                continue;
            break;
        }
        if (!isWorking())
            break;
        LOG_ERROR() << "camera monitor socket connect error" << m_socket->errorString() << m_connectFailures;
        if (m_connectFailures >= kRetriedFailures)
            break;
        ++m_connectFailures;
        if (m_cameraRunning.load())
            setCameraRestartRequest(true, true);
        sleepUnlessStopped(kRetryMs);
    }
    // The socket was created on this thread by connectOnce and has to be destroyed on it too. The
    // exit signal follows on every way out of the loop, whether a stop or used-up retries.
    m_socket.reset();
    emit report_camera_exit_signal();
    LOG_DEBUG() << "camera monitor has been exit.......";
}

// Each attempt gets a new socket, so no error state or unread bytes carry over from the last
// connection. A host that is not a literal address counts as a failed attempt, like a refused one.
bool CamereProMonitor::connectOnce()
{
    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setReadBufferSize(kReadBufferBytes);
    // A literal address only: no name lookup.
    const QHostAddress address(m_host);
    if (address.isNull())
        return false;
    m_socket->connectToHost(address, kPort, QIODevice::ReadWrite);
    return waitConnected(m_socket.get(), kConnectWaitMs);
}

bool CamereProMonitor::serveConnection()
{
    qint64 lastPoll = platform::monotonicMs();
    for (;;) {
        if (m_availabilityPending)
            firstAvailabilityCheck();
        // exchange reads and clears the flag in one step, so a request set just afterwards stays
        // for the next turn instead of being wiped.
        if (m_cameraPending.exchange(false)) {
            if (m_cameraOn.load()) {
                sendStartPair(false);
            } else {
                sendStopPair(false);
                emit report_disconnect_signal();
            }
        }
        if (m_restartPending.exchange(false)) {
            if (m_restartOn.load())
                sendStartPair(true);
            else
                sendStopPair(true);
        }
        // Until a poll is due the loop only naps, so requests are noticed after about kIdleMs. The
        // connection state is looked at below only when the poll interval is over, so a drop may
        // go unnoticed until then.
        if (platform::monotonicMs() - lastPoll < kPollMs && isWorking()) {
            QThread::msleep(kIdleMs);
            continue;
        }
        if (!isWorking()) {
            LOG_DEBUG() << "camera monitor ready to exit";
            return false;
        }
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            LOG_ERROR() << "camera sokcet is disconnect, begin connect....";
            LOG_DEBUG() << "camera monitor reconnect";
            // Asked for again on the new connection.
            if (m_cameraRunning.load())
                setCameraRestartRequest(true, true);
            return true;
        }
        pollAvailability();
        // Taken after the poll, so time spent waiting for the reply does not shorten the pause
        // before the next one.
        lastPoll = platform::monotonicMs();
    }
}

// Blocks the worker until reply bytes arrive, m_replyWaitMs passes or the monitor is stopped.
// *replied tells a missing reply from one that reads as empty text. Null log texts keep the
// regular availability checks from logging every exchange.
QByteArray CamereProMonitor::exchange(const QByteArray &command, const char *sentLog, const char *resultLog,
                                      bool *replied)
{
    const qint64 written = m_socket->write(command);
    m_socket->flush();
    if (sentLog) {
        LOG_DEBUG() << sentLog << written;
    }
    *replied = waitReadyRead(m_socket.get(), m_replyWaitMs);
    if (!*replied) {
        // A wait cut short by the stop is no missing reply.
        if (isWorking()) {
            LOG_DEBUG() << "camera monitor: no reply in time";
        }
        return QByteArray();
    }
    const QByteArray reply = m_socket->readAll();
    if (resultLog) {
        LOG_DEBUG() << resultLog << forLog(replyText(reply));
    }
    return reply;
}

// The result of the RTSP wait is not looked at: the commands go out afterwards either way. Nor
// does a missing camera reply hold back the microphone command.
void CamereProMonitor::sendStartPair(bool restart)
{
    // The microphone comes back over the RTSP server, which at a first start waits for its key.
    VideoPreviewServer::waitForRtsp(kRtspWaitMs, [this] { return isWorking(); });
    bool replied = false;
    exchange(kCameraStart, restart ? "send restart camera size: " : "send start camera size: ",
             restart ? "restart camera result: " : "start camera result: ", &replied);
    exchange(kMicrophoneStart, restart ? "send restart microphone size: " : "send start microphone size: ",
             restart ? "restart microphone result: " : "start microphone result: ", &replied);
    // Records that the start was sent, not that the receiver agreed; reconnecting and
    // requestRestartIfRunning rely on it.
    m_cameraRunning.store(true);
}

void CamereProMonitor::sendStopPair(bool restart)
{
    bool replied = false;
    exchange(kCameraStop, restart ? "send restop camera size: " : "send stop camera size: ",
             restart ? "restop camera result: " : "stop camera result: ", &replied);
    exchange(kMicrophoneStop, restart ? "send restop microphone size: " : "send stop microphone size: ",
             restart ? "restop microphone result: " : "stop microphone result: ", &replied);
    // From here on a lost connection or requestRestartIfRunning no longer queues a restart.
    m_cameraRunning.store(false);
}

void CamereProMonitor::firstAvailabilityCheck()
{
    // Once in the monitor's life, whether a reply comes or not.
    m_availabilityPending = false;
    bool replied = false;
    const QString reply = replyText(exchange(kAvailabilityCheck, nullptr, nullptr, &replied));
    if (!replied)
        return;
    LOG_DEBUG() << "CameraAvailability first check result:" << forLog(reply);
    m_cameraAvailable = reply.contains(QLatin1Char('1'));
    // Emitted for either answer, so listeners get a first state even when it is "not available";
    // pollAvailability reports only changes.
    emit report_camera_support_signal(m_cameraAvailable);
}

// A missing reply leaves the known state alone. A "1" while the camera already counts as available
// matches none of the branches, so nothing is emitted; a "0" then flips the state and emits false
// once.
void CamereProMonitor::pollAvailability()
{
    bool replied = false;
    const QString reply = replyText(exchange(kAvailabilityCheck, nullptr, nullptr, &replied));
    if (!replied)
        return;
    LOG_DEBUG() << "CameraAvailability zzzzzz:" << forLog(reply);
    const bool one = reply.contains(QLatin1Char('1'));
    const bool zero = reply.contains(QLatin1Char('0'));
    if (one && !m_cameraAvailable) {
        m_cameraAvailable = true;
        emit report_camera_support_signal(true);
        LOG_DEBUG() << "cameraAvailability change to:" << "true";
    } else if (zero && m_cameraAvailable) {
        m_cameraAvailable = false;
        emit report_camera_support_signal(false);
        LOG_DEBUG() << "cameraAvailability change to:" << "false";
    } else if (!one && !zero) {
        LOG_DEBUG() << "Camera availability receive:" << forLog(reply);
    }
}
