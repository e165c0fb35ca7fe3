#pragma once
// The free-hand stroke both drawing canvases share: input points smoothed
// into quadratic curves through their midpoints, painted a piece at a time
// with a round pen, and the canvas picture that grows with its widget.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

namespace annotation {

QPen roundPen(const QColor &colour, int width);

// One pen move to `to`: a curve through the last input point to the midpoint
// between it and `to`. *segment is replaced by a path that starts at the
// stroke's end. A midpoint within 2 px of the last point in both directions
// adds nothing (false); otherwise the curve goes on the stroke and on
// *segment, lastPoint becomes `to` and *mid the curve's end.
bool smoothStrokeStep(QPainterPath &stroke, QPoint &lastPoint, const QPoint &to,
                      std::unique_ptr<QPainterPath> &segment, QPoint *mid);

// What to repaint after a step from start through mid towards `to`.
QRect strokeStepRect(const QPoint &start, const QPoint &mid, const QPoint &to, int penWidth);

// Grows the picture to cover `widget` with 128 px to spare, new pixels
// `empty` and old ones copied as they are; never shrinks it. False when it
// already covers the widget.
bool growCanvas(QImage &image, const QSize &widget, QRgb empty);

} // namespace annotation
