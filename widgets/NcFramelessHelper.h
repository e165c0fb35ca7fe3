#pragma once
// NcFramelessHelper: lets the user move and resize windows without a system
// frame. Attach it to one or more widgets; it watches their mouse events
// (without taking any away from them), moves a widget dragged by its body,
// resizes it when dragged by a border or a corner (8 pixels wide, shared by all
// helpers) and shows the matching resize cursor while the mouse hovers a border.
//
//   window->setWindowFlags(Qt::FramelessWindowHint);
//   auto *frameless = new NcFramelessHelper(window);
//   frameless->watch(window);
//   frameless->setBandForResize(true);   // optional: drag a rubber band, apply on release
//
// On X11, a drag of a top-level window without rubber band is handed to the
// window manager (a system move or resize) when it supports that; otherwise,
// and always under a bare X server, the helper moves and resizes the window
// itself. Resizing never makes a widget smaller than its minimum size. A watched
// widget that is destroyed is forgotten by itself.

#include <QObject>
#include <QPoint>

class QWidget;
class QRubberBand;
class NcFramelessHelperPrivate;

// Where a position lies on a widget's frame rectangle.
struct EdgeHit {
    bool anyEdge = false;
    bool left = false;
    bool right = false;
    bool top = false;
    bool bottom = false;
    bool topLeft = false;
    bool bottomLeft = false;
    bool topRight = false;
    bool bottomRight = false;
};

// Hit test against a frame rectangle with left l, top t, width w, height h: each
// band is edgeWidth + 1 pixels wide, bounds inclusive (reaching one pixel past
// the right and bottom sides).
EdgeHit edgeHitAt(const QPoint &globalPosition, const QRect &frame, int edgeWidth);

class NcFramelessHelper : public QObject {
public:
    explicit NcFramelessHelper(QObject *parent = nullptr);
    ~NcFramelessHelper() override;

    void watch(QWidget *widget);
    void unwatch(QWidget *widget);

    void setDragMoves(bool on);
    void setDragResizes(bool on);
    void setBandForMove(bool on);
    void setBandForResize(bool on);
    bool dragMoves() const;
    bool dragResizes() const;
    bool bandForMove() const;
    bool bandForResize() const;

    // The border band's width for every helper; a negative width is ignored.
    static void setEdgeWidth(int width);
    static int edgeWidth();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    NcFramelessHelperPrivate *d;
};
