/*
 * Turns left-button drags into smoothed strokes painted straight onto a lasting image, from which
 * paintEvent copies the dirty part to the window. A press starts currentPath, moves extend it
 * through strokeTo, and the release makes strokeTo draw the closing straight piece and file the
 * path with its pen. The image takes its size from resizeEvent, so it is still null when the
 * constructor clears it.
 */
#include "annotation/ScribbleArea.h"

#include "annotation/smoothstroke.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace {

constexpr QRgb emptyPixel = 0x01000000u;

// Halves round upward (floor(v + 0.5)), also below zero.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

QPoint rounded(const QPointF &p) { return QPoint(roundHalfUp(p.x()), roundHalfUp(p.y())); }

QRect spanned(const QPoint &a, const QPoint &b) { return QRect(a, b).normalized(); }

} // namespace

ScribbleArea::ScribbleArea(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StaticContents);
    clearImage();
}

ScribbleArea::~ScribbleArea() = default;

void ScribbleArea::clearImage()
{
    // On a null canvas the conversion and the fill do nothing; growCanvas later supplies the empty
    // pixels.
    canvas = canvas.convertToFormat(QImage::Format_ARGB32);
    canvas.fill(emptyPixel);
    strokePaths.clear();
    strokePens.clear();
    update();
}

void ScribbleArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    lastPoint = event->pos();
    scribbling = true;
    currentPath = std::make_unique<QPainterPath>(QPointF(event->pos()));
}

void ScribbleArea::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && scribbling)
        strokeTo(event->pos());
}

void ScribbleArea::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && scribbling) {
        // Cleared before the call because strokeTo reads the flag to choose between a curve step
        // and the closing line.
        scribbling = false;
        strokeTo(event->pos());
    }
}

void ScribbleArea::strokeTo(const QPoint &end)
{
    if (!currentPath)
        return;
    const QPoint p0 = rounded(currentPath->currentPosition());
    const QPen pen = annotation::roundPen(myPenColor, myPenWidth);

    if (scribbling) {
        QPoint mid;
        // A refused step leaves lastPoint where it was, so small moves add up until one is long
        // enough to draw.
        if (!annotation::smoothStrokeStep(*currentPath, lastPoint, end, segmentPath, &mid))
            return;
        QPainter painter(&canvas);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawPath(*segmentPath);
        update(annotation::strokeStepRect(p0, mid, end, myPenWidth));
        return;
    }

    // Half the pen plus one pixel for the smoothed edge: width 3 gives 2 on each side.
    const int grow = myPenWidth / 2 + 1;
    {
        QPainter painter(&canvas);
        painter.setPen(pen);
        painter.setRenderHint(QPainter::Antialiasing, true);
        currentPath->lineTo(end);
        painter.drawLine(p0, end);
        update(spanned(p0, end).adjusted(-grow, -grow, grow, grow));
    }
    update(currentPath->boundingRect().toRect().adjusted(-grow, -grow, grow, grow));
    // The move leaves currentPath null, so strokeTo returns early until the next press. Path and
    // pen are appended together to keep their indexes matched.
    strokePaths.push_back(std::move(currentPath));
    strokePens.append(qMakePair(myPenColor, myPenWidth));
}

void ScribbleArea::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRect dirty = event->rect();
    painter.drawImage(dirty, canvas, dirty);
}

void ScribbleArea::resizeEvent(QResizeEvent *event)
{
    if (annotation::growCanvas(canvas, size(), emptyPixel))
        update();
    QWidget::resizeEvent(event);
}
