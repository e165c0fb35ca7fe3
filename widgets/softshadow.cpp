/*
 * Draws nested outlines in ever fainter black; the painter's pen is changed and left so.
 */
#include "widgets/softshadow.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

void paintSoftShadow(QPainter &painter, const QRect &panel, int band)
{
    QColor shade(0, 0, 0);
    for (int i = 0; i < band; ++i) {
        QPainterPath ring;
        ring.setFillRule(Qt::WindingFill);
        ring.addRect(panel.x() - i, panel.y() - i, panel.width() + 2 * i, panel.height() + 2 * i);
        // Alpha falls from 15 at the panel to 1 at i = 9 and 0 at i = 10; a band above 11 would
        // make it negative.
        shade.setAlpha(int(15 - 1.5 * i));
        painter.setPen(shade);
        painter.drawPath(ring);
    }
}
