#pragma once
// The area of the live preview window on which the receiver's screen is
// shown. It registers with the reverse-stream hub, reports a loading status
// (VideoLoadingStatus) and carries the switch of the receiver's camera.
//
//   0 no frame within the loading time-out after a start
//   1 loading (started)
//   2 first frame shown
//   3 stopped
//   4 stopped by the receiver
//
// Statuses reach VideoPreview's own signal on the UI thread. Frames arrive on
// the screen decode thread and are drawn by the widget renderer.

#include "kits/av/videoframe.h"
#include "kits/av/widgetrenderer.h"

#include <QObject>
#include <QString>
#include <QWidget>

#include <atomic>

class QTimer;
class VideoPreview;

class VideoPreviewImpl : public QObject {
    Q_OBJECT
public:
    explicit VideoPreviewImpl(VideoPreview *area);

    // Called by the hub: a frame for this area (decode thread), the receiver's end of the preview.
    void renderFrame(const avkit::VideoFrame &frame);
    void notifyServerStop();

    avkit::WidgetRenderer *output;
    QTimer *loadingTimer;
    std::atomic<bool> playing{true};
    std::atomic<bool> waitingForFirstFrame{false};
    std::atomic<bool> cameraEnabled{false};

signals:
    void VideoLoadingStatus(int status);
    void signalRenderFrame(avkit::VideoFrame frame);

public slots:
    void RenderFrame(avkit::VideoFrame frame);
    void VideoLoadingTimeout();
};

class VideoPreview : public QWidget {
    Q_OBJECT
public:
    explicit VideoPreview(QWidget *parent = nullptr);
    ~VideoPreview() override;

    void setPlaying(bool on);
    bool isPlaying() const;
    bool isCameraEnabled() const;
    // Tells the hub which receiver's camera and microphone are in use and
    // opens (or closes) the virtual camera; false when it could not be
    // opened, and then the camera stays off.
    bool setCameraEnable(const QString &receiverIp, bool on);

    VideoPreviewImpl *impl() const { return d; }

signals:
    void VideoLoadingStatus(int status);
    void VezeRequestAgain();

public slots:
    void SLOT_VideoLoadingStatus(int status);
    void SLOT_RequestVeze();

private:
    VideoPreviewImpl *d;
};
