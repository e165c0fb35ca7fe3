#include "mirror/stream/desktop_namager.h"

#include "app/settings.h"
#include "connection/socketPortTool.h"
#include "encoder/core/FFEncoder.h"
#include "encoder/core/QSVEncoder.h"
#include "kits/logger.h"
#include "mirror/capture/capturesource.h"
#include "mirror/capture/slideshow.h"
#include "mirror/stream/streampacket.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/displaygeometry.h"
#include "platform/paths.h"
#include "platform/threadstack.h"
#include "platform/windowstate.h"

#include <QSettings>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kConnectWaitMs = 3000;
constexpr int kChangeWaitStepMs = 20;

int clampFrameRate(int fps)
{
    return fps < 1 ? 1 : (fps > 60 ? 60 : fps);
}

// Sizes a receiver may ask for; anything else would make the encoder refuse
// and end the cast.
const int kMinStreamSide = 16;
const int kMaxStreamSide = 8192;

QMutex backendsMutex;
desktop_namager::Backends &overrides()
{
    static desktop_namager::Backends b;
    return b;
}

} // namespace

quint64 desktop_namager::packetTimestamp(quint32 ticks)
{
    return StreamPacketHeader::timestampFromTicks(ticks);
}

void desktop_namager::setBackends(const Backends &backends)
{
    QMutexLocker lock(&backendsMutex);
    overrides() = backends;
}

int desktop_namager::readFpsSetting()
{
    const int fps = readIniValue(platform::nortaviaIniPath(), QStringLiteral("Video/fps"), 25).toInt();
    return fps < 1 ? 25 : clampFrameRate(fps);
}

desktop_namager::desktop_namager(const QString &receiverAddress, QObject *parent)
    : QObject(parent), m_receiverAddress(receiverAddress)
{
    m_backends = defaultBackends();
    {
        QMutexLocker lock(&backendsMutex);
        const Backends &o = overrides();
        if (o.makeGrabber)
            m_backends.makeGrabber = o.makeGrabber;
        if (o.createVirtualMonitor)
            m_backends.createVirtualMonitor = o.createVirtualMonitor;
        if (o.destroyVirtualMonitor)
            m_backends.destroyVirtualMonitor = o.destroyVirtualMonitor;
        if (o.hasVirtualMonitor)
            m_backends.hasVirtualMonitor = o.hasVirtualMonitor;
        if (o.fitMonitorResolution)
            m_backends.fitMonitorResolution = o.fitMonitorResolution;
        if (o.duplicationFailed)
            m_backends.duplicationFailed = o.duplicationFailed;
        if (o.markDuplicationFailed)
            m_backends.markDuplicationFailed = o.markDuplicationFailed;
        if (o.quickSyncSupported)
            m_backends.quickSyncSupported = o.quickSyncSupported;
        if (o.makeHardwareEncoder)
            m_backends.makeHardwareEncoder = o.makeHardwareEncoder;
        if (o.loopClock)
            m_backends.loopClock = o.loopClock;
        if (o.loopSleep)
            m_backends.loopSleep = o.loopSleep;
    }

    m_videoPort = socketPortTool::instance()->getVideoPort();
    m_requested.frameRate = readFpsSetting();
    m_active = m_requested;
    m_frameRate = m_active.frameRate;

    m_output.resize(kScreenEncoderOutputCapacity);

    m_desktop = platform::desktopWindow();
    m_target = m_desktop;
    m_virtualMonitorPrimaryOrAbsent = isVirtualMonitorPrimaryOrAbsent();
    if (readExtendScreenEnable()) {
        m_backends.createVirtualMonitor();
        // Extending the desktop is the stand-in driver's plug-in itself.
        m_virtualMonitorResolutionPending = true;
    }
}

desktop_namager::~desktop_namager()
{
    if (m_running.load())
        stopMirror();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
    if (readExtendScreenEnable())
        m_backends.destroyVirtualMonitor();
}

