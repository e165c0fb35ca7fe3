#pragma once
// What travels to the annotation canvas: one input event of a source (the
// local mouse is the source "localhost") and a source's pen. Registered as
// meta-types "DrawEvent" and "DrawPen" by the overlay.

#include <QColor>
#include <QMetaType>
#include <QPoint>

struct DrawEvent {
    // 0 pen press, 1 pen release, 2 pen move, 3 eraser press, 4 eraser release, 5 eraser move.
    int type = 0;
    QPoint pos;
};

struct DrawPen {
    QColor color;
    int width = 0;
};

Q_DECLARE_METATYPE(DrawEvent)
Q_DECLARE_METATYPE(DrawPen)
