/*
 * Runs one cast from connection to release on a session thread, while the owner's thread starts,
 * stops and pauses it. The session thread connects, negotiates, creates the workers, then loops on
 * a short tick that watches the engine's status, the aspect ratio, the heart-beat and the socket.
 * Once the loop ends it tears the workers down and hands the object back to its owner's thread.
 * One mutex orders start against stop, and another guards the worker pointers that pausing and
 * resuming reach from outside. Requests share one socket and one rising CSeq, and replies are read
 * before the next request goes out, except after the closing TEARDOWN.
 */
#include "mirror/stream/desktop_rtsp.h"

#include "app/settings.h"
#include "connection/commandport.h"
#include "connection/socketPortTool.h"
#include "kits/logger.h"
#include "mirror/audio/desktop_audio.h"
#include "mirror/input/desktop_mouse.h"
#include "mirror/stream/desktop_namager.h"
#include "mirror/input/pointercontrl.h"
#include "mirror/stream/rtspbodies.h"
#include "mirror/capture/slideshow.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/displayawake.h"
#include "platform/remotedesktop.h"
#include "platform/windowstate.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

namespace {
const int kConnectWaitMs = 3000;
const int kSetupReplyWaitMs = 2000;
const int kReplyWaitMs = 1000;
const int kTickMs = 20;
const int kHeartBeatMs = 1000;
// With this many failed heart-beats in a row when the loop ends, the session closes without
// sending TEARDOWN.
const int kLostFailures = 4;

using commandport::singleLine;
} // namespace

// The address goes into the first line of each request, where a line break would start a new
// header.
desktop_rtsp::desktop_rtsp(const char *receiverAddress, HWND target, bool noCursorChannel)
    : m_receiverAddress(singleLine(commandport::addressFromBytes(receiverAddress))),
      m_target(target),
      m_noCursorChannel(noCursorChannel)
{
    m_sessionPort = socketPortTool::instance()->getRtspPort();
}

desktop_rtsp::~desktop_rtsp()
{
    debugPrintf("~desktop_rtsp\n");
    // Nothing here asks the loop to stop, so a running session has to be ended with stopRTSP()
    // first.
    m_thread.join();
}

void desktop_rtsp::startRTSP()
{
    LOG_DEBUG() << "startRTSP start";
    QMutexLocker lock(&m_startStopMutex);
    if (m_thread.started()) // a session is started once
        return;
    // Cleared before the thread starts; clearing it inside doWork could wipe out a stop that had
    // just been requested.
    m_stopRequested.store(0);
    // Returns once doWork has set running (or has ended).
    m_thread.start(this, [this] { doWork(); });
    LOG_DEBUG() << "startRTSP over--";
}

void desktop_rtsp::stopRTSP()
{
    debugPrintf("stopRTSP begin");
    {
        // The lock is held through the wait, so doWork and what it calls must not take
        // m_startStopMutex, or both threads would wait forever.
        QMutexLocker lock(&m_startStopMutex);
        if (m_running.load()) {
            m_stopRequested.store(1);
            // doWork releases the workers, hands the session back and ends
            // the thread; the destructor deletes it.
            if (QThread *t = m_thread.thread())
                t->wait();
        }
    }
    debugPrintf("stopRTSP over\n");
}

void desktop_rtsp::pauseMirror()
{
    // Workers that do not exist are skipped, so a call before the session is set up or after it is
    // released changes nothing and is not remembered for later workers.
    QMutexLocker lock(&m_sessionMutex);
    if (m_engine)
        m_engine->pause();
    if (m_audio)
        m_audio->pause();
    if (m_mouse)
        m_mouse->pauseSendMouse(true);
    if (m_input)
        m_input->setPaused(true);
}

void desktop_rtsp::resumeMirror()
{
    QMutexLocker lock(&m_sessionMutex);
    if (m_engine)
        m_engine->resume();
    if (m_audio)
        m_audio->resume();
    if (m_mouse)
        m_mouse->pauseSendMouse(false);
    if (m_input)
        m_input->setPaused(false);
}

bool desktop_rtsp::isPaused()
{
    QMutexLocker lock(&m_sessionMutex);
    return m_engine && m_engine->isPaused();
}

void desktop_rtsp::finished(int code)
{
    debugPrintf("finished \n");
    emit notifyStatus(code);
}