void desktop_namager::startMirror()
{
    QMutexLocker lock(&m_startStopMutex);
    debugPrintf("desktop_namage startMirror begin \n");
    if (m_thread) {
        // An engine runs once: the thread of an ended loop is not restarted.
        m_thread->wait();
    }
    if (!m_thread) {
        m_ownerThread = thread();
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("desktop_namager"));
        platform::giveAlternateSignalStack(m_thread);
        moveToThread(m_thread);
        connect(m_thread, SIGNAL(started()), this, SLOT(doWork()));
    }
    m_sendHeaderNext = 1;
    m_stopRequested = 0;
    m_thread->start(QThread::InheritPriority);
    while (!m_running.load()) {
        if (m_thread->isFinished())
            break;
        debugPrintf("desktop_namager wait thread start");
        QThread::msleep(20);
    }
    debugPrintf("desktop_namage startMirror over \n");
}

void desktop_namager::stopMirror()
{
    QMutexLocker lock(&m_startStopMutex);
    debugPrintf("desktop_namage stopMirror \n");
    if (m_running.load()) {
        m_stopRequested = 1;
        // First: destroying the monitor ends a wait of its grabber, which
        // keeps the device alive until it is released.
        if (m_backends.hasVirtualMonitor())
            m_backends.destroyVirtualMonitor();
        while (m_stopRequested.load() && m_running.load())
            QThread::msleep(20);
    }
    if (m_backends.hasVirtualMonitor())
        m_backends.destroyVirtualMonitor();
    if (m_thread && QThread::currentThread() != m_thread)
        m_thread->wait();
    debugPrintf("desktop_namager stopMirror over  \n");
}

void desktop_namager::setTargetWindow(HWND window)
{
    m_target = window == 0 ? m_desktop : window;
}

void desktop_namager::setDrawCursor(bool draw) { m_drawCursor = draw; }

void desktop_namager::setStreamParams(int width, int height, int frameRate, int bitRate)
{
    if (width <= 0 || height <= 0 || frameRate <= 0)
        return;
    frameRate = clampFrameRate(frameRate);
    QMutexLocker lock(&m_paramsMutex);
    if (width < kMinStreamSide || width > kMaxStreamSide || height < kMinStreamSide || height > kMaxStreamSide) {
        if (m_refusedWidth != width || m_refusedHeight != height) {
            m_refusedWidth = width;
            m_refusedHeight = height;
            LOG_WARN() << "desktop_namager::setStreamParams size" << width << "x" << height
                       << "out of range, keeping" << m_requested.width << "x" << m_requested.height;
        }
        width = m_requested.width;
        height = m_requested.height;
    }
    // The encoder works on whole 2x2 blocks.
    width &= ~1;
    height &= ~1;
    if (m_requested.width == width && m_requested.height == height
        && m_requested.frameRate == frameRate && m_requested.bitRate == float(bitRate)) {
        return;
    }
    m_requested.width = width;
    m_requested.height = height;
    m_requested.frameRate = frameRate;
    m_requested.bitRate = float(bitRate);
    // Set last: the loop takes the whole set when it sees the flag.
    m_reinit.store(true, std::memory_order_release);
}

void desktop_namager::setIdrInterval(int ms) { m_idrInterval = ms; }
void desktop_namager::requestIdr() { m_idrRequest = 1; }
void desktop_namager::pause() { m_paused = true; }
void desktop_namager::resume() { m_paused = false; }

