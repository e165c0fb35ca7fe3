/*
 * Casts the desktop or one window to a receiver: it captures pictures, encodes them and sends them
 * over TCP. startMirror() launches doWork() on a separate thread, which connects and then repeats
 * iterate() until a stop, an error or the end of the shared window. Each pass paces itself, checks
 * the target, rebuilds encoder and grabber if needed, then captures, encodes and sends. Callers
 * steer the loop through atomic flags and through m_requested, which the loop copies to m_active
 * under m_paramsMutex; encoder, grabber and socket belong to the loop's thread while it runs.
 */
#include "mirror/stream/desktop_namager.h"

#include "app/settings.h"
#include "connection/socketPortTool.h"
#include "kits/logger.h"
#include "mirror/capture/capturesource.h"
#include "mirror/capture/slideshow.h"
#include "mirror/stream/mirrorstatus.h"
#include "mirror/stream/streampacket.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/displaygeometry.h"
#include "platform/paths.h"
#include "platform/screencapture.h"
#include "platform/screencast.h"
#include "platform/windowstate.h"

#include <QSettings>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int kConnectWaitMs = 3000;
constexpr int kChangeWaitStepMs = 20;

// The lower bound matters to pace(), which divides 1000 by the frame rate. 0 becomes 1 and 120
// becomes 60.
int clampFrameRate(int fps)
{
    return fps < 1 ? 1 : (fps > 60 ? 60 : fps);
}

// Sizes a receiver may ask for; anything else would make the encoder refuse
// and end the cast.
const int kMinStreamSide = 16;
const int kMaxStreamSide = 8192;

// Stage times are real time, whatever clock paces the loop.
using StageClock = std::chrono::steady_clock;
double msSince(StageClock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(StageClock::now() - t0).count();
}

} // namespace

quint64 desktop_namager::packetTimestamp(quint32 ticks)
{
    return StreamPacketHeader::timestampFromTicks(ticks);
}

// A value below 1, or text that is not a number (read as 0), gives 25, while 90 is cut to 60.
int desktop_namager::readFpsSetting()
{
    const int fps = readIniValue(platform::nortaviaIniPath(), QStringLiteral("Video/fps"), 25).toInt();
    return fps < 1 ? 25 : clampFrameRate(fps);
}

desktop_namager::desktop_namager(const QString &receiverAddress, QObject *parent)
    : desktop_namager(receiverAddress, EngineFactories(), parent)
{
}

desktop_namager::desktop_namager(const QString &receiverAddress, const EngineFactories &factories, QObject *parent)
    : QObject(parent), m_factories(factories.withDefaults()), m_receiverAddress(receiverAddress)
{
    m_videoPort = socketPortTool::instance()->getVideoPort();
    m_requested.frameRate = readFpsSetting();
    m_active = m_requested;
    m_frameRate = m_active.frameRate;

    // Encode() is handed only a pointer to this buffer and no capacity, so it must have room for
    // the largest frame.
    m_output.resize(kScreenEncoderOutputCapacity);

    m_desktop = platform::desktopWindow();
    m_target = m_desktop;
    m_virtualMonitorPrimaryOrAbsent = isVirtualMonitorPrimaryOrAbsent();
    // A Wayland desktop's Xwayland shows nothing of a monitor added there:
    // its extended screen is the desktop's own virtual monitor (the stream).
    if (readExtendScreenEnable() && !platform::screenThroughDesktop()) {
        // Only created here; ScreenCaptureInit() fits its resolution later, when the stream size
        // is taken from m_active.
        m_factories.grabbers->createVirtualMonitor();
        // Extending the desktop is the stand-in driver's plug-in itself.
        m_virtualMonitorResolutionPending = true;
    }
}

desktop_namager::~desktop_namager()
{
    if (m_running.load())
        stopMirror();
    // Also covers a loop that ended by itself, whose thread has not been joined yet. The monitor
    // is destroyed only after that.
    m_thread.join();
    if (readExtendScreenEnable())
        m_factories.grabbers->destroyVirtualMonitor();
}

