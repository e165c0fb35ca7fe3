/*
 * Holds the stroke smoothing, repaint bounds and canvas growth as functions that work on the
 * caller's objects. The caller keeps the path and lastPoint between steps, and paints the returned
 * segment instead of the whole stroke.
 */
#include "annotation/smoothstroke.h"

#include <QBrush>
#include <QPainter>

#include <cmath>

namespace annotation {

namespace {

// Halves round upward (floor(v + 0.5)), also below zero.
int roundHalfUp(double v) { return int(std::floor(v + 0.5)); }

QRect spanned(const QPoint &a, const QPoint &b) { return QRect(a, b).normalized(); }

} // namespace

QPen roundPen(const QColor &colour, int width)
{
    return QPen(QBrush(colour, Qt::SolidPattern), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

bool smoothStrokeStep(QPainterPath &stroke, QPoint &lastPoint, const QPoint &to,
                      std::unique_ptr<QPainterPath> &segment, QPoint *mid)
{
    const QPointF end = stroke.currentPosition();
    segment = std::make_unique<QPainterPath>(QPointF(roundHalfUp(end.x()), roundHalfUp(end.y())));
    const QPoint m(roundHalfUp((lastPoint.x() + to.x()) / 2.0), roundHalfUp((lastPoint.y() + to.y()) / 2.0));
    // From (10,10) to (14,14) the midpoint is 2 away on both axes and nothing is added; to (15,10)
    // it rounds to 13, 3 away, and a curve is drawn.
    if (std::abs(m.x() - lastPoint.x()) <= 2 && std::abs(m.y() - lastPoint.y()) <= 2)
        return false;
    // The previous input point is the control point, so successive curves meet at midpoints
    // without a corner.
    stroke.quadTo(lastPoint, m);
    segment->quadTo(lastPoint, m);
    lastPoint = to;
    *mid = m;
    return true;
}

QRect strokeStepRect(const QPoint &start, const QPoint &mid, const QPoint &to, int penWidth)
{
    const int r = qMax(penWidth + 1, 3);
    return spanned(start, to).united(spanned(start, mid)).adjusted(-r, -r, r, r);
}

bool growCanvas(QImage &image, const QSize &widget, QRgb empty)
{
    if (image.width() >= widget.width() && image.height() >= widget.height())
        return false;
    // The spare 128 pixels save a reallocation on each small enlargement, and qMax keeps a side
    // that is already larger from being cropped.
    QImage bigger(qMax(widget.width() + 128, image.width()), qMax(widget.height() + 128, image.height()),
                  QImage::Format_ARGB32);
    bigger.fill(empty);
    QPainter painter(&bigger);
    // Copied as it is: blending would darken the empty pixels it keeps.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QPoint(0, 0), image);
    painter.end();
    image = bigger;
    return true;
}

} // namespace annotation