void desktop_namager::ScreenEncoderInit()
{
    const HWND target = m_target.load();
    int width = getWindowWidth(target);
    int height = getWindowHeight(target);
    if (width == 0 || height == 0) {
        const QRect primary = platform::primaryScreenRect();
        width = primary.width();
        height = primary.height();
    }
    const Params p = m_active;
    const int hardwareSetting = readHardwareEncode();
    bool tried = false;
    if (!m_hardwareEncoderFailed && hardwareSetting != 0 && height != 1824) {
        tried = true;
        if (m_backends.quickSyncSupported() == 1) {
            LOG_DEBUG() << "desktop_namager::ScreenEncoderInit" << "useHWEncoder";
            IScreenEncoder *hw = m_backends.makeHardwareEncoder();
            if (hw->Init(width, height, 0, p.frameRate, int(p.bitRate), p.width, p.height) == 0) {
                m_encoder = hw;
                return;
            }
            hw->Close();
            delete hw;
        } else {
            LOG_DEBUG() << "desktop_namager::ScreenEncoderInit" << "other Encoder";
        }
    }
    if (!tried) {
        LOG_DEBUG() << "desktop_namager::ScreenEncoderInit" << "useFFEncoder"
                    << " getHardwareEncode " << hardwareSetting << "height" << height;
    }
    auto *sw = new FFEncoder;
    if (sw->Init(width, height, 0, p.frameRate, int(p.bitRate), p.width, p.height) != 0) {
        // A dead encoder would make the loop run without ever sending.
        LOG_ERROR() << "desktop_namager: the software encoder cannot start";
        sw->Close();
        delete sw;
        return;
    }
    LOG_DEBUG() << "Use FFEncoder";
    m_encoder = sw;
}

void desktop_namager::ScreenEncoderUninit()
{
    if (!m_encoder)
        return;
    m_encoder->Close();
    delete m_encoder;
    m_encoder = nullptr;
}

void desktop_namager::ScreenCaptureInit()
{
    const HWND target = m_target.load();
    if (m_virtualMonitorResolutionPending) {
        const Params p = m_active;
        if (qint64(p.width) * p.height > 2073600)
            m_backends.fitMonitorResolution(1920, 1080);
        else
            m_backends.fitMonitorResolution(p.width, p.height);
        m_virtualMonitorResolutionPending = false;
    }
    if (readExtendScreenEnable() && m_virtualMonitorPrimaryOrAbsent) {
        m_grabberKind = GrabberKind::Screen;
    } else if (m_backends.hasVirtualMonitor()) {
        m_grabberKind = GrabberKind::VirtualMonitor;
        LOG_INFO() << "Use capture idd";
    } else if (target != m_desktop) {
        m_grabberKind = GrabberKind::Window;
        m_processName = platform::windowProcessName(target);
        m_drawCursor = false;
    } else if (isDxgiAvailable() && !m_backends.duplicationFailed()) {
        m_grabberKind = GrabberKind::Duplication;
        LOG_INFO() << "Use caputue dx";
    } else {
        m_grabberKind = GrabberKind::Screen;
        LOG_INFO() << "Use caputue dc";
    }
    m_grabber = m_backends.makeGrabber(m_grabberKind, target);
    m_grabberWaits = true;
    if (m_grabber)
        m_grabber->SetDrawCursor(m_drawCursor.load());
}

void desktop_namager::ScreenCaptureUninit()
{
    delete m_grabber;
    m_grabber = nullptr;
    LOG_DEBUG() << "desktop_namager::ScreenCaptureUninit";
}

int desktop_namager::sendPacket(const unsigned char *data, int length, quint16 type, bool wait)
{
    Q_UNUSED(wait); // every piece is waited for
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_socketBroken) {
        debugPrintf("state is disconnect");
        return SendFailed;
    }
    const int r = sendStreamPacket(m_socket->socketDescriptor(), data, length, type, platform::tickCount(),
                                   &m_stopRequested);
    if (r == -2)
        return SendStopped;
    if (r < 0) {
        m_socketBroken = true;
        return SendFailed;
    }
    return SendOk;
}

int desktop_namager::sendFrame(const unsigned char *frame, int length)
{
    if (m_sendHeaderNext.load()) {
        LOG_DEBUG() << "Display first frame";
        unsigned char header[kScreenEncoderHeaderCapacity];
        int headerLength = 0;
        m_encoder->GetHeader(header, &headerLength);
        int r = sendPacket(header, headerLength, kScreenCodecConfig, true);
        if (r != SendOk)
            return r;
        const int start = findStartCode(frame, length);
        if (start >= 0) {
            r = sendPacket(frame + start, length - start, kScreenFrame, true);
            if (r != SendOk)
                return r;
        }
        m_sendHeaderNext = 0;
        return SendOk;
    }
    return sendPacket(frame, length, kScreenFrame, true);
}

