/*
 * Turns mouse events into strokes on an off-screen image, which paintEvent copies to the screen. A
 * press starts a path, moves extend it with curves, and the release closes it with a straight
 * piece and starts the wipe timer. Each step is also sent through the channel when one is set. The
 * image grows with the widget and never shrinks.
 */
#include "preview/ScribbleAreaV1.h"

#include "preview/desktop_eventhelper.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace {

// Halves go upwards for negative values too: 2.5 becomes 3 and -2.5 becomes -2.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

} // namespace

ScribbleAreaV1::ScribbleAreaV1(QWidget *parent) : QWidget(parent), m_clearTimer(new QTimer(this))
{
    // The content is anchored to the top left, so enlarging the widget repaints only the newly
    // exposed parts.
    setAttribute(Qt::WA_StaticContents);
    connect(m_clearTimer, &QTimer::timeout, this, &ScribbleAreaV1::clearImage);
}

ScribbleAreaV1::~ScribbleAreaV1() = default;

bool ScribbleAreaV1::isClearPending() const { return m_clearTimer->isActive(); }

void ScribbleAreaV1::clearImage()
{
    m_image.fill(kEmptyColour);
    m_modified = true;
    update();
}

void ScribbleAreaV1::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    m_lastPoint = event->pos();
    m_scribbling = true;
    m_path = QPainterPath(event->pos());
    if (m_channel) {
        m_channel->sendPenStyle(int(m_penColour.rgba()), m_penWidth);
        m_channel->sendPaintPress(this, event);
    }
    // A wipe still pending from the previous stroke would otherwise erase this one midway.
    m_clearTimer->stop();
}

void ScribbleAreaV1::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (!(event->buttons() & Qt::LeftButton) || !m_scribbling)
        return;
    drawLineTo(event->pos());
    if (m_channel)
        m_channel->sendPaintMove(this, event);
}

void ScribbleAreaV1::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton || !m_scribbling)
        return;
    // Must be cleared before drawLineTo, which then draws a straight line to the release point
    // instead of stopping at a midpoint.
    m_scribbling = false;
    drawLineTo(event->pos());
    if (m_channel)
        m_channel->sendPaintRelease(this, event);
    m_clearTimer->stop();
    m_clearTimer->start(kClearDelayMs);
}

void ScribbleAreaV1::drawLineTo(const QPoint &endPoint)
{
    QPainter painter(&m_image);
    painter.setPen(QPen(QBrush(m_penColour), m_penWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Taken before the path grows: this is where the previous piece ended, and the repaint area
    // starts from it.
    const QPoint end = m_path.currentPosition().toPoint();
    m_modified = true;
    if (m_scribbling) {
        if (endPoint != m_lastPoint) {
            const QPoint mid(roundHalfUp((m_lastPoint.x() + endPoint.x()) / 2.0),
                             roundHalfUp((m_lastPoint.y() + endPoint.y()) / 2.0));
            // The last pointer position is the control point and the midpoint is the end. A press
            // at (10,10) and moves to (20,10) and (20,20) give a piece ending at (15,10), then one
            // bending round (20,10) to (20,15).
            m_path.quadTo(m_lastPoint, mid);
        }
    } else {
        m_path.lineTo(endPoint);
    }
    painter.drawPath(m_path);
    const QPoint half(roundHalfUp((m_lastPoint.x() + endPoint.x()) * 0.5),
                      roundHalfUp((m_lastPoint.y() + endPoint.y()) * 0.5));
    // Room for half the pen plus a margin: width 3 gives 1 + 2 = 3 pixels on each side.
    const int grow = m_penWidth / 2 + 2;
    const QRect dirty = QRect(end, m_lastPoint).normalized().united(QRect(end, half).normalized());
    update(dirty.adjusted(-grow, -grow, grow, grow));
    m_lastPoint = endPoint;
}

void ScribbleAreaV1::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    const QRect r = event->rect();
    painter.drawImage(r, m_image, r);
}

void ScribbleAreaV1::resizeEvent(QResizeEvent *event)
{
    // The 128 spare pixels save reallocations: a widget 640 wide gets an image 768 wide, which
    // serves until the width passes 768.
    if (width() > m_image.width() || height() > m_image.height()) {
        const int w = qMax(width() + 128, m_image.width());
        const int h = qMax(height() + 128, m_image.height());
        resizeImage(&m_image, QSize(w, h));
        update();
    }
    QWidget::resizeEvent(event);
}

void ScribbleAreaV1::resizeImage(QImage *image, const QSize &newSize)
{
    if (image->size() == newSize)
        return;
    QImage grown(newSize, QImage::Format_ARGB32);
    grown.fill(kEmptyColour);
    QPainter painter(&grown);
    painter.drawImage(QPoint(0, 0), *image);
    painter.end();
    *image = grown;
}