void desktop_rtsp::doWork()
{
    debugPrintf("desktop_rtsp doWork start");
    // Set before markRunning(), which lets startRTSP() return: a stopRTSP() right after it must
    // already find the session running.
    m_running.store(1);
    m_thread.markRunning();
    m_aspectRatio = readAspectRatio();
    // The display stays on for as long as the cast runs.
    platform::holdDisplayAwake();

    // Created here and not in the constructor because a QTcpSocket belongs to the thread that
    // creates it, and the blocking waits below run on this one.
    m_socket = new QTcpSocket;
    m_socket->connectToHost(m_receiverAddress, quint16(m_sessionPort), QIODevice::ReadWrite);
    if (!m_socket->waitForConnected(kConnectWaitMs)) {
        QThread::msleep(40);
        debugPrintf("finished \n");
        emit notifyStatus(MirrorControlConnectFailed);
    } else {
        startSession();
        m_heartBeatFailures.store(0);

        qint64 heartBeatTick = 0;
        qint64 statisticsTick = 0;
        bool firstFrameReported = false;
        while (m_running.load() && !m_stopRequested.load()) {
            // The pointer is read without m_sessionMutex because startSession() and stopMirror(),
            // which change it, are called from this same function.
            const int status = m_engine ? m_engine->status() : 0;
            if (status != 0) {
                debugPrintf("finished \n");
                emit notifyStatus(status);
                break;
            }
            if (!firstFrameReported && m_engine && m_engine->firstFrameSent()) {
                // Reported once per session, while the status check above reports the code that
                // ends it.
                firstFrameReported = true;
                debugPrintf("isConnectSuccess true");
                debugPrintf("finished \n");
                emit notifyStatus(MirrorFirstFrameSent);
            }
            QThread::msleep(kTickMs);

            const int aspect = readAspectRatio();
            // The setting is polled each tick, and the receiver is told only when it differs from
            // the last value sent or read at the start.
            if (aspect != m_aspectRatio) {
                m_aspectRatio = aspect;
                sendSetParameter(aspect);
            }
            if (platform::monotonicMs() - heartBeatTick >= kHeartBeatMs) {
                if (sendHeartBeat() < 0)
                    m_heartBeatFailures.fetch_add(1);
                else
                    m_heartBeatFailures.store(0);
                // Taken after the reply wait, so a heart-beat that used its full second is still
                // followed by a second of ticks before the next one.
                heartBeatTick = platform::monotonicMs();
            }
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                // Raising the count to the limit makes the code after the loop skip TEARDOWN,
                // which could not be written to a closed socket.
                m_heartBeatFailures.store(kLostFailures);
                debugPrintf("finished \n");
                emit notifyStatus(MirrorConnectionLost);
                LOG_INFO() << "Rtsp socket exit with socket state: " << int(m_socket->state());
                break;
            }
            if (platform::monotonicMs() - statisticsTick > 1000) {
                statisticsTick = platform::monotonicMs();
                emit notifyFPS(m_engine ? m_engine->statisticsText() : nullptr);
            }
        }

        const int status = m_engine ? m_engine->status() : 0;
        // Positive codes such as 260 (video connection failed) end without TEARDOWN. Negative ones
        // such as -261 (shared window closed) leave the control connection usable, so the receiver
        // is told, unless heart-beats were failing too.
        if (m_heartBeatFailures.load() >= kLostFailures || status > 0) {
            LOG_INFO() << "Rtsp exit and begin reconnecting " << "reconnecting " << false << " heartBeatTimeout "
                       << m_heartBeatFailures.load() << " statusErrorCode " << status;
            stopMirror();
        } else {
            LOG_INFO() << "Rtsp send Teardown server ui...";
            sendRequestTeardown();
            stopMirror();
        }
    }

    // Reached after a failed connection as well, so each hold taken above is released once.
    platform::releaseDisplayAwake();
    delete m_socket;
    m_socket = nullptr;
    debugPrintf("rtsp thread out");
    // Back to the owner's thread, so that it can delete the session once this thread ends.
    m_thread.handBack(this);
    // Cleared last, so isRunning() stays true until the workers and the socket are gone.
    m_running.store(0);
    m_stopRequested.store(0);
}

