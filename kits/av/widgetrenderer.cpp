/*
 * Hands the newest frame from a producing thread to the painting thread. receive() swaps frame and
 * image together under the mutex and queues a repaint; frames arriving before that repaint replace
 * each other, so only the latest is drawn. The size is cached on resize under the same mutex for
 * other threads to read.
 */
#include "kits/av/widgetrenderer.h"

#include <QMetaObject>
#include <QPainter>

namespace avkit {

WidgetRenderer::WidgetRenderer(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted each time: no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool WidgetRenderer::isSupported(AVPixelFormat format) const
{
    return format == AV_PIX_FMT_BGRA || format == AV_PIX_FMT_BGR0;
}

bool WidgetRenderer::receive(const VideoFrame &frame)
{
    if (!frame.isValid() || !isSupported(frame.pixelFormat()))
        return false;
    const QImage image = frame.toImage();
    if (image.isNull())
        return false;
    {
        QMutexLocker lock(&m_mutex);
        m_frame = frame;
        m_image = image;
    }
    QMetaObject::invokeMethod(this, QOverload<>::of(&QWidget::update), Qt::QueuedConnection);
    return true;
}

QImage WidgetRenderer::currentImage() const
{
    QMutexLocker lock(&m_mutex);
    // A deep copy, so the caller's picture shares no pixels with the frame.
    return m_image.copy();
}

QSize WidgetRenderer::targetSize() const
{
    QMutexLocker lock(&m_mutex);
    return m_size;
}

void WidgetRenderer::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    QMutexLocker lock(&m_mutex);
    m_size = size();
}

void WidgetRenderer::paintEvent(QPaintEvent *)
{
    QImage image;
    {
        QMutexLocker lock(&m_mutex);
        // Only the handle is copied under the lock; drawing happens outside it, so a slow paint
        // does not hold up receive().
        image = m_image;
    }
    QPainter p(this);
    if (image.isNull()) {
        p.fillRect(rect(), Qt::black);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(rect(), image);
}

} // namespace avkit
