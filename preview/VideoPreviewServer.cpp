/*
 * Routes what the receiver service delivers: three free functions turn its C callbacks into calls
 * on the hub, which checks the sender's address under m_peerMutex and passes the payload to a
 * decode thread or, resampled, to a loopback socket. Decoded screen frames come back through
 * RenderFrame and reach the outputs under m_outputsMutex. The constructor makes the decoders and
 * the socket before it starts the service, and the destructor ends the service first, because the
 * service's threads use them. While the camera is ready, a timer watches the age of the last
 * camera and microphone data.
 */
#include "preview/VideoPreviewServer.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "preview/VideoPreview.h"
#include "preview/airplay/airplay_raopservice.h"
#include "preview/airplay/airplay_settings.h"
#include "preview/decoderThread.h"
#include "preview/previewtimings.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr int kAudioPieceBytes = 1152;
constexpr int kPcmFormat = 4;

QMutex g_instanceMutex;
// Atomic because instance() and waitForRtsp() read it without taking g_instanceMutex.
std::atomic<VideoPreviewServer *> g_instance{nullptr};

// The owner is the hub pointer given to raopservice_init, so these adapters work even while the
// constructor runs and g_instance is still null.
void teardownHandler(void *owner, const char *peer) { VideoPreviewServer::onPreviewStreamTeardown(owner, peer); }

void videoHandler(void *owner, const char *peer, const unsigned char *data, int length, int type)
{
    static_cast<VideoPreviewServer *>(owner)->onVideoPayload(QString::fromLatin1(peer), reinterpret_cast<const char *>(data),
                                                             length, type);
}

void audioHandler(void *owner, const char *peer, const void *data, int length, int format)
{
    static_cast<VideoPreviewServer *>(owner)->onAudioPayload(QString::fromLatin1(peer), static_cast<const char *>(data),
                                                             length, format);
}

} // namespace

VideoPreviewServer *VideoPreviewServer::instance()
{
    VideoPreviewServer *hub = g_instance.load();
    if (hub)
        return hub;
    QMutexLocker lock(&g_instanceMutex);
    // Looked at again under the lock: two threads may both have seen null above, and only the
    // first may make the hub. The pointer is stored after the constructor returns, so a reader
    // without the lock gets null or a finished hub.
    hub = g_instance.load();
    if (!hub) {
        hub = new VideoPreviewServer;
        g_instance.store(hub);
    }
    return hub;
}

void VideoPreviewServer::prepareReceiverKey()
{
    // Needs no hub. Called early, it lets the service's start join the key job under way or find
    // the key file already written.
    airplaysettings::prepareKey();
}

bool VideoPreviewServer::waitForRtsp(int timeoutMs, const std::function<bool()> &keepWaiting)
{
    // Never made here: a worker thread must not create the hub.
    VideoPreviewServer *hub = g_instance.load();
    if (!hub)
        return false;
    const qint64 until = platform::monotonicMs() + timeoutMs;
    for (;;) {
        // Waits in slices of 100 ms so that keepWaiting() is asked between them; a server already
        // listening gives true even when no time is left.
        if (raopservice_wait_rtsp(hub->m_service, 100))
            return true;
        if (!raopservice_rtsp_pending(hub->m_service) || platform::monotonicMs() >= until || !keepWaiting())
            return false;
    }
}

VideoPreviewServer::VideoPreviewServer()
{
    avkit::VideoFrame::registerMetaType();

    m_screenDecoder = new decoderThread;
    m_screenDecoder->start(QThread::InheritPriority);
    // Direct, so RenderFrame runs on the thread that emits the frame and does not pass through
    // this object's event loop.
    connect(m_screenDecoder, &decoderThread::RenderFrame, this, &VideoPreviewServer::RenderFrame, Qt::DirectConnection);

    m_cameraDecoder = new CameraH264Thread;
    m_cameraDecoder->start(QThread::InheritPriority);
    connect(m_cameraDecoder, &CameraH264Thread::signal_request_veze, this, &VideoPreviewServer::slot_request_veze,
            Qt::QueuedConnection);

    // A connected datagram socket: every write goes to the local audio consumer.
    // (A plain socket: it is written from the audio receiver's thread.)
    m_audioSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_audioSocket >= 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kLocalAudioPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Connecting a datagram socket only fixes its destination, so it does not depend on a
        // consumer listening yet. A failure is logged and the hub goes on.
        if (::connect(m_audioSocket, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            LOG_WARN() << "audio socket not connected";
        }
    }

    m_logTimer = new QTimer(this);
    connect(m_logTimer, &QTimer::timeout, this, &VideoPreviewServer::checkVezeLogOutSlot);
    m_logTimer->start(preview::timings().logSettingRefreshMs);

    // The slot starts and stops a QTimer, which must happen on the timer's own thread; the default
    // connection type queues the call if the signal comes from another one.
    connect(this, &VideoPreviewServer::signal_camera_ready_change, this, &VideoPreviewServer::slotCameraReady);
    m_cameraCheckTimer = new QTimer(this);
    connect(m_cameraCheckTimer, &QTimer::timeout, this, &VideoPreviewServer::slot_check_camera_frame_timeout);

    // The per-user data folder, private to its user.
    const QString folder = platform::userDataDir();
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const raopservice_handlers_t handlers = {teardownHandler, videoHandler, audioHandler};
    m_service = raopservice_init(this, &handlers);
    // Both addresses are still empty here, so the service starts with an empty list and serves
    // nobody until a setter fills it.
    updateAllowedPeers();
    raopservice_start(m_service);

    // Each start turns verbose logging on in the settings; the check that follows applies it
    // without waiting for the first timer tick.
    writeVezeLogOut(1);
    checkVezeLogOutSlot();
}

