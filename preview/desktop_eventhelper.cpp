/*
 * Turns the user's key, touch, drawing and mirror actions into receiver commands and sends them
 * over one TCP connection. The send functions build a command with commandport and append it to
 * m_queue under m_queueMutex; run(), on its own thread, takes the commands out in order and writes
 * them to the socket. When run() ends, for a failed connection as well as for a stop, m_ended
 * makes queue() discard whatever comes later.
 */
#include "preview/desktop_eventhelper.h"

#include "connection/commandport.h"
#include "kits/logger.h"
#include "platform/clock.h"
#include "preview/VideoPreviewServer.h"

#include <QMouseEvent>
#include <QTcpSocket>
#include <QWidget>

#include <cmath>

namespace {

// The time of the last touch move queued, for the whole process (UI thread only).
bool g_haveLastTouchMove = false;
// Shared by all instances, so the per-object queue mutex does not protect it; that is why it must
// stay on one thread.
quint32 g_lastTouchMove = 0;

} // namespace

desktop_eventhelper::desktop_eventhelper(QString receiverIp) : m_receiverIp(std::move(receiverIp))
{
    LOG_DEBUG() << "desktop_eventhelper::desktop_eventhelper";
}

desktop_eventhelper::~desktop_eventhelper() = default;

// Maps a position in the widget to the receiver's frame. A missing or empty area gives (0, 0),
// which also avoids a division by zero. Positions outside the area are not clamped and land
// outside the frame.
QPoint desktop_eventhelper::toReceiverFrame(const QWidget *area, const QPointF &localPos)
{
    const int w = area ? area->width() : 0;
    const int h = area ? area->height() : 0;
    if (w <= 0 || h <= 0)
        return QPoint();
    // Whole pixels, halves upward; then integer scaling, truncated toward zero.
    const qint64 px = qint64(std::floor(localPos.x() + 0.5));
    // Adding 0.5 and taking the floor turns 10.5 into 11 and -0.5 into 0.
    const qint64 py = qint64(std::floor(localPos.y() + 0.5));
    // Multiplied before dividing, since px / w in whole numbers would be 0 everywhere inside the
    // area. 64 bits keep the product from overflowing.
    return QPoint(int(px * kFrameWidth / w), int(py * kFrameHeight / h));
}

void desktop_eventhelper::queue(const QByteArray &command)
{
    // Called with the queue locked. A channel that has ended keeps nothing.
    if (m_ended.load())
        return;
    m_queue.append(command);
}

void desktop_eventhelper::keySendEvent(int key)
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = commandport::keyEventCommand(key);
    queue(c);
    LOG_DEBUG() << "desktop_eventhelper::keySendEvent" << ":" << c;
}

