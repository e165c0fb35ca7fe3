/*
 * Computes the places and sizes of the annotation widgets from a screen size alone, keeping no
 * state. Widths and right-hand offsets go through widthScaled, and most bottom offsets through
 * fromBottom. The construction and after-resize variants round at different points, so their
 * results can differ by a pixel even on the same screen.
 */
#include "annotation/annotationgeometry.h"

#include "widgets/screenfactor.h"

namespace annotation {

namespace {
// A square screen counts as landscape.
float bottomBase(const QSize &s) { return s.width() >= s.height() ? 1080.0f : 1920.0f; }

// trunc(H - H x n / B): the integer product, then float division and subtraction.
int fromBottom(int n, const QSize &s)
{
    // Truncation comes after the subtraction: n = 60 on 1366 x 768 gives 768 - 42.67 = 725.33, so
    // 725; truncating the offset first would give 726.
    return int(float(s.height()) - float(s.height() * n) / bottomBase(s));
}
} // namespace

int widthScaled(int n, const QSize &screen) { return n * screen.width() / 1920; }

QSize primaryScreen() { return primaryScreenSize(); }

BallDock ballDockAtConstruction(const QSize &s)
{
    const int w = 60, h = 60;
    BallDock d;
    // Equal limits pin the ball to the right edge, leaving only vertical travel.
    d.minX = d.maxX = s.width() - widthScaled(w, s);
    d.minY = 0;
    d.maxY = fromBottom(h, s);
    d.home = QPoint(s.width() - widthScaled(w, s), fromBottom(h + 90, s));
    d.side = widthScaled(60, s);
    return d;
}

BallDock ballDockAfterResize(const QSize &s)
{
    BallDock d;
    d.side = widthScaled(60, s);
    d.minX = d.maxX = s.width() - d.side;
    d.minY = 0;
    d.maxY = s.height() - d.side;
    // The margin stays fractional until the final truncation. On 1366 x 768 it is 64 and the side
    // 42, so home.y is 662, against 661 at construction.
    const float margin = float(90 * s.height()) / bottomBase(s);
    d.home = QPoint(s.width() - d.side, int(float(s.height()) - (margin + float(d.side))));
    return d;
}

QRect boardBarAtConstruction(const QSize &s)
{
    return QRect(s.width() - widthScaled(440 + 32, s), fromBottom(70 + 91, s), widthScaled(440, s),
                 widthScaled(70, s));
}

QRect boardBarAfterResize(const QSize &s)
{
    const int w = widthScaled(440, s), h = widthScaled(70, s);
    // Width and margin are truncated separately here: a 1600-wide screen gives 1600 - 366 - 26 =
    // 1208, where the constructor's single 472 gives 1207.
    return QRect(s.width() - w - widthScaled(32, s), s.height() - h - widthScaled(91, s), w, h);
}

QRect eraserBarPlacement(const QSize &s)
{
    return QRect(s.width() - widthScaled(150 + 278, s), fromBottom(60 + 171, s), widthScaled(150, s),
                 widthScaled(60, s));
}

QRect penStyleBarPlacement(const QSize &s)
{
    return QRect(s.width() - widthScaled(256 + 216, s), fromBottom(250 + 176, s), widthScaled(256, s),
                 widthScaled(250, s));
}

OlderPenDialogSizes olderPenDialogSizes(int screenWidth)
{
    OlderPenDialogSizes s;
    // The strip keeps its width in single precision, the picker in integers.
    const float w = float(qMax(250.0, 0.1302 * screenWidth));
    // At 2560 wide w is about 333.31, giving a 333 x 66 strip with a 266 row; the picker height
    // starts from the already truncated 333 and becomes 77.
    s.width = int(w);
    s.height = int(w * 0.2);
    s.rowWidth = int(w * 0.8);
    s.pickerWidth = int(qMax(250.0, 0.1302 * screenWidth));
    s.pickerHeight = int(s.pickerWidth * 0.232);
    return s;
}

int openWindowSide(int screenWidth)
{
    return int(qMax(screenWidth / 4, 400) * 0.11);
}

float olderDrawScale(int screenWidth)
{
    return screenWidth > 1920 ? float(screenWidth / 1920.0) : 1.0f;
}

} // namespace annotation