void desktop_namager::updateStats(int size, int captureMs, int encodeMs)
{
    m_bytes += size;
    ++m_frames;
    const quint32 now = m_backends.loopClock();
    if (now - m_statisticsTime > 1000) {
        LOG_DEBUG() << QString::asprintf("%d/%d/%d/%d/%d/%d/%d", m_active.width, m_active.height,
                                         int(m_bytes / 1024), captureMs, encodeMs, m_frames,
                                         m_active.frameRate);
        m_bytes = 0;
        m_frames = 0;
        m_statisticsTime = now;
    }
}

HWND desktop_namager::findSlideShowWindow()
{
    const HWND fg = platform::foregroundWindow();
    if (!fg)
        return 0;
    const QString name = platform::windowProcessName(fg);
    if (!isPresentationProgram(name))
        return 0;
    return platform::windowRect(fg) == platform::primaryScreenRect() ? fg : 0;
}

int desktop_namager::trackWindow()
{
    HWND target = m_target.load();
    if (isPresentationProgram(m_processName)) {
        const HWND show = findSlideShowWindow();
        if (show && show != target) {
            m_savedWindow = target;
            m_target = show;
            m_reinit = true;
            return 1;
        }
        if (!show && m_savedWindow) {
            m_target = m_savedWindow;
            m_savedWindow = 0;
            m_reinit = true;
            return 1;
        }
    }
    if (!platform::isWindow(target)) {
        LOG_DEBUG() << "window closed";
        m_status = -261;
        m_stopRequested = 1;
        ScreenEncoderUninit();
        ScreenCaptureUninit();
        return -1;
    }
    const bool shown = platform::isWindowShown(target);
    const bool visible = m_windowVisible.load();
    if (!visible && shown) {
        if (m_visibilityCounter < 0)
            m_visibilityCounter = 0;
        if (m_visibilityCounter > 7) {
            m_windowVisible = true;
            return 0;
        }
        ++m_visibilityCounter;
        return 1;
    }
    if (visible && !shown) {
        m_visibilityCounter = -60;
        m_windowVisible = false;
        return 1;
    }
    if (!visible && !shown && m_visibilityCounter < 0) {
        ++m_visibilityCounter;
        return 1;
    }
    m_visibilityCounter = 0;
    m_windowVisible = shown;
    return 0;
}

void desktop_namager::pace(quint32 previousStart, bool hadFrame, int lastCapture, int lastEncode, int lastSize)
{
    const int period = 1000 / m_active.frameRate;
    const int elapsed = int(m_backends.loopClock() - previousStart);
    if (elapsed < period) {
        m_backends.loopSleep(period - elapsed);
    } else if (elapsed > period + 40) {
        debugPrintf("vimbly::grab %d ms, encode %d ms, send(%5.2fKB) %d ms, delayed %d ms\n", lastCapture,
                    lastEncode, lastSize / 1024.0, elapsed - lastCapture - lastEncode, elapsed - period);
    }
    if (elapsed <= period && (elapsed - lastCapture - lastEncode > 20 || lastSize > 153600)) {
        debugPrintf("vimbly::grab %d ms, encode %d ms, send(%5.2fKB) %d ms\n", lastCapture, lastEncode,
                    lastSize / 1024.0, elapsed - lastCapture - lastEncode);
    }
    // After the period a capture waits for the screen to change, so that a
    // change leaves when it happens; a still screen is sent again when the
    // repeat is due. No frame last time: the grabber is tried again at once.
    if (!m_grabberWaits || !m_grabber || !hadFrame)
        return;
    const quint32 repeatAt = previousStart + quint32(std::max(period, kStillRepeatMs));
    for (;;) {
        const int left = std::max(0, int(repeatAt - m_backends.loopClock()));
        // Short steps: a stop, a key-frame request or new parameters do not wait.
        const int r = m_grabber->WaitForChange(std::min(left, kChangeWaitStepMs));
        if (r < 0) {
            m_grabberWaits = false;
            return;
        }
        if (r > 0 || left <= kChangeWaitStepMs)
            return;
        if (m_stopRequested.load() || m_idrRequest.load() || m_reinit.load())
            return;
    }
}