void desktop_namager::startMirror()
{
    // Serialises starts and stops, so that two threads cannot start or join the loop's thread at
    // the same time.
    QMutexLocker lock(&m_startStopMutex);
    debugPrintf("desktop_namage startMirror begin \n");
    // The thread of an ended loop is gone; a new start gets a new one.
    m_thread.join();
    // A new connection knows nothing of the stream yet, so the codec header has to go out before
    // its first frame.
    m_sendHeaderNext = 1;
    m_stopRequested = 0;
    // The desktop (and a window the desktop's picker gave, cast as its
    // stream) is shown from the start: a heart-beat sent while the loop
    // still sets up says so. A window's own tracking decides for it.
    if (m_target.load() == m_desktop)
        m_windowVisible = true;
    debugPrintf("desktop_namager wait thread start");
    // Returns once the loop runs (or has already ended).
    m_thread.start(this, [this] { doWork(); });
    debugPrintf("desktop_namage startMirror over \n");
}

// Raises m_stopRequested and waits until doWork() clears it or m_running at its end. When no loop
// runs, it only destroys the monitor and joins the ended thread.
void desktop_namager::stopMirror()
{
    QMutexLocker lock(&m_startStopMutex);
    debugPrintf("desktop_namage stopMirror \n");
    if (m_running.load()) {
        m_stopRequested = 1;
        // First: destroying the monitor ends a wait of its grabber, which
        // keeps the device alive until it is released.
        if (m_factories.grabbers->hasVirtualMonitor())
            m_factories.grabbers->destroyVirtualMonitor();
        while (m_stopRequested.load() && m_running.load())
            QThread::msleep(20);
    }
    if (m_factories.grabbers->hasVirtualMonitor())
        m_factories.grabbers->destroyVirtualMonitor();
    // A thread cannot join itself.
    if (QThread::currentThread() != m_thread.thread())
        m_thread.join();
    debugPrintf("desktop_namager stopMirror over  \n");
}

void desktop_namager::setTargetWindow(HWND window)
{
    // 0 stands for the desktop. The loop reads the target anew at each pass.
    m_target = window == 0 ? m_desktop : window;
}

void desktop_namager::setDrawCursor(bool draw) { m_drawCursor = draw; }