VideoPreviewServer::~VideoPreviewServer()
{
    raopservice_stop(m_service);
    raopservice_destroy(m_service);
    delete m_screenDecoder;
    delete m_cameraDecoder;
    if (m_audioSocket >= 0)
        ::close(m_audioSocket);
}

void VideoPreviewServer::addOutput(VideoPreviewImpl *output)
{
    QMutexLocker lock(&m_outputsMutex);
    // A second entry for the same output would get every frame twice.
    if (output && !m_outputs.contains(output))
        m_outputs.append(output);
}

void VideoPreviewServer::removeOutput(VideoPreviewImpl *output)
{
    // RenderFrame and the teardown handler call the outputs with this mutex held, so removal waits
    // for a delivery in progress. The mutex is not recursive: an output must not add or remove
    // itself from inside renderFrame or notifyServerStop.
    QMutexLocker lock(&m_outputsMutex);
    m_outputs.removeAll(output);
}

bool VideoPreviewServer::logDue(std::atomic<qint64> &lastTick)
{
    if (!m_verbose)
        return false;
    const qint64 now = platform::monotonicMs();
    const qint64 last = lastTick.load();
    // A negative tick means nothing was logged yet, so the first line is due at once. With
    // logEveryMs at 1000 and a line at 5000, 6000 is still too early and 6001 is due.
    if (last >= 0 && now - last <= preview::timings().logEveryMs)
        return false;
    lastTick.store(now);
    return true;
}

void VideoPreviewServer::onVideoPayload(const QString &peerIp, const char *data, int length, int type)
{
    if (logDue(m_lastVideoLog)) {
        LOG_INFO() << "AVC Decode" << peerIp << length << type;
    }
    // Each kind of packet is taken from its own receiver only: a receiver that
    // was previewed before must not draw into the next preview. Whatever is
    // not a camera packet goes to the screen decoder, so it is the previewed
    // receiver's to send, unknown types too.
    const bool camera = type == kCameraCodecConfig || type == kCameraFrame;
    {
        // The service's peer list leaves open connections alone, so a receiver dropped from it can
        // still send; this check for each packet stops it. The reference is used only under the
        // lock, and an empty address matches nobody.
        QMutexLocker lock(&m_peerMutex);
        const QString &allowed = camera ? m_cameraIp : m_previewPeer;
        if (allowed.isEmpty() || peerIp != allowed)
            return;
    }
    if (camera) {
        if (m_cameraReady)
            m_cameraPacketAt = platform::monotonicMs();
        m_cameraDecoder->pushPacket(data, length, type);
        return;
    }
    m_screenDecoder->pushPacket(data, length, type);
}

bool VideoPreviewServer::anyCameraOutput() const
{
    QMutexLocker lock(&m_outputsMutex);
    // With no outputs this is false, and the microphone's data is then dropped.
    return std::any_of(m_outputs.begin(), m_outputs.end(), [](VideoPreviewImpl *o) { return o->cameraEnabled.load(); });
}

void VideoPreviewServer::onAudioPayload(const QString &peerIp, const char *data, int length, int format)
{
    // Asked once per payload, so that its lines are logged together or not at all.
    const bool log = logDue(m_lastAudioLog);
    if (log) {
        LOG_INFO() << "play Audio type and len" << peerIp << format << length;
    }
    if (format != kPcmFormat || length <= 0 || !anyCameraOutput())
        return;
    {
        QMutexLocker lock(&m_peerMutex);
        if (peerIp != m_cameraIp)
            return;
    }
    m_resampler.convert(data, length, [&](const char *out, int bytes) {
        if (log) {
            LOG_INFO() << "play Audio" << length << "play resample Audio" << bytes;
        }
        // The microphone's time moves when the resampler gives output, not when a payload arrives.
        if (m_cameraReady)
            m_micPacketAt = platform::monotonicMs();
        sendAudio(out, bytes, log);
    });
}

void VideoPreviewServer::sendAudio(const char *data, int length, bool log)
{
    // Pieces of at most 1,152 bytes, one datagram each; an empty result is one empty write.
    // Nobody listening is not an error: the datagram is lost.
    int sent = 0;
    do {
        // For example, 3000 bytes go out as 1152, 1152 and 696.
        const int piece = std::min(kAudioPieceBytes, length - sent);
        const ssize_t n = m_audioSocket >= 0 ? ::send(m_audioSocket, data + sent, size_t(piece), MSG_NOSIGNAL) : -1;
        // Advances by the piece, not by n: a failed send gives -1, and its piece is skipped
        // instead of being tried forever.
        sent += piece;
        if (log) {
            LOG_INFO() << "audio send len" << piece << sent << n;
        }
    } while (sent < length);
}