void desktop_namager::doWork()
{
    debugPrintf("desktop_namager::doWork");
    m_running = 1;
    m_firstFrameSent = false;

    m_socket = new QTcpSocket;
    m_socketBroken = false;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 800);
    m_socket->connectToHost(m_receiverAddress, quint16(m_videoPort), QIODevice::ReadWrite);
    m_statisticsTime = m_backends.loopClock();
    const bool connected = m_socket->waitForConnected(kConnectWaitMs);

    if (!connected) {
        m_status = 260;
        QThread::msleep(40);
    } else {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        {
            QMutexLocker lock(&m_paramsMutex);
            m_active = m_requested;
            m_reinit.store(false);
        }
        m_frameRate = m_active.frameRate;
        // Read once per cast: the setting is written between casts, and
        // opening the settings file on every frame cost the loop time.
        const bool extendScreen = readExtendScreenEnable() != 0;
        // Asked at every pass: on a connection of the loop's own, since
        // opening one each time took milliseconds of every frame.
        platform::DisplayQueries displayQueries;
        ScreenEncoderInit();
        ScreenCaptureInit();
        if (!m_encoder)
            m_status = 260;

        quint32 previousStart = 0;
        bool havePrevious = false;
        bool hadFrame = false;
        int lastCapture = 0, lastEncode = 0, lastSize = 0;
        while (m_encoder && m_running.load() && !m_stopRequested.load()) {
            if (havePrevious) {
                pace(previousStart, hadFrame, lastCapture, lastEncode, lastSize);
                if (m_stopRequested.load())
                    break;
            }
            const quint32 start = m_backends.loopClock();
            previousStart = start;
            havePrevious = true;
            hadFrame = false;
            lastSize = kScreenEncoderOutputCapacity;

            if (extendScreen) {
                const bool primaryOrAbsent = isVirtualMonitorPrimaryOrAbsent();
                if (primaryOrAbsent != m_virtualMonitorPrimaryOrAbsent) {
                    m_virtualMonitorPrimaryOrAbsent = primaryOrAbsent;
                    m_reinit = true;
                    LOG_DEBUG() << "Extend screen mode changed!!!" << primaryOrAbsent;
                }
            }

            const HWND target = m_target.load();
            if (target != m_desktop) {
                const int t = trackWindow();
                if (t < 0)
                    break;
                if (t > 0)
                    continue;
            } else {
                m_windowVisible = true;
            }

            const HWND source = m_target.load();
            const QSize sourceSize = captureSourceSize(source, extendScreen, displayQueries);
            const int width = sourceSize.width();
            const int height = sourceSize.height();
            if (width == 0 || height == 0) {
                m_backends.loopSleep(50);
                continue;
            }

            if (!m_encoder || !m_grabber || width != m_encoder->GetSourceWidth()
                || height != m_encoder->GetSourceHeight() || m_reinit.load(std::memory_order_acquire)) {
                debugPrintf("reinit encoder begin");
                {
                    QMutexLocker lock(&m_paramsMutex);
                    m_active = m_requested;
                    m_reinit.store(false);
                }
                m_frameRate = m_active.frameRate;
                ScreenEncoderUninit();
                ScreenEncoderInit();
                ScreenCaptureUninit();
                ScreenCaptureInit();
                m_sendHeaderNext = 1;
                debugPrintf("reinit encoder over");
                if (!m_encoder) {
                    m_status = 260;
                    break;
                }
            }
            if (!m_grabber) {
                m_backends.loopSleep(50);
                m_reinit = true;
                continue;
            }

            // Frames of a secure desktop are never taken from shared memory:
            // Linux has none and no helper hands them over, and segments under
            // fixed keys could come from any local account.
            const unsigned char *frame = nullptr;
            int captureMs = 0;
            {
                LOG_DEBUG() << " Capture frame waste time begin";
                const quint32 c0 = m_backends.loopClock();
                m_grabber->SetDrawCursor(m_drawCursor.load());
                frame = m_grabber->Capture();
                captureMs = int(m_backends.loopClock() - c0);
                LOG_DEBUG() << " Capture frame waste time " << int(m_backends.loopClock() - start)
                            << " width " << static_cast<const void *>(frame);
            }
            lastCapture = captureMs;
            if (!frame) {
                if (m_grabber->GetBufferSize() == 0) {
                    m_backends.markDuplicationFailed();
                    m_reinit = true;
                }
                continue;
            }
            hadFrame = true;
            if (m_stopRequested.load())
                break;
            if (m_grabber->GetBufferSize() != width * height * 4) {
                LOG_DEBUG() << "Screen resolution changed" << m_grabber->GetBufferSize() << width << height;
                continue;
            }
            bool replaced = false;
            if (m_sendHeaderNext.load() && m_grabberKind == GrabberKind::Duplication) {
                const quint32 g0 = m_backends.loopClock();
                IScreenGrabber *plain = m_backends.makeGrabber(GrabberKind::Screen, source);
                if (plain) {
                    plain->SetDrawCursor(m_drawCursor.load());
                    const unsigned char *first = plain->Capture();
                    // Only a picture of the very same size may stand in.
                    if (first && plain->GetBufferSize() == m_grabber->GetBufferSize()) {
                        std::memcpy(m_grabber->GetBuffer(), first, size_t(plain->GetBufferSize()));
                        frame = m_grabber->GetBuffer();
                        replaced = true;
                    }
                    delete plain;
                }
                LOG_DEBUG() << "Screen capture first frame." << int(m_backends.loopClock() - g0);
            }

            int size = 0;
            int encodeMs = 0;
            if (!m_paused.load()) {
                const quint32 e0 = m_backends.loopClock();
                bool key = false;
                const int interval = m_idrInterval.load();
                if (m_idrRequest.load() || m_sendHeaderNext.load()
                    || (interval >= 1000 && int(e0 - m_lastKeyFrame) >= interval)) {
                    key = true;
                    m_idrRequest = 0;
                    m_lastKeyFrame = e0;
                    m_sendHeaderNext = 1;
                    LOG_DEBUG() << "IDR Request";
                }
                // Only rows the grabber saw change are converted again; a
                // picture from another grabber (and the one after it, which
                // the grabber compares with its own) counts as all new.
                m_grabber->TakeChangedRows(&m_changedRows);
                if (replaced || m_replacedLastFrame)
                    m_changedRows.setAll();
                m_replacedLastFrame = replaced;
                m_encoder->SetChangedRows(m_changedRows);
                const int r = m_encoder->Encode(frame, m_output.data(), &size, key);
                encodeMs = int(m_backends.loopClock() - e0);
                if (r < 0) {
                    m_hardwareEncoderFailed = true;
                    m_reinit = true;
                    LOG_DEBUG() << "Encoder error " << r;
                    continue;
                }
            }
            lastEncode = encodeMs;
            lastSize = size;
            if (size > 0 && isKeyFrame(m_output.data(), size)) {
                LOG_DEBUG() << "KeyFrame size: " << size;
            }
            if (size >= 512000) {
                LOG_DEBUG() << QString::asprintf("vimbly encode frame = %d bytes", size);
            }
            if (size == 0) {
                LOG_DEBUG() << "encoder frame output delayed...... ";
                continue;
            }
            const int sent = sendFrame(m_output.data(), size);
            if (sent == SendStopped)
                break;
            if (sent != SendOk) {
                m_status = 259;
                break;
            }
            m_firstFrameSent = true;
            updateStats(size, captureMs, encodeMs);
        }
    }

    ScreenEncoderUninit();
    if (m_grabber)
        ScreenCaptureUninit();
    delete m_socket;
    m_socket = nullptr;
    m_stopRequested = 0;
    m_running = 0;
    debugPrintf("desktop_namager::doWork over");
    if (m_ownerThread)
        moveToThread(m_ownerThread);
    QThread::currentThread()->quit();
}
