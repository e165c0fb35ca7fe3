#pragma once
// desktop_eventhelper: the command channel of one open preview. The user's
// clicks, drags, keys, typed text and pen strokes on the preview go to the
// receiver as text commands on its command port (TCP 8121). Every send
// operation only formats a command and queues it, so the UI thread never
// waits for the network; the worker connects once (3 s at most) and writes
// the queue in order. Nothing is ever read back, nothing is retried and no
// failure is reported: a channel that could not connect drops every command
// (the window's loading time-out is what reconnects).
//
//   auto *channel = new desktop_eventhelper(receiverIp);
//   channel->startWork();
//   channel->sendStartTvMirror();
//   ...
//   channel->stopWork();   // returns once everything queued before it is written
//   delete channel;
//
// Send operations are called on the UI thread only. Positions are taken in
// the area's own pixels and scaled to the receiver's 1280 x 720 frame,
// unclamped (a drag that leaves the area gives values beyond the frame).

#include "app/desktop_thread.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPoint>
#include <QString>

#include <atomic>

class QMouseEvent;
class QPointF;
class QWidget;

class desktop_eventhelper : public desktop_thread {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 8121;
    static constexpr int kConnectTimeoutMs = 3000;
    // How long "TVMirrorStart" waits for the RTSP server the receiver connects back to.
    static constexpr int kRtspWaitMs = 15000;
    static constexpr int kFrameWidth = 1280;
    static constexpr int kFrameHeight = 720;
    // Touch moves closer together than this are dropped.
    static constexpr quint32 kTouchMoveSpacingMs = 15;

    explicit desktop_eventhelper(QString receiverIp);
    ~desktop_eventhelper() override;

    // The receiver's key codes: 3 home, 4 back from the toolbar, without the empty line.
    void sendMenuKeyEvent(int code);
    // 66 Return, 67 Backspace or Delete from the text field.
    void keySendEvent(int key);
    void sendTouchPress(QWidget *area, QMouseEvent *event);
    void sendTouchMove(QWidget *area, QMouseEvent *event);
    // A right button is sent as the receiver's long press.
    void sendTouchRelease(QWidget *area, QMouseEvent *event);
    void sendPaintPress(QWidget *area, QMouseEvent *event);
    void sendPaintMove(QWidget *area, QMouseEvent *event);
    void sendPaintRelease(QWidget *area, QMouseEvent *event);
    // colour: 32-bit ARGB read as a signed number; width in canvas pixels.
    void sendPenStyle(int colour, int width);
    void sendDrawState(bool on);
    // Text typed into the window's text field (line breaks and NULs are dropped).
    void sendInputContentEvent(QString text);
    void sendStartTvMirror();
    void sendStopTvMirror();

    // A position in the area's pixels on the receiver's frame.
    static QPoint toReceiverFrame(const QWidget *area, const QPointF &localPos);
    // What the channel holds still unsent (tests, logs).
    int pendingCount() const;

public slots:
    void clearDraw();

protected:
    void run() override;

private:
    void queue(const QByteArray &command);
    // The first queued command, or null when there is none.
    QByteArray takeCommand();

    const QString m_receiverIp;
    mutable QMutex m_queueMutex;
    QList<QByteArray> m_queue;
    // Once the worker has ended (connect failure or stop) nothing is queued any more.
    std::atomic<bool> m_ended{false};
};