void desktop_rtsp::startSession()
{
    // Held across both SETUP exchanges, so a pause or resume from another thread waits until the
    // workers have been created.
    QMutexLocker lock(&m_sessionMutex);
    sendVideoSetup();

    // Created after the video SETUP because that reply supplies the picture size and frame rate;
    // without a usable reply the defaults, 1920 by 1080 at 20, remain.
    m_engine = new desktop_namager(m_receiverAddress, m_engineFactories);
    m_engine->setTargetWindow(m_target);
    const bool wholeDesktop = m_target == platform::desktopWindow() || m_target == 0;
    if (wholeDesktop)
        m_engine->setScreenCast(m_screenCast);
    const bool extendScreen = readExtendScreenEnable() != 0;
    // The last argument is the bit rate, which the SETUP reply does not carry; heart-beat replies
    // may set it later.
    if ((m_videoFeature & 1) || extendScreen)
        m_engine->setStreamParams(m_videoWidth, m_videoHeight, m_videoFrameRate, 0);
    m_engine->startMirror();
    connect(m_engine, SIGNAL(notifyStatus(int)), this, SLOT(finished(int)));

    // Comes before the cursor decision because this reply is also what names the mouse port. A
    // data port of 0 means the cast runs without sound.
    sendAudioSetup();
    if (m_audioDataPort > 0) {
        m_audio = new desktop_audio(m_receiverAddress, m_audioDataPort);
        m_audio->startRecorder();
    }

    if (m_noCursorChannel)
        m_cursorPort = 0;
    // The cursor is shown in one way only: sent over its own channel, or drawn into the picture by
    // the engine. Doing both would show it twice.
    if (m_cursorPort > 0 && !extendScreen) {
        m_mouse = new desktop_mouse(m_receiverAddress);
        if (wholeDesktop)
            m_mouse->setScreenCast(m_screenCast);
        m_mouse->startSendMouse();
        m_engine->setDrawCursor(false);
    } else {
        m_engine->setDrawCursor(true);
    }

    // 0 stands for the desktop as well, as it does for the engine.
    if (wholeDesktop && !m_screenCastIsWindow) {
        m_input = new pointercontrl(m_receiverAddress, m_desktopInput);
        m_input->setMouse(m_mouse);
    }
}

void desktop_rtsp::stopMirror()
{
    // Each pointer is deleted and nulled under the lock, so pauseMirror(), resumeMirror() and
    // isPaused() see either a live worker or null.
    QMutexLocker lock(&m_sessionMutex);
    debugPrintf("desktop_rtsp stopMirror begin\n");
    if (m_engine) {
        m_engine->stopMirror();
        delete m_engine;
        m_engine = nullptr;
    }
    if (m_audio) {
        m_audio->stopRecorder();
        delete m_audio;
        m_audio = nullptr;
    }
    // Goes before the mouse because it holds a pointer to it; in the opposite order that pointer
    // would outlive its object.
    if (m_input) {
        m_input->setMouse(nullptr);
        delete m_input;
        m_input = nullptr;
    }
    if (m_mouse) {
        m_mouse->stopSendMouse();
        delete m_mouse;
        m_mouse = nullptr;
    }
    debugPrintf("desktop_rtsp stopMirror over\n");
}

// Builds the description of this machine that goes out with both the video SETUP and the TEARDOWN.
// A configured client name wins over the host name.
QByteArray desktop_rtsp::videoBody()
{
    rtsp::MachineInfo info;
    QString name = readClientName();
    if (name.isEmpty())
        name = m_machine.getHostName();
    const QString ip = m_machine.getLocalIp();
    const QString mac = m_machine.getMac();
    debugPrintf("IP: %s, Name: %s Mac:%s", ip.toLatin1().constData(), name.toUtf8().constData(),
                mac.toLatin1().constData());
    info.name = name.toUtf8();
    info.ip = ip.toLatin1();
    info.mac = mac.toLatin1();
    info.windows8up = true; // this build answers as a modern Windows
    info.extendScreen = readExtendScreenEnable() != 0;
    return rtsp::videoStreamBody(info);
}

bool desktop_rtsp::writeWithBody(const QByteArray &head, const QByteArray &body)
{
    if (m_socket->write(head) < 0)
        return false;
    m_socket->flush();
    if (!body.isEmpty() && m_socket->write(body) < 0)
        return false;
    m_socket->flush();
    // Returns true only once Qt has handed all the bytes to the system. The limit applies to each
    // wait, not to the whole transfer, so a large body on a slow link may take longer than a
    // second.
    while (m_socket->bytesToWrite() > 0)
        if (!m_socket->waitForBytesWritten(kReplyWaitMs))
            return false;
    return true;
}

