#pragma once
// Frameless windows that leave parts of themselves clear (a shadow band,
// round corners, a strip below a panel) count on a compositing manager to
// show the desktop there. Without one the X server shows those pixels black,
// so such a window is cut to its design instead: its shape, outside which the
// server neither draws it nor gives it clicks, and an opaque frame that the
// window paints in place of its shadow. Which of the two a window gets is
// decided each time it is shown.
//
//   // constructor:
//   windowsurface::follow(this, [](const QWidget *w) { return windowsurface::framedBody(w->rect(), 10); });
//   // paintEvent:
//   if (windowsurface::seesThrough(this)) paintSoftShadow(...);
//   else windowsurface::paintFrame(painter, body);
//
// Either way the window takes clicks only inside its shape.
//
// A window whose shape changes while it is shown (the main window when its
// history popup comes and goes) calls reshape.

#include <QColor>
#include <QRect>
#include <QRegion>

#include <functional>

class QImage;
class QPainter;
class QSize;
class QWidget;

namespace windowsurface {

using Shape = std::function<QRegion(const QWidget *window)>;

// Whether translucent windows show what lies beneath on this display now:
// always off X11 (nothing there turns clear pixels black), else whether a
// compositing manager runs.
bool translucencyShown();

// From now on, at each show of window (and at each resize while shown):
// without translucency the window's mask becomes shape(window), with it the
// mask is cleared; on X11 its input shape is shape(window) in both cases.
void follow(QWidget *window, Shape shape);

// What the window's last show decided; true for a window that follow() was
// never given or that has not been shown yet.
bool seesThrough(const QWidget *window);

// Applies the shape again now (nothing while the window sees through).
void reshape(QWidget *window);

// The body of a window whose design leaves a band of margin pixels clear on
// every side, with the one-pixel opaque frame around it.
QRegion framedBody(const QRect &windowRect, int margin);

// The pixels of picture, scaled to size, that are at least half opaque.
QRegion alphaShape(const QImage &picture, const QSize &size);

// A rectangle with round corners of the given radius.
QRegion roundedShape(const QRect &rect, int radius);

// The colour of the opaque frame.
QColor frameColor();

// Draws the opaque frame: the one-pixel ring just outside body.
void paintFrame(QPainter &painter, const QRect &body);

} // namespace windowsurface