void desktop_eventhelper::sendMenuKeyEvent(int code)
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = commandport::menuKeyCommand(code);
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendTouchPress(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    // The first argument is the phase: 0 for press, 1 for release and 2 for move. The paint
    // commands use the same numbers.
    const QByteArray c = commandport::touchCommand(0, toReceiverFrame(area, event->localPos()));
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendTouchMove(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    const quint32 now = platform::tickCount();
    // The first move of the process only starts the interval: the difference below is then 0, so
    // that move is not sent.
    if (!g_haveLastTouchMove) {
        g_haveLastTouchMove = true;
        g_lastTouchMove = now;
    }
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it gives
    // 32. Moves that come too soon are discarded, not delayed.
    if (quint32(now - g_lastTouchMove) <= kTouchMoveSpacingMs)
        return;
    g_lastTouchMove = now;
    queue(commandport::touchCommand(2, toReceiverFrame(area, event->localPos())));
}

void desktop_eventhelper::sendTouchRelease(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    // The release carries its own position, so the touch ends in the right place even if the last
    // move was discarded.
    const QPoint p = toReceiverFrame(area, event->localPos());
    QByteArray c;
    // The right button sends a long press in place of the touch release, not in addition to it.
    if (event->button() == Qt::RightButton)
        c = commandport::longPressCommand(p);
    else
        c = commandport::touchCommand(1, p);
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendPaintPress(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    queue(commandport::paintCommand(0, toReceiverFrame(area, event->localPos())));
}

void desktop_eventhelper::sendPaintMove(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    // Not thinned out like touch moves, so each point of a stroke that Qt reports is queued.
    queue(commandport::paintCommand(2, toReceiverFrame(area, event->localPos())));
}

void desktop_eventhelper::sendPaintRelease(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    queue(commandport::paintCommand(1, toReceiverFrame(area, event->localPos())));
}

void desktop_eventhelper::sendPenStyle(int colour, int width)
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = commandport::penStyleCommand(colour, width);
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendDrawState(bool on)
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = commandport::drawStateCommand(on);
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::clearDraw()
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = commandport::clearDrawCommand();
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendInputContentEvent(QString text)
{
    const QByteArray c = commandport::inputContentCommand(std::move(text));
    QMutexLocker lock(&m_queueMutex);
    queue(c);
    // The command itself is left out of the log here, because it contains the text that was
    // entered.
    LOG_DEBUG() << "desktop_eventhelper::sendInputContentEvent";
}

void desktop_eventhelper::sendStartTvMirror()
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = commandport::tvMirrorStartCommand();
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendStopTvMirror()
{
    LOG_DEBUG() << "desktop_eventhelper::sendStopTvMirror";
    QMutexLocker lock(&m_queueMutex);
    queue(commandport::tvMirrorStopCommand());
}

int desktop_eventhelper::pendingCount() const
{
    QMutexLocker lock(&m_queueMutex);
    // Only a snapshot: run() may take a command as soon as the lock is released.
    return m_queue.size();
}

QByteArray desktop_eventhelper::takeCommand()
{
    QMutexLocker lock(&m_queueMutex);
    // Testing and taking happen under one lock. A null array means that the queue was empty, and
    // run() relies on this to tell when it may stop.
    return m_queue.isEmpty() ? QByteArray() : m_queue.takeFirst();
}

void desktop_eventhelper::run()
{
    // Created inside run() so that the socket belongs to this thread. No event loop runs here,
    // which is why connecting, writing and closing use the blocking waitFor calls.
    auto *socket = new QTcpSocket;
    socket->connectToHost(m_receiverIp, kPort, QIODevice::ReadWrite);
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        LOG_DEBUG() << "eventHelper Connect 8121 failed!";
    } else {
        // Sends small commands at once instead of letting TCP gather them, which would make touch
        // input lag.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        for (;;) {
            // A stop seen before the take still lets everything queued before it out.
            const bool stopping = !isWorking();
            // The emptiness is read under the lock: the UI thread may be appending.
            QByteArray command = takeCommand();
            if (command.isNull()) {
                if (stopping)
                    break;
                QThread::msleep(5);
                // The queue has no wake-up signal, so it is polled; a new command waits about 5 ms
                // at most when the thread is idle.
                continue;
            }
            // The receiver answers it by connecting back to the RTSP server,
            // which at a first start waits for its key: it is asked once that listens.
            if (command == commandport::tvMirrorStartCommand())
                VideoPreviewServer::waitForRtsp(kRtspWaitMs, [this] { return isWorking(); });
            // The mirror start is written even if the wait above ran out, as its result is not
            // used. Commands queued during that wait follow afterwards, so the order is kept.
            socket->write(command);
            socket->flush();
            socket->waitForBytesWritten(100);
        }
        socket->disconnectFromHost();
        // Already unconnected means there is nothing left to wait for.
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(100);
    }
    {
        // The flag and the clearing share one lock with queue(), so no command can slip in between
        // them and remain in a queue that nobody reads.
        QMutexLocker lock(&m_queueMutex);
        m_ended.store(true);
        m_queue.clear();
    }
    delete socket;
    LOG_DEBUG() << "desktop_event thread exit.";
}