void desktop_rtsp::sendVideoSetup()
{
    const QByteArray body = videoBody();
    if (!writeWithBody(rtsp::videoSetupHead(m_receiverAddress, m_cseq++, m_aspectRatio, body.size()), body))
        return;
    const QByteArray reply = rtsp::readSetupReply(m_socket, kSetupReplyWaitMs);
    if (reply.isEmpty())
        return;
    // Parsed into locals first, so an incomplete reply leaves the previous values whole.
    int w = 0, h = 0, fps = 0, feature = 0;
    if (rtsp::readVideoSetupReply(reply, &w, &h, &fps, &feature)) {
        m_videoWidth = w;
        m_videoHeight = h;
        m_videoFrameRate = fps;
        m_videoFeature = feature;
    }
}

void desktop_rtsp::sendAudioSetup()
{
    const QByteArray body = rtsp::audioStreamBody();
    if (!writeWithBody(rtsp::audioSetupHead(m_receiverAddress, m_cseq++, body.size()), body))
        return;
    const QByteArray reply = rtsp::readSetupReply(m_socket, kSetupReplyWaitMs);
    const rtsp::AudioSetupReply ports = rtsp::readAudioSetupReply(reply);
    m_audioDataPort = ports.dataPort;
    m_audioControlPort = ports.controlPort;
    // A reply without a mouse port leaves m_cursorPort as it was, 0 in a new session, and the
    // engine then draws the cursor.
    if (ports.hasMousePort) {
        m_cursorPort = ports.mousePort;
        LOG_INFO() << "Mouse port: " << ports.mousePort;
    }
}

// Returns 0 when any bytes arrived within the wait, even if they held no stream parameters, and a
// negative value when the write failed or nothing was heard. doWork counts the negative results in
// a row.
int desktop_rtsp::sendHeartBeat()
{
    const bool hidden = m_engine && !m_engine->windowVisible();
    const QByteArray request = rtsp::optionsRequest(m_receiverAddress, m_cseq++, isPptSlideShow(), hidden);
    const qint64 written = m_socket->write(request);
    if (written < 0) {
        LOG_INFO() << "RTSP Send Heart beat failed " << m_socket->errorString();
        return int(written);
    }
    m_socket->flush();

    // Every reply that has arrived is read; after a burst of them the latest
    // parameters win, and a key frame asked for by any is not lost.
    rtsp::DeviceHeartbeatInput input(m_socket);
    const rtsp::HeartbeatAnswer answer = m_heartbeatReader.read(&input, kReplyWaitMs);
    // hasStream is set only by a complete answer whose feature has bit 0, so a plain
    // acknowledgement leaves the engine's settings alone.
    if (answer.hasStream && m_engine) {
        m_engine->setStreamParams(answer.width, answer.height, answer.frameRate, answer.bitRate);
        if (answer.hasIdrInterval)
            m_engine->setIdrInterval(answer.idrInterval);
        if (answer.idrRequest)
            m_engine->requestIdr();
    }
    LOG_INFO() << "(" << m_cseq << ")" << "HeartBeat: " << m_heartBeatFailures.load();
    return answer.heard ? 0 : -1;
}

void desktop_rtsp::sendSetParameter(int aspectRatio)
{
    if (m_socket->write(rtsp::setParameterRequest(m_receiverAddress, m_cseq++, aspectRatio)) < 0) {
        LOG_INFO() << "RTSP SetParameter failed " << m_socket->errorString();
        return;
    }
    m_socket->flush();
    // The answer's content is not used, but it is taken off the socket so that the next heart-beat
    // does not count it as its own.
    if (m_socket->waitForReadyRead(kReplyWaitMs))
        m_socket->readAll();
}

// No reply is awaited, yet writeWithBody() waits for the bytes to leave, since doWork deletes the
// socket soon after.
void desktop_rtsp::sendRequestTeardown()
{
    debugPrintf("desktop_rtsp sendRequestTeardown");
    const QByteArray body = videoBody();
    writeWithBody(rtsp::teardownHead(m_receiverAddress, m_cseq++, body.size()), body);
}

bool desktop_rtsp::isPptSlideShow()
{
    const HWND fg = platform::foregroundWindow();
    if (!fg)
        return false;
    const QString name = platform::windowProcessName(fg);
    if (!isPresentationProgram(name))
        return false;
    // The window must match the primary screen exactly: at 1920 by 1080, only a rectangle of that
    // size at (0, 0) counts. A show on a second monitor or in a window is not reported.
    if (platform::windowRect(fg) != QRect(QPoint(0, 0), platform::primaryScreenRect().size()))
        return false;
    debugPrintf("fullscreen");
    return true;
}