// Takes new stream parameters for the loop to adopt at its next pass. A width, height or frame
// rate of 0 or less drops the whole call, while a size outside 16 to 8192 drops only the size and
// still takes the frame rate and bit rate.
void desktop_namager::setStreamParams(int width, int height, int frameRate, int bitRate)
{
    if (width <= 0 || height <= 0 || frameRate <= 0)
        return;
    frameRate = clampFrameRate(frameRate);
    QMutexLocker lock(&m_paramsMutex);
    if (width < kMinStreamSide || width > kMaxStreamSide || height < kMinStreamSide || height > kMaxStreamSide) {
        // Warns once for a refused size that is asked for repeatedly.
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
    // An unchanged set must not raise the flag, as that would rebuild the encoder and grabber and
    // send a new header.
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

// Values below 1000 turn the periodic key frames off; see keyFrameDue().
void desktop_namager::setIdrInterval(int ms) { m_idrInterval = ms; }
void desktop_namager::requestIdr() { m_idrRequest = 1; }
void desktop_namager::pause() { m_paused = true; }
void desktop_namager::resume() { m_paused = false; }

// Creates the encoder for the target's current size and the active parameters. m_encoder can be
// null afterwards, and the callers then end the cast.
void desktop_namager::ScreenEncoderInit()
{
    const HWND target = m_target.load();
    EncoderFactory::Request r;
    const QSize source = m_screenCast && target == m_desktop ? m_screenCast->size()
                                                             : QSize(getWindowWidth(target), getWindowHeight(target));
    r.sourceWidth = source.width();
    r.sourceHeight = source.height();
    // A target without a size is treated as large as the primary screen, so the encoder is not
    // created for an empty picture.
    if (r.sourceWidth == 0 || r.sourceHeight == 0) {
        const QRect primary = platform::primaryScreenRect();
        r.sourceWidth = primary.width();
        r.sourceHeight = primary.height();
    }
    const Params p = m_active;
    r.frameRate = p.frameRate;
    r.bitRate = int(p.bitRate);
    r.outputWidth = p.width;
    r.outputHeight = p.height;
    // Stays set after an encoder error, so every later request tells the factory of it.
    r.hardwareFailed = m_hardwareEncoderFailed;
    m_encoder = m_factories.encoders->create(r);
}

void desktop_namager::ScreenEncoderUninit()
{
    // May be called again after the encoder is gone: trackWindow() releases it early and doWork()
    // calls this once more.
    if (!m_encoder)
        return;
    m_encoder->Close();
    delete m_encoder;
    m_encoder = nullptr;
}

// Chooses and creates the grabber for the present target. m_grabber can be null afterwards;
// iterate() then pauses and asks for another initialisation.
void desktop_namager::ScreenCaptureInit()
{
    const HWND target = m_target.load();
    if (m_virtualMonitorResolutionPending) {
        const Params p = m_active;
        // The limit is the pixel count of 1920x1080. A 2560x1440 stream has 3686400 pixels, so the
        // monitor is set to 1920x1080, whereas 1280x720 is used as it stands.
        if (qint64(p.width) * p.height > 2073600)
            m_factories.grabbers->fitMonitorResolution(1920, 1080);
        else
            m_factories.grabbers->fitMonitorResolution(p.width, p.height);
        m_virtualMonitorResolutionPending = false;
    }
    GrabberFactory::Situation situation;
    situation.extendScreen = readExtendScreenEnable() != 0;
    situation.virtualMonitorPrimaryOrAbsent = m_virtualMonitorPrimaryOrAbsent;
    situation.target = target;
    situation.desktop = m_desktop;
    situation.throughDesktop = m_throughDesktop;
    m_grabberKind = m_factories.grabbers->choose(situation);
    if (m_grabberKind == GrabberKind::Window) {
        // trackWindow() compares this name to recognise a presentation program, whose slide show
        // opens in another window.
        m_processName = platform::windowProcessName(target);
        m_drawCursor = false;
    }
    m_grabber = m_grabberKind == GrabberKind::ScreenCast ? m_factories.grabbers->makeScreenCast(m_screenCast)
                                                          : m_factories.grabbers->make(m_grabberKind, target);
    // A new grabber gets a fresh chance to wait for changes, even if the last one could not.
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

// Tells apart a requested stop (SendStopped) and a failure (SendFailed), because iterate() reports
// only the latter as a lost connection.
int desktop_namager::sendPacket(const unsigned char *data, int length, quint16 type, bool wait)
{
    Q_UNUSED(wait); // every piece is waited for
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState || m_socketBroken) {
        debugPrintf("state is disconnect");
        return SendFailed;
    }
    // Writes to the descriptor itself, past QTcpSocket's buffering, so the socket object may not
    // notice a failure. m_socketBroken records it and makes later calls fail at once.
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

// When a header is due, sends the codec configuration first and then the frame from its first
// start code on, leaving out bytes before it. keyFrameDue() makes a frame with a header due a key
// frame, so the two go out together.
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
        // Cleared only after both packets are out; a failed or stopped send leaves the header due.
        m_sendHeaderNext = 0;
        return SendOk;
    }
    return sendPacket(frame, length, kScreenFrame, true);
}

void desktop_namager::updateStats(int size, int captureMs, int encodeMs)
{
    m_bytes += size;
    ++m_frames;
    const quint32 now = m_factories.clock->now();
    // Unsigned subtraction stays right when the tick counter wraps around.
    if (now - m_statisticsTime > 1000) {
        LOG_DEBUG() << QString::asprintf("%d/%d/%d/%d/%d/%d/%d", m_active.width, m_active.height,
                                         int(m_bytes / 1024), captureMs, encodeMs, m_frames,
                                         m_active.frameRate);
        m_bytes = 0;
        m_frames = 0;
        m_statisticsTime = now;
    }
}

// Takes the foreground window as a slide show if it belongs to a presentation program and covers
// the primary screen exactly; otherwise returns 0.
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

// Decides what a pass does with a shared window: 0 captures it, 1 skips the pass and -1 ends the
// cast. It also moves the target between a presentation's window and its slide show.
int desktop_namager::trackWindow()
{
    HWND target = m_target.load();
    if (isPresentationProgram(m_processName)) {
        const HWND show = findSlideShowWindow();
        if (show && show != target) {
            // Remembered so that the cast can return to this window when the show is over.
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
        // The status is set before the loop leaves, so the end is reported as a closed window and
        // not as a lost connection.
        m_status = MirrorSharedWindowClosed;
        m_stopRequested = 1;
        ScreenEncoderUninit();
        ScreenCaptureUninit();
        return -1;
    }
    const bool shown = platform::isWindowShown(target);
    const bool visible = m_windowVisible.load();
    // A window that reappears must stay shown for a while before it is cast again. The counter
    // rises from 0 to 8 over eight skipped passes, and the ninth marks the window visible and
    // captures it.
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
        // Up to 60 further passes are skipped while the window stays hidden, each raising the
        // counter by one. At 0 the code falls through and returns 0, with the window still marked
        // as not visible.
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

// Sleeps out the rest of the frame period, counted from the previous pass's start, then may wait
// for the screen to change. At 25 frames a second the period is 40 ms, so after 15 ms of work it
// sleeps 25 ms.
void desktop_namager::pace(const Previous &previous)
{
    const int lastCapture = previous.captureMs;
    const int lastEncode = previous.encodeMs;
    const int lastSize = previous.size;
    const int period = 1000 / m_active.frameRate;
    const int elapsed = int(m_factories.clock->now() - previous.start);
    if (elapsed < period) {
        m_factories.clock->sleep(period - elapsed);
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
    if (!m_grabberWaits || !m_grabber || !previous.hadFrame)
        return;
    // Never earlier than one period, so a slow frame rate is not exceeded by the repeats of a
    // still screen.
    const quint32 repeatAt = previous.start + quint32(std::max(period, kStillRepeatMs));
    for (;;) {
        // The signed cast makes a moment already passed negative, also across a wrap of the
        // counter, and it then counts as 0.
        const int left = std::max(0, int(repeatAt - m_factories.clock->now()));
        // Short steps: a stop, a key-frame request or new parameters do not wait.
        const int r = m_grabber->WaitForChange(std::min(left, kChangeWaitStepMs));
        if (r < 0) {
            // A negative result means that this grabber cannot wait. Pacing then relies on the
            // period alone until ScreenCaptureInit() makes a new grabber.
            m_grabberWaits = false;
            return;
        }
        // Either the screen changed, or the step just waited used up the time left before the
        // repeat.
        if (r > 0 || left <= kChangeWaitStepMs)
            return;
        if (m_stopRequested.load() || m_idrRequest.load() || m_reinit.load())
            return;
    }
}

void desktop_namager::followExtendedScreen()
{
    // The value is an input to the choice of grabber, so a change calls for a new initialisation.
    const bool primaryOrAbsent = isVirtualMonitorPrimaryOrAbsent();
    if (primaryOrAbsent != m_virtualMonitorPrimaryOrAbsent) {
        m_virtualMonitorPrimaryOrAbsent = primaryOrAbsent;
        m_reinit = true;
        LOG_DEBUG() << "Extend screen mode changed!!!" << primaryOrAbsent;
    }
}

// Rebuilds encoder and grabber when either is missing, when the source size no longer matches the
// encoder's, or when m_reinit was raised. Returns Leave only if no encoder could be created.
desktop_namager::Step desktop_namager::reinitialiseIfNeeded(int width, int height)
{
    if (m_encoder && m_grabber && width == m_encoder->GetSourceWidth() && height == m_encoder->GetSourceHeight()
        && !m_reinit.load(std::memory_order_acquire))
        return Step::Next;
    debugPrintf("reinit encoder begin");
    {
        // Copying the set and clearing the flag under one lock means that parameters set
        // afterwards raise the flag again and are not lost.
        QMutexLocker lock(&m_paramsMutex);
        m_active = m_requested;
        m_reinit.store(false);
    }
    m_frameRate = m_active.frameRate;
    ScreenEncoderUninit();
    ScreenEncoderInit();
    ScreenCaptureUninit();
    ScreenCaptureInit();
    // The new encoder has its own codec configuration, which the receiver needs before the next
    // frame. It also forces that frame to be a key frame.
    m_sendHeaderNext = 1;
    {
        QMutexLocker lock(&m_statsMutex);
        ++m_stats.reinitialisations;
    }
    debugPrintf("reinit encoder over");
    if (!m_encoder) {
        m_status = MirrorVideoConnectFailed;
        return Step::Leave;
    }
    return Step::Next;
}

// Gets one picture into frame.pixels, which points into the grabber's buffer. Skip means no usable
// picture in this pass, and Leave that a stop came during the capture.
desktop_namager::Step desktop_namager::captureFrame(Frame &frame, quint32 start, Previous &previous)
{
    // Frames of a secure desktop are never taken from shared memory:
    // Linux has none and no helper hands them over, and segments under
    // fixed keys could come from any local account.
    LOG_DEBUG() << " Capture frame waste time begin";
    const quint32 c0 = m_factories.clock->now();
    // Set for each picture, so that setDrawCursor() works without a new initialisation.
    m_grabber->SetDrawCursor(m_drawCursor.load());
    frame.pixels = m_grabber->Capture();
    previous.captureMs = int(m_factories.clock->now() - c0);
    LOG_DEBUG() << " Capture frame waste time " << int(m_factories.clock->now() - start) << " width "
                << static_cast<const void *>(frame.pixels);
    if (!frame.pixels) {
        // The desktop's screen cast has no fall-back: the X root is black there.
        if (m_grabber->GetBufferSize() == 0 && m_grabberKind != GrabberKind::ScreenCast) {
            // A failure without even a buffer marks duplication as failed and has the grabber
            // chosen anew at the next pass. With a buffer present, the missing picture is simply
            // skipped.
            m_factories.grabbers->markDuplicationFailed();
            m_reinit = true;
        }
        return Step::Skip;
    }
    previous.hadFrame = true;
    if (m_stopRequested.load())
        return Step::Leave;
    // The size was measured before the capture and may have changed since. At 4 bytes a pixel,
    // 1920x1080 needs 8294400 bytes; any other size is skipped, as the encoder was set up for the
    // measured one.
    if (m_grabber->GetBufferSize() != frame.width * frame.height * 4) {
        LOG_DEBUG() << "Screen resolution changed" << m_grabber->GetBufferSize() << frame.width << frame.height;
        return Step::Skip;
    }
    return Step::Next;
}

// Applies only while a header is due, that is, before the first frame of a connection, after a
// rebuild or after an unsent key frame.
void desktop_namager::substituteFirstFrame(Frame &frame)
{
    // Duplication's first picture may be stale or partial; a plain grab of
    // the same size stands in for it.
    if (!m_sendHeaderNext.load() || m_grabberKind != GrabberKind::Duplication || m_throughDesktop)
        return;
    const quint32 g0 = m_factories.clock->now();
    IScreenGrabber *plain = m_factories.grabbers->make(GrabberKind::Screen, frame.source);
    if (plain) {
        plain->SetDrawCursor(m_drawCursor.load());
        const unsigned char *first = plain->Capture();
        // Only a picture of the very same size may stand in.
        if (first && plain->GetBufferSize() == m_grabber->GetBufferSize()) {
            // Copied into the main grabber's buffer, because the plain grabber that owns this
            // picture is deleted below.
            std::memcpy(m_grabber->GetBuffer(), first, size_t(plain->GetBufferSize()));
            frame.pixels = m_grabber->GetBuffer();
            frame.replaced = true;
        }
        delete plain;
    }
    LOG_DEBUG() << "Screen capture first frame." << int(m_factories.clock->now() - g0);
}

// A key frame is due when one was requested, when a header is pending, or when the interval has
// passed. With an interval of 2000 and the last key frame at 5000, the next is due at 7000.
bool desktop_namager::keyFrameDue(quint32 now)
{
    const int interval = m_idrInterval.load();
    if (!m_idrRequest.load() && !m_sendHeaderNext.load() && !(interval >= 1000 && int(now - m_lastKeyFrame) >= interval))
        return false;
    // Any key frame answers a pending request and starts the interval anew.
    m_idrRequest = 0;
    m_lastKeyFrame = now;
    // Has sendFrame() put the codec configuration before this frame, so every key frame carries
    // its own.
    m_sendHeaderNext = 1;
    LOG_DEBUG() << "IDR Request";
    return true;
}

desktop_namager::Step desktop_namager::encodeFrame(const Frame &frame, int *size, int *encodeMs)
{
    *size = 0;
    *encodeMs = 0;
    // While paused the size stays 0, which iterate() treats as nothing to send; the loop goes on
    // running.
    if (m_paused.load())
        return Step::Next;
    const quint32 e0 = m_factories.clock->now();
    const bool key = keyFrameDue(e0);
    // Only rows the grabber saw change are converted again; a picture from
    // another grabber (and the one after it, which the grabber compares
    // with its own) counts as all new.
    m_grabber->TakeChangedRows(&m_changedRows);
    if (frame.replaced || m_replacedLastFrame)
        m_changedRows.setAll();
    // Kept for the next pass, whose comparison would be made against the substituted picture.
    m_replacedLastFrame = frame.replaced;
    m_encoder->SetChangedRows(m_changedRows);
    const int r = m_encoder->Encode(frame.pixels, m_output.data(), size, key);
    *encodeMs = int(m_factories.clock->now() - e0);
    if (r < 0) {
        // Any encoder error sets this, and the next pass builds a new encoder with hardwareFailed
        // set.
        m_hardwareEncoderFailed = true;
        m_reinit = true;
        LOG_DEBUG() << "Encoder error " << r;
        return Step::Skip;
    }
    if (key) {
        QMutexLocker lock(&m_statsMutex);
        ++m_stats.keyFrames;
    }
    return Step::Next;
}

LoopStats desktop_namager::statistics() const
{
    // Returns a copy made under the lock, so the loop can go on counting while the caller reads
    // it.
    QMutexLocker lock(&m_statsMutex);
    return m_stats;
}

void desktop_namager::logStatsEachMinute(quint32 now)
{
    if (int(now - m_statsLogTime) < kStatsLogMs)
        return;
    QString text;
    {
        QMutexLocker lock(&m_statsMutex);
        // The marks hold each stage's added() value at the previous log, so the summary covers
        // what came since. They move on under the same lock, so no sample falls between two
        // summaries.
        text = m_stats.summary(m_statsMarks);
        for (int s = 0; s < LoopStats::StageCount; ++s)
            m_statsMarks[s] = m_stats.stages[s].added();
    }
    m_statsLogTime = now;
    LOG_INFO() << "desktop_namager: stage times over the last minute:" << text;
}

bool desktop_namager::connectToReceiver()
{
    // Created on the loop's thread, which uses it and deletes it at the end of doWork().
    m_socket = new QTcpSocket;
    m_socketBroken = false;
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 800);
    m_socket->connectToHost(m_receiverAddress, quint16(m_videoPort), QIODevice::ReadWrite);
    // Both logging periods count from the start of the connection.
    m_statisticsTime = m_factories.clock->now();
    m_statsLogTime = m_statisticsTime;
    if (!m_socket->waitForConnected(kConnectWaitMs))
        return false;
    // Repeated so that the option holds on the connected socket.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return true;
}

// Runs one pass of the loop. Skip gives up this pass only and the next one is still paced; Leave
// ends the loop, with m_status set beforehand where the reason is an error or a closed window.
desktop_namager::Step desktop_namager::iterate(Previous &previous, bool extendScreen,
                                               platform::DisplayQueries &displayQueries)
{
    const auto paceStart = StageClock::now();
    // The first pass has nothing to be paced against.
    if (previous.exists) {
        pace(previous);
        if (m_stopRequested.load())
            return Step::Leave;
    }
    const double paceMs = msSince(paceStart);
    const auto iterationStart = StageClock::now();
    const quint32 start = m_factories.clock->now();
    // Filled in before anything can skip the pass, so skipped passes keep the frame period too.
    // With hadFrame false, pace() sleeps but does not wait for a screen change.
    previous.exists = true;
    previous.start = start;
    previous.hadFrame = false;
    previous.size = kScreenEncoderOutputCapacity;

    if (extendScreen)
        followExtendedScreen();

    // Only a shared window is tracked; the desktop counts as visible at every pass.
    if (m_target.load() != m_desktop) {
        const int t = trackWindow();
        if (t < 0)
            return Step::Leave;
        if (t > 0)
            return Step::Skip;
    } else {
        m_windowVisible = true;
    }

    Frame frame;
    frame.source = m_target.load();
    const QSize sourceSize = captureSourceSize(frame.source, extendScreen, displayQueries, m_screenCast.get());
    frame.width = sourceSize.width();
    frame.height = sourceSize.height();
    if (frame.width == 0 || frame.height == 0) {
        m_factories.clock->sleep(50);
        return Step::Skip;
    }

    if (reinitialiseIfNeeded(frame.width, frame.height) == Step::Leave)
        return Step::Leave;
    if (!m_grabber) {
        m_factories.clock->sleep(50);
        // Without this flag a missing grabber would still be retried, but new parameters are now
        // taken along as well.
        m_reinit = true;
        return Step::Skip;
    }

    const auto captureStart = StageClock::now();
    const Step captured = captureFrame(frame, start, previous);
    if (captured != Step::Next)
        return captured;
    const double captureMs = msSince(captureStart);

    const auto substituteStart = StageClock::now();
    substituteFirstFrame(frame);
    // -1 marks a pass without a substitute, which recordFrame() leaves out of that stage's times.
    const double substituteMs = frame.replaced ? msSince(substituteStart) : -1;

    const auto encodeStart = StageClock::now();
    int size = 0;
    int encodeMs = 0;
    if (encodeFrame(frame, &size, &encodeMs) == Step::Skip)
        return Step::Skip;
    const double encodeStageMs = msSince(encodeStart);
    previous.encodeMs = encodeMs;
    previous.size = size;
    if (size > 0 && isKeyFrame(m_output.data(), size)) {
        LOG_DEBUG() << "KeyFrame size: " << size;
    }
    if (size >= 512000) {
        LOG_DEBUG() << QString::asprintf("vimbly encode frame = %d bytes", size);
    }
    // Either the cast is paused or the encoder is holding the picture back. Nothing is sent or
    // counted.
    if (size == 0) {
        LOG_DEBUG() << "encoder frame output delayed...... ";
        return Step::Skip;
    }

    const auto sendStart = StageClock::now();
    const int sent = sendFrame(m_output.data(), size);
    // A stop on request leaves the status alone; only a failed send is reported as a lost
    // connection.
    if (sent == SendStopped)
        return Step::Leave;
    if (sent != SendOk) {
        m_status = MirrorConnectionLost;
        return Step::Leave;
    }
    const double sendMs = msSince(sendStart);
    m_firstFrameSent = true;
    updateStats(size, previous.captureMs, encodeMs);
    FrameTimes times;
    times.paceMs = paceMs;
    times.captureMs = captureMs;
    times.substituteMs = substituteMs;
    times.encodeMs = encodeStageMs;
    times.sendMs = sendMs;
    times.iterationMs = msSince(iterationStart);
    // Reached only by frames that were sent, so skipped passes do not enter the statistics.
    recordFrame(times, size);
    return Step::Next;
}

void desktop_namager::recordFrame(const FrameTimes &t, int size)
{
    {
        QMutexLocker lock(&m_statsMutex);
        m_stats.stages[LoopStats::Pace].add(t.paceMs);
        m_stats.stages[LoopStats::Capture].add(t.captureMs);
        if (t.substituteMs >= 0)
            m_stats.stages[LoopStats::Substitute].add(t.substituteMs);
        m_stats.stages[LoopStats::Encode].add(t.encodeMs);
        m_stats.stages[LoopStats::Send].add(t.sendMs);
        m_stats.stages[LoopStats::Iteration].add(t.iterationMs);
        ++m_stats.frames;
        m_stats.bytes += quint64(size);
    }
    // Called after the lock is released, as logStatsEachMinute() takes the same mutex itself.
    logStatsEachMinute(m_factories.clock->now());
}

void desktop_namager::runLoop()
{
    {
        QMutexLocker lock(&m_paramsMutex);
        // Adopts what was set before the start, so the first initialisation already uses it and
        // the first pass need not rebuild for it.
        m_active = m_requested;
        m_reinit.store(false);
    }
    m_frameRate = m_active.frameRate;
    // Read once per cast: the setting is written between casts, and
    // opening the settings file on every frame cost the loop time.
    const bool extendScreen = readExtendScreenEnable() != 0;
    m_throughDesktop = m_screenCast != nullptr || platform::screenThroughDesktop();
    // Asked at every pass: on a connection of the loop's own, since
    // opening one each time took milliseconds of every frame.
    platform::DisplayQueries displayQueries;
    ScreenEncoderInit();
    ScreenCaptureInit();
    if (!m_encoder)
        m_status = MirrorVideoConnectFailed;

    Previous previous;
    // Without an encoder the loop body never runs, and the status set above tells why the cast
    // ended.
    while (m_encoder && m_running.load() && !m_stopRequested.load()) {
        if (iterate(previous, extendScreen, displayQueries) == Step::Leave)
            break;
    }
}

void desktop_namager::doWork()
{
    debugPrintf("desktop_namager::doWork");
    // Set before markRunning() lets startMirror() return; a stopMirror() right after it would
    // otherwise see no running loop and raise no stop.
    m_running = 1;
    m_firstFrameSent = false;
    m_thread.markRunning();
    {
        QMutexLocker lock(&m_statsMutex);
        // The counts start anew with each cast, and the marks must go back with them.
        m_stats.clear();
        std::fill(std::begin(m_statsMarks), std::end(m_statsMarks), 0);
    }

    if (!connectToReceiver()) {
        m_status = MirrorVideoConnectFailed;
        QThread::msleep(40);
    } else {
        runLoop();
    }

    // Released on the thread that used them. After a closed window trackWindow() has already done
    // so, and both steps then do nothing.
    ScreenEncoderUninit();
    if (m_grabber)
        ScreenCaptureUninit();
    delete m_socket;
    m_socket = nullptr;
    // Clearing these flags ends the wait in stopMirror(), so encoder, grabber and socket must be
    // gone by then.
    m_stopRequested = 0;
    m_running = 0;
    debugPrintf("desktop_namager::doWork over");
    // Comes last, as nothing here may use the object on this thread afterwards.
    m_thread.handBack(this);
}