void VideoPreviewServer::onPreviewStreamTeardown(void *owner, const char *peer)
{
    if (!owner)
        return;
    auto *hub = static_cast<VideoPreviewServer *>(owner);
    {
        // Only the previewed receiver ends the preview.
        QMutexLocker lock(&hub->m_peerMutex);
        if (!peer || hub->m_previewPeer.isEmpty() || QString::fromLatin1(peer) != hub->m_previewPeer) {
            LOG_INFO() << "teardown from" << (peer ? peer : "?") << "ignored: not the previewed receiver";
            return;
        }
    }
    // The peer lock is released by now. The two mutexes are not held together anywhere here, so
    // there is no locking order to keep.
    QMutexLocker lock(&hub->m_outputsMutex);
    for (VideoPreviewImpl *o : hub->m_outputs)
        o->notifyServerStop();
}

void VideoPreviewServer::setCameraReady(bool ready)
{
    // Set before updateAllowedPeers(), which reads it to decide whether the camera's address is on
    // the list.
    m_cameraReady = ready;
    updateAllowedPeers();
    emit signal_camera_ready_change();
}

void VideoPreviewServer::setCameraIp(const QString &ip)
{
    {
        // The lock ends with this block because updateAllowedPeers() takes the same mutex, which
        // is not recursive.
        QMutexLocker lock(&m_peerMutex);
        m_cameraIp = ip;
    }
    updateAllowedPeers();
    m_cameraDecoder->restartFrameTimer();
}

void VideoPreviewServer::setPreviewPeer(const QString &ip)
{
    {
        QMutexLocker lock(&m_peerMutex);
        m_previewPeer = ip;
    }
    updateAllowedPeers();
}

void VideoPreviewServer::updateAllowedPeers()
{
    QList<QByteArray> peers;
    {
        QMutexLocker lock(&m_peerMutex);
        if (!m_previewPeer.isEmpty())
            peers << m_previewPeer.toLatin1();
        // The camera's receiver counts only while the camera is ready, and only once: the same
        // address for both gives one entry, two different ones give two, the most that list below
        // can hold.
        if (m_cameraReady && !m_cameraIp.isEmpty() && m_cameraIp != m_previewPeer)
            peers << m_cameraIp.toLatin1();
    }
    const char *list[2] = {nullptr, nullptr};
    for (int i = 0; i < peers.size(); ++i)
        list[i] = peers[i].constData();
    raopservice_set_allowed_peers(m_service, list, int(peers.size()));
}

void VideoPreviewServer::RenderFrame(avkit::VideoFrame frame)
{
    // Held through every renderFrame call, so a slow output delays the others as well as addOutput
    // and removeOutput.
    QMutexLocker lock(&m_outputsMutex);
    for (VideoPreviewImpl *o : m_outputs)
        if (o->playing)
            o->renderFrame(frame);
}

void VideoPreviewServer::slot_request_veze() { emit signal_request_veze(); }

void VideoPreviewServer::checkVezeLogOutSlot() { m_verbose = readVezeLogOut() == 1; }

void VideoPreviewServer::slotCameraReady()
{
    if (m_cameraReady) {
        m_cameraCheckTimer->start(preview::timings().cameraCheckMs);
        // Both ages start from zero; old times would make the first check ask for the camera at
        // once. The timer fires through this thread's event loop, so the times are set before that
        // check.
        const qint64 now = platform::monotonicMs();
        m_cameraPacketAt = now;
        m_micPacketAt = now;
    } else {
        m_cameraCheckTimer->stop();
    }
}

void VideoPreviewServer::slot_check_camera_frame_timeout()
{
    const qint64 now = platform::monotonicMs();
    const qint64 cameraAge = now - m_cameraPacketAt;
    const qint64 micAge = now - m_micPacketAt;
    const int limit = preview::timings().cameraSilenceMs;
    // One silent stream is enough: with a limit of 5000, a camera age of 200 and a microphone age
    // of 5001 ask again. The times are not reset here, so the request repeats at each tick until
    // data comes.
    if (cameraAge > limit || micAge > limit) {
        LOG_DEBUG() << "camera elapsed" << cameraAge;
        LOG_DEBUG() << "mir elapsed" << micAge;
        emit signal_request_veze();
    }
}

int VideoPreviewServer::readVezeLogOut()
{
    // A missing entry counts as 1, so logging is on; text that is not a number gives 0, which
    // turns it off.
    return readIniValue(platform::settingsIniPath(), QStringLiteral("VEZELogOut"), 1).toInt();
}

void VideoPreviewServer::writeVezeLogOut(int value)
{
    writeIniValue(platform::settingsIniPath(), QStringLiteral("VEZELogOut"), value);
}
