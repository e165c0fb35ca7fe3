#include "preview/desktop_eventhelper.h"

#include "kits/logger.h"
#include "platform/clock.h"

#include <QMouseEvent>
#include <QTcpSocket>
#include <QWidget>

#include <cmath>

namespace {

// The time of the last touch move queued, for the whole process (UI thread only).
bool g_haveLastTouchMove = false;
quint32 g_lastTouchMove = 0;

QByteArray number(int n) { return QByteArray::number(n); }

} // namespace

desktop_eventhelper::desktop_eventhelper(QString receiverIp) : m_receiverIp(std::move(receiverIp))
{
    LOG_DEBUG() << "desktop_eventhelper::desktop_eventhelper";
}

desktop_eventhelper::~desktop_eventhelper() = default;

QPoint desktop_eventhelper::toReceiverFrame(const QWidget *area, const QPointF &localPos)
{
    const int w = area ? area->width() : 0;
    const int h = area ? area->height() : 0;
    if (w <= 0 || h <= 0)
        return QPoint();
    // Whole pixels, halves upward; then integer scaling, truncated toward zero.
    const qint64 px = qint64(std::floor(localPos.x() + 0.5));
    const qint64 py = qint64(std::floor(localPos.y() + 0.5));
    return QPoint(int(px * kFrameWidth / w), int(py * kFrameHeight / h));
}

QByteArray desktop_eventhelper::touchCommand(int action, const QPoint &p)
{
    return "MIRRORTOUCHEVENT\r\n" + number(action) + "\r\n{" + number(p.x()) + ',' + number(p.y()) + "}\r\n";
}

QByteArray desktop_eventhelper::paintCommand(int action, const QPoint &p)
{
    return "PAINT_MSG\r\n" + number(action) + ' ' + number(p.x()) + ' ' + number(p.y()) + "\r\n\r\n";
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
    const QByteArray c = QStringLiteral("KEYEVENT\r\n%1\r\n\r\n").arg(key).toUtf8();
    queue(c);
    LOG_DEBUG() << "desktop_eventhelper::keySendEvent" << ":" << c;
}

void desktop_eventhelper::sendMenuKeyEvent(int code)
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = "KEYEVENT\r\n" + number(code) + "\r\n";
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendTouchPress(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = touchCommand(0, toReceiverFrame(area, event->localPos()));
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendTouchMove(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    const quint32 now = platform::tickCount();
    if (!g_haveLastTouchMove) {
        g_haveLastTouchMove = true;
        g_lastTouchMove = now;
    }
    if (quint32(now - g_lastTouchMove) <= kTouchMoveSpacingMs)
        return;
    g_lastTouchMove = now;
    queue(touchCommand(2, toReceiverFrame(area, event->localPos())));
}

void desktop_eventhelper::sendTouchRelease(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    const QPoint p = toReceiverFrame(area, event->localPos());
    QByteArray c;
    if (event->button() == Qt::RightButton)
        c = "SWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{" + number(p.x()) + ',' + number(p.y()) + "}\r\n";
    else
        c = touchCommand(1, p);
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendPaintPress(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    queue(paintCommand(0, toReceiverFrame(area, event->localPos())));
}

void desktop_eventhelper::sendPaintMove(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    queue(paintCommand(2, toReceiverFrame(area, event->localPos())));
}

void desktop_eventhelper::sendPaintRelease(QWidget *area, QMouseEvent *event)
{
    QMutexLocker lock(&m_queueMutex);
    queue(paintCommand(1, toReceiverFrame(area, event->localPos())));
}

void desktop_eventhelper::sendPenStyle(int colour, int width)
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = "PEN_STYLE\r\n" + number(colour) + "\r\n" + number(width) + "\r\n\r\n";
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendDrawState(bool on)
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = QByteArray("DRAW\r\n") + (on ? "1" : "0") + "\r\n\r\n";
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::clearDraw()
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = "CLEAR\r\ntrue\r\n\r\n";
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendInputContentEvent(QString text)
{
    // A line break or NUL would end the command early and let typed text
    // pass for commands of its own.
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(0));
    QMutexLocker lock(&m_queueMutex);
    queue("CONTENT\r\n1\r\n" + number(text.length()) + ' ' + text.toUtf8() + "\r\n\r\n");
    LOG_DEBUG() << "desktop_eventhelper::sendInputContentEvent";
}

void desktop_eventhelper::sendStartTvMirror()
{
    QMutexLocker lock(&m_queueMutex);
    const QByteArray c = "TVMirrorStart\r\n0\r\n";
    queue(c);
    LOG_DEBUG() << c;
}

void desktop_eventhelper::sendStopTvMirror()
{
    LOG_DEBUG() << "desktop_eventhelper::sendStopTvMirror";
    QMutexLocker lock(&m_queueMutex);
    queue("TVMirrorStop\r\n0\r\n");
}

int desktop_eventhelper::pendingCount() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_queue.size();
}

QByteArray desktop_eventhelper::takeCommand()
{
    QMutexLocker lock(&m_queueMutex);
    return m_queue.isEmpty() ? QByteArray() : m_queue.takeFirst();
}

void desktop_eventhelper::run()
{
    auto *socket = new QTcpSocket;
    socket->connectToHost(m_receiverIp, kPort, QIODevice::ReadWrite);
    if (!socket->waitForConnected(kConnectTimeoutMs)) {
        LOG_DEBUG() << "eventHelper Connect 8121 failed!";
    } else {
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
                continue;
            }
            socket->write(command);
            socket->flush();
            socket->waitForBytesWritten(100);
        }
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(100);
    }
    {
        QMutexLocker lock(&m_queueMutex);
        m_ended.store(true);
        m_queue.clear();
    }
    delete socket;
    LOG_DEBUG() << "desktop_event thread exit.";
}
