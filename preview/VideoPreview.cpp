/*
 * Connects one preview area to the hub, from which frames and stop notices arrive, and to a
 * renderer that draws them. Starting playback arms a single-shot timer and a first-frame flag;
 * whichever comes first, a frame or the time-out, decides the next status. The flag is atomic
 * because the decode thread clears it while the UI thread sets and reads it. The camera switch
 * runs beside this and does not touch the playback state.
 */
#include "preview/VideoPreview.h"

#include "kits/logger.h"
#include "preview/CameraManager.h"
#include "preview/VideoPreviewServer.h"
#include "preview/previewtimings.h"

#include <QTimer>
#include <QVBoxLayout>

VideoPreviewImpl::VideoPreviewImpl(VideoPreview *area)
    : output(new avkit::WidgetRenderer(area)), loadingTimer(new QTimer(this))
{
    avkit::VideoFrame::registerMetaType();
    loadingTimer->setSingleShot(true);
    connect(loadingTimer, &QTimer::timeout, this, &VideoPreviewImpl::VideoLoadingTimeout);
    // A direct connection keeps RenderFrame on the thread that delivers the frame, rather than
    // queueing every picture to the UI thread.
    connect(this, &VideoPreviewImpl::signalRenderFrame, this, &VideoPreviewImpl::RenderFrame, Qt::DirectConnection);
}

void VideoPreviewImpl::renderFrame(const avkit::VideoFrame &frame) { emit signalRenderFrame(frame); }

void VideoPreviewImpl::notifyServerStop() { emit VideoLoadingStatus(4); }

void VideoPreviewImpl::RenderFrame(avkit::VideoFrame frame)
{
    // The exchange tests and clears in one step, so each start reports status 2 at most once.
    if (waitingForFirstFrame.exchange(false)) {
        emit VideoLoadingStatus(2);
        // The timer belongs to the UI thread: it can be stopped only there.
        QMetaObject::invokeMethod(loadingTimer, "stop", Qt::QueuedConnection);
    }
    // Formats the renderer takes go straight through; others are converted to BGRA at its target
    // size, and a frame that fails to convert is dropped.
    if (output->isSupported(frame.pixelFormat())) {
        output->receive(frame);
        return;
    }
    const QSize size = output->targetSize();
    const avkit::VideoFrame rgb = frame.to(AV_PIX_FMT_BGRA, size.width(), size.height());
    if (rgb.isValid())
        output->receive(rgb);
}

void VideoPreviewImpl::VideoLoadingTimeout()
{
    // A first frame may have come while the time-out was already queued.
    if (!waitingForFirstFrame)
        return;
    LOG_ERROR() << "Video Loading Timeout.";
    emit VideoLoadingStatus(0);
}

VideoPreview::VideoPreview(QWidget *parent) : QWidget(parent), d(new VideoPreviewImpl(this))
{
    VideoPreviewServer *hub = VideoPreviewServer::instance();
    hub->addOutput(d);
    connect(hub, &VideoPreviewServer::signal_request_veze, this, &VideoPreview::SLOT_RequestVeze);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->output);
    connect(d, &VideoPreviewImpl::VideoLoadingStatus, this, &VideoPreview::SLOT_VideoLoadingStatus);
}

// The program keeps its areas for the life of the process; one that goes
// earlier (in tests) leaves the hub first, so no frame reaches it after.
VideoPreview::~VideoPreview()
{
    d->playing = false;
    VideoPreviewServer::instance()->removeOutput(d);
    delete d;
}

void VideoPreview::setPlaying(bool on)
{
    d->playing = on;
    // Set before the timer starts. Switching off clears it, so a time-out already queued then
    // reports nothing.
    d->waitingForFirstFrame = on;
    // Also restarts the full waiting time when playback is switched on twice in a row.
    d->loadingTimer->stop();
    if (on) {
        emit d->VideoLoadingStatus(1);
        d->loadingTimer->start(preview::timings().loadingTimeoutMs);
    } else {
        emit d->VideoLoadingStatus(3);
    }
}

bool VideoPreview::isPlaying() const { return d->playing; }

bool VideoPreview::isCameraEnabled() const { return d->cameraEnabled; }

bool VideoPreview::setCameraEnable(const QString &receiverIp, bool on)
{
    VideoPreviewServer *hub = VideoPreviewServer::instance();
    if (on)
        hub->setCameraIp(receiverIp);
    // When switching on, the hub already has the receiver's address by now; when switching off, it
    // is told before the camera stops.
    hub->setCameraReady(on);
    d->cameraEnabled = on;
    if (!on) {
        CameraManager::instance()->stop();
        return true;
    }
    // A negative result means failure; the two settings made above are then taken back.
    if (CameraManager::instance()->start() >= 0)
        return true;
    // A camera that did not open is not left on.
    hub->setCameraReady(false);
    d->cameraEnabled = false;
    return false;
}

void VideoPreview::SLOT_VideoLoadingStatus(int status) { emit VideoLoadingStatus(status); }

void VideoPreview::SLOT_RequestVeze() { emit VezeRequestAgain(); }
