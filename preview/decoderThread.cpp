/*
 * Decodes H.264 packets on two kinds of thread that share a queue, a decoder and the reset logic
 * in PacketDecodeThread. pushPacket puts packets into the queue on the caller's thread, and each
 * run() takes them out and decodes them. The screen thread paces its frames and emits them, while
 * the camera thread fits them to a fixed size and gives them to CameraManager. Closing the queue
 * is what ends a run() that waits for a packet.
 */
#include "preview/decoderThread.h"

#include "kits/logger.h"
#include "platform/clock.h"
#include "preview/CameraManager.h"
#include "preview/i420.h"
#include "preview/previewtimings.h"

#include <QImage>

// Fills 1 to 9 ms up to 10, so 3 gives 7; all other values give 0.
int decodePacingSleepMs(qint64 elapsedMs) { return elapsedMs >= 1 && elapsedMs <= 9 ? int(10 - elapsedMs) : 0; }

// ---- both

PacketDecodeThread::PacketDecodeThread(int queueCapacity, const char *resetLog)
    : m_queue(queueCapacity), m_decoder(new H264Decoder), m_resetLog(resetLog)
{
}

PacketDecodeThread::~PacketDecodeThread()
{
    // Each derived destructor has already stopped the thread, because run() and its members are
    // gone by now. The decoder may be deleted only after that.
    stop();
    delete m_decoder;
}

void PacketDecodeThread::setCodecData(const char *data, int length)
{
    // Only notes the change; the next pushPacket reopens the decoder. The data is copied, as the
    // caller's pointer may be short-lived.
    m_framesToDrop = 5;
    m_resetPending = true;
    LOG_DEBUG() << m_resetLog;
    m_codecData = data && length > 0 ? QByteArray(data, length) : QByteArray();
}

void PacketDecodeThread::pushPacket(const char *data, int length, int type)
{
    if (isCodecConfig(type))
        setCodecData(data, length);
    // Starts out true, so the first packet opens the decoder even if no configuration came before
    // it. Packets queued under the old configuration are discarded. A configuration packet itself
    // also goes into the queue below.
    if (m_resetPending) {
        m_queue.clear();
        m_decoder->openWithCodecData(m_codecData.constData(), m_codecData.size());
        m_resetPending = false;
    }
    const avkit::Packet packet = avkit::Packet::fromData(data, length, 0.0);
    if (packet.isValid())
        m_queue.put(packet);
}

void PacketDecodeThread::stop()
{
    // Set before the queue closes, so a thread woken from take() finds the request already there.
    m_stopRequested = true;
    m_queue.close();
    wait();
}

// ---- screen

decoderThread::decoderThread() : PacketDecodeThread(5, "AirPlay reset codec parameter")
{
    setObjectName(QStringLiteral("decoderThread"));
    avkit::VideoFrame::registerMetaType();
}

// Stopped here, while run() still has all of this object to work with.
decoderThread::~decoderThread() { stop(); }

bool decoderThread::isCodecConfig(int type) const
{
    return type == kScreenCodecConfig || type == kCameraCodecConfig;
}

void decoderThread::run()
{
    while (!m_stopRequested) {
        // Taken before the wait for a packet, so waiting counts toward the 10 ms and a frame that
        // was slow to arrive is not delayed further.
        const qint64 t0 = platform::monotonicMs();
        avkit::Packet packet;
        if (!m_queue.take(&packet))
            break;
        if (!m_decoder->decodePacket(packet))
            continue;
        const avkit::VideoFrame frame = m_decoder->frame();
        const int sleep = decodePacingSleepMs(platform::monotonicMs() - t0);
        if (sleep > 0)
            QThread::msleep(static_cast<unsigned long>(sleep));
        // Frames are dropped after decoding, because later ones may be predicted from them.
        // Counting from 5 down to 0 drops five, and the sixth is emitted.
        const int drop = m_framesToDrop.load();
        if (drop >= 1) {
            m_framesToDrop.store(drop - 1);
            LOG_DEBUG() << "drop frame " << drop - 1;
            continue;
        }
        if (frame.width() > 0 && frame.height() > 0)
            emit RenderFrame(frame);
    }
}

// ---- camera

CameraH264Thread::CameraH264Thread()
    : PacketDecodeThread(10, "CameraH264Thread reset codec parameter"), m_output(kPictureBytes, 0),
      m_work(kPictureBytes, 0)
{
    setObjectName(QStringLiteral("CameraH264Thread"));
}

CameraH264Thread::~CameraH264Thread() { stop(); }

bool CameraH264Thread::isCodecConfig(int type) const { return type == kCameraCodecConfig; }

void CameraH264Thread::restartFrameTimer()
{
    // Lets run() report a missing picture again, one full interval from now. Both fields are
    // atomic because run() uses them too.
    m_frameSeen = false;
    m_lastCheckTick = platform::monotonicMs();
    LOG_DEBUG() << "update CameraH264Thread Timer";
}

void CameraH264Thread::loadNoCameraImage()
{
    QImage image(QStringLiteral(":res/res/no_camera.png"));
    if (image.isNull()) {
        LOG_ERROR() << "load camera image error";
        return;
    }
    image = image.scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const avkit::VideoFrame i420 = avkit::VideoFrame::fromImage(image).to(AV_PIX_FMT_YUV420P, 1280, 720);
    // An I420 picture of this size takes 1280 * 720 * 3 / 2 = 1382400 bytes, half of m_output.
    // m_output has no lock, so this belongs on the thread that executes run().
    packI420(i420, m_output.data(), int(m_output.size()));
}

void CameraH264Thread::run()
{
    // Without this the tick would still be 0 and the first packet would seem to come after a long
    // silence.
    m_lastCheckTick = platform::monotonicMs();
    while (!m_stopRequested) {
        avkit::Packet packet;
        if (!m_queue.take(&packet))
            break;
        const bool decoded = m_decoder->decodePacket(packet);

        const qint64 now = platform::monotonicMs();
        // Reached only when a packet arrives, so total silence triggers nothing. m_frameSeen still
        // describes earlier packets here, as this one sets it further down.
        if (now - m_lastCheckTick >= preview::timings().cameraNoFrameMs) {
            if (!m_frameSeen) {
                loadNoCameraImage();
                if (CameraManager::instance()->setBuffer(m_output.data(), 3840, 1280, 720, true) < 0) {
                    LOG_ERROR() << "Camera input no_camera error!!!";
                }
                emit signal_request_veze();
            }
            m_lastCheckTick = now;
        }

        if (!decoded)
            continue;
        m_frameSeen = true;
        if (!fitCameraFrame(m_decoder->frame(), m_output.data(), m_work.data(), kPictureBytes))
            continue;
        if (CameraManager::instance()->setBuffer(m_output.data(), 3840, 1280, 720, true) < 0) {
            LOG_ERROR() << "Camera input data error!!!";
        }
    }
}
