/*
 * Turns mouse events of attached widgets into moves and resizes. The helper's event filter finds
 * the widget's FramelessWidgetState and passes the event on; a press classifies the grab with
 * edgeHitAt, then either hands the drag to the window system or leaves later move events to shift
 * the widget or its rubber band until the release. The private object holds the switches, which
 * the states read at the time of use, so a change applies to all widgets attached to that helper.
 * Pointer positions are handled in global coordinates.
 */
#include "widgets/NcFramelessHelper.h"

#include <QEvent>
#include <QHash>
#include <QHoverEvent>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>
#include <QWindow>

namespace {
// Read at each hit test, so a new width takes effect at the next press or hover.
int g_edgeWidth = 8;
} // namespace

class FramelessWidgetState;

// Shared by the helper and its states. The widgets are borrowed, the states owned: whoever removes
// an entry deletes its state.
class NcFramelessHelperPrivate {
public:
    QHash<QWidget *, FramelessWidgetState *> attachedWidgets;
    bool dragMoves = true;
    bool dragResizes = true;
    bool bandForResize = false;
    bool bandForMove = false;
};

// The drag of one attached widget, from press to release. Deleting it touches only the band, so it
// may outlive the widget for a moment.
class FramelessWidgetState {
public:
    FramelessWidgetState(NcFramelessHelperPrivate *owner, QWidget *widget);
    ~FramelessWidgetState();

    void updateRubberBand();
    void handle(QEvent *event);

private:
    void press(QMouseEvent *e);
    void release(QMouseEvent *e);
    void moveTo(const QPoint &p);
    void resizeTo(const QPoint &p);
    void updateCursor(const QPoint &p);
    bool startSystemDrag();

    NcFramelessHelperPrivate *owner;
    QRubberBand *band = nullptr;
    bool dragging = false;
    QWidget *widget;
    QPoint grabOffset;
    EdgeHit grabHit;
    EdgeHit hoverHit;
    bool resizeCursorShown = false;
};

// A frame at (100, 100) of 200 x 150 with b = 8 has its left band at x 100 to 108 and its right at
// 292 to 300; the point (296, 104) sets right, top and topRight. On a frame narrower than two
// bands, opposite sides can both be true.
EdgeHit edgeHitAt(const QPoint &p, const QRect &frame, int b)
{
    const int l = frame.left();
    const int t = frame.top();
    const int w = frame.width();
    const int h = frame.height();
    EdgeHit hit;
    hit.left = l <= p.x() && p.x() <= l + b;
    hit.right = l + w - b <= p.x() && p.x() <= l + w;
    hit.top = t <= p.y() && p.y() <= t + b;
    hit.bottom = t + h - b <= p.y() && p.y() <= t + h;
    hit.topLeft = hit.top && hit.left;
    hit.bottomLeft = hit.bottom && hit.left;
    hit.topRight = hit.top && hit.right;
    hit.bottomRight = hit.bottom && hit.right;
    hit.anyEdge = hit.left || hit.right || hit.top || hit.bottom;
    return hit;
}

FramelessWidgetState::FramelessWidgetState(NcFramelessHelperPrivate *owner_, QWidget *widget_)
    : owner(owner_), widget(widget_)
{
    // Both deliver moves while no button is held, which the resize cursor needs.
    widget->setMouseTracking(true);
    widget->setAttribute(Qt::WA_Hover, true);
    updateRubberBand();
}

FramelessWidgetState::~FramelessWidgetState() { delete band; }

void FramelessWidgetState::updateRubberBand()
{
    if (!owner->bandForMove && !owner->bandForResize) {
        delete band;
        band = nullptr;
    } else if (!band) {
        // Without a parent the band is a window of its own, so its geometry is in screen
        // coordinates.
        band = new QRubberBand(QRubberBand::Line);
    }
}

// Hands the drag to the window manager, which moves and resizes top-level
// windows more smoothly than we can; false when it cannot (no support, a child
// widget, a rubber band wanted).
bool FramelessWidgetState::startSystemDrag()
{
    // windowHandle() is null until the native window has been created.
    if (!widget->isWindow() || !widget->windowHandle())
        return false;
    const bool resize = grabHit.anyEdge;
    if (resize) {
        if (!owner->dragResizes || owner->bandForResize)
            return false;
        // A corner grab has two side flags set, so top right becomes TopEdge | RightEdge.
        Qt::Edges edges;
        if (grabHit.left)
            edges |= Qt::LeftEdge;
        if (grabHit.right)
            edges |= Qt::RightEdge;
        if (grabHit.top)
            edges |= Qt::TopEdge;
        if (grabHit.bottom)
            edges |= Qt::BottomEdge;
        return widget->windowHandle()->startSystemResize(edges);
    }
    if (!owner->dragMoves || owner->bandForMove)
        return false;
    return widget->windowHandle()->startSystemMove();
}

void FramelessWidgetState::press(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging = true;
    const QRect frame = widget->frameGeometry();
    grabHit = edgeHitAt(e->globalPos(), frame, g_edgeWidth);
    // Pressing at (150, 120) on a frame at (100, 100) stores (50, 20); a move to (170, 150) then
    // puts the corner at (120, 130).
    grabOffset = e->globalPos() - frame.topLeft();
    // A band drag has to stay here: the window system would move the widget itself.
    if ((grabHit.anyEdge && owner->bandForResize) || (!grabHit.anyEdge && owner->bandForMove)) {
        if (band) {
            band->setGeometry(frame);
            band->show();
        }
        return;
    }
    if (startSystemDrag()) {
        // The window manager owns the pointer until the drag ends.
        dragging = false;
        grabHit = EdgeHit();
    }
}

void FramelessWidgetState::release(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    dragging = false;
    grabHit = EdgeHit();
    // Until here only the band has moved; the widget takes its final place in one step.
    if (band && band->isVisible()) {
        band->hide();
        widget->setGeometry(band->geometry());
    }
}

void FramelessWidgetState::moveTo(const QPoint &p)
{
    const QPoint topLeft = p - grabOffset;
    if (owner->bandForMove && band)
        band->move(topLeft);
    else
        widget->move(topLeft);
}

void FramelessWidgetState::resizeTo(const QPoint &p)
{
    const bool onBand = owner->bandForResize && band;
    // Read afresh at each move, so every step starts from the geometry the last one left.
    const QRect start = onBand ? band->frameGeometry() : widget->frameGeometry();
    int left = start.left(), top = start.top(), right = start.right(), bottom = start.bottom();
    // Corners come before sides: a corner hit has its side flags set too, and testing those first
    // would change one direction only.
    if (grabHit.topLeft) {
        left = p.x();
        top = p.y();
    } else if (grabHit.bottomLeft) {
        left = p.x();
        bottom = p.y();
    } else if (grabHit.topRight) {
        right = p.x();
        top = p.y();
    } else if (grabHit.bottomRight) {
        right = p.x();
        bottom = p.y();
    } else if (grabHit.left) {
        left = p.x();
    } else if (grabHit.right) {
        right = p.x();
    } else if (grabHit.top) {
        top = p.y();
    } else if (grabHit.bottom) {
        bottom = p.y();
    }
    if (left > right || top > bottom)
        return;
    // A side dragged too far goes back to where it was before this move, not to the exact minimum.
    // With left 100, right 299 and a minimum of 150, a pointer at x 180 would leave 299 - 180 + 1
    // = 120 pixels, so left stays 100.
    if (right - left + 1 < widget->minimumWidth()) {
        if (left != start.left())
            left = start.left();
        else
            right = start.right();
    }
    if (bottom - top + 1 < widget->minimumHeight()) {
        if (top != start.top())
            top = start.top();
        else
            bottom = start.bottom();
    }
    const QRect result(QPoint(left, top), QPoint(right, bottom));
    if (onBand)
        band->setGeometry(result);
    else
        widget->setGeometry(result);
}

void FramelessWidgetState::updateCursor(const QPoint &p)
{
    if (widget->isMaximized() || widget->isFullScreen()) {
        if (resizeCursorShown)
            widget->unsetCursor();
        return;
    }
    hoverHit = edgeHitAt(p, widget->frameGeometry(), g_edgeWidth);
    if (hoverHit.topLeft || hoverHit.bottomRight) {
        widget->setCursor(Qt::SizeFDiagCursor);
        resizeCursorShown = true;
    } else if (hoverHit.topRight || hoverHit.bottomLeft) {
        widget->setCursor(Qt::SizeBDiagCursor);
        resizeCursorShown = true;
    } else if (hoverHit.left || hoverHit.right) {
        widget->setCursor(Qt::SizeHorCursor);
        resizeCursorShown = true;
    } else if (hoverHit.top || hoverHit.bottom) {
        widget->setCursor(Qt::SizeVerCursor);
        resizeCursorShown = true;
    } else if (resizeCursorShown) {
        widget->unsetCursor();
        resizeCursorShown = false;
    }
}

void FramelessWidgetState::handle(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        press(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseButtonRelease:
        release(static_cast<QMouseEvent *>(event));
        break;
    case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent *>(event)->globalPos();
        if (dragging) {
            // With resizing off, a border grab moves the widget like a grab of its body.
            if (owner->dragResizes && grabHit.anyEdge)
                resizeTo(p);
            else if (owner->dragMoves)
                moveTo(p);
        } else if (owner->dragResizes) {
            updateCursor(p);
        }
        break;
    }
    case QEvent::Leave:
        if (!dragging)
            widget->unsetCursor();
        dragging = false;
        break;
    case QEvent::HoverMove:
        // Hover positions are relative to the widget, unlike globalPos(), and must be mapped for
        // the hit test.
        if (owner->dragResizes)
            updateCursor(widget->mapToGlobal(static_cast<QHoverEvent *>(event)->pos()));
        break;
    default:
        break;
    }
}

NcFramelessHelper::NcFramelessHelper(QObject *parent) : QObject(parent), d(new NcFramelessHelperPrivate) {}

NcFramelessHelper::~NcFramelessHelper()
{
    // Widgets still listed are alive, as the destroyed handler removes the others.
    for (auto it = d->attachedWidgets.begin(); it != d->attachedWidgets.end(); ++it) {
        QWidget *w = it.key();
        w->setMouseTracking(false);
        w->setAttribute(Qt::WA_Hover, false);
        delete it.value();
    }
    d->attachedWidgets.clear();
    delete d;
}

void NcFramelessHelper::watch(QWidget *widget)
{
    if (!widget || d->attachedWidgets.contains(widget))
        return;
    d->attachedWidgets.insert(widget, new FramelessWidgetState(d, widget));
    widget->installEventFilter(this);
    // A widget destroyed before the helper must not be touched by it again.
    NcFramelessHelperPrivate *priv = d;
    // With this as context the connection ends with the helper, so priv is not used after its
    // deletion.
    connect(widget, &QObject::destroyed, this, [priv](QObject *gone) {
        // Compared by address alone, because the object is being destroyed and must not be used as
        // a widget.
        for (auto it = priv->attachedWidgets.begin(); it != priv->attachedWidgets.end(); ++it) {
            if (static_cast<QObject *>(it.key()) == gone) {
                delete it.value();
                priv->attachedWidgets.erase(it);
                return;
            }
        }
    });
}

void NcFramelessHelper::unwatch(QWidget *widget)
{
    if (!d->attachedWidgets.contains(widget))
        return;
    FramelessWidgetState *state = d->attachedWidgets.take(widget);
    widget->removeEventFilter(this);
    // Otherwise a later watch of the same widget would leave two connections.
    disconnect(widget, &QObject::destroyed, this, nullptr);
    widget->setMouseTracking(false);
    widget->setAttribute(Qt::WA_Hover, false);
    delete state;
}

void NcFramelessHelper::setDragMoves(bool on) { d->dragMoves = on; }
void NcFramelessHelper::setDragResizes(bool on) { d->dragResizes = on; }

void NcFramelessHelper::setBandForMove(bool on)
{
    d->bandForMove = on;
    // Bands exist only while a switch asks for them, so each state must create or drop its own
    // now.
    for (FramelessWidgetState *s : qAsConst(d->attachedWidgets))
        s->updateRubberBand();
}

void NcFramelessHelper::setBandForResize(bool on)
{
    d->bandForResize = on;
    for (FramelessWidgetState *s : qAsConst(d->attachedWidgets))
        s->updateRubberBand();
}

bool NcFramelessHelper::dragMoves() const { return d->dragMoves; }
bool NcFramelessHelper::dragResizes() const { return d->dragResizes; }
bool NcFramelessHelper::bandForMove() const { return d->bandForMove; }
bool NcFramelessHelper::bandForResize() const { return d->bandForResize; }

void NcFramelessHelper::setEdgeWidth(int width)
{
    if (width >= 0)
        g_edgeWidth = width;
}

int NcFramelessHelper::edgeWidth() { return g_edgeWidth; }

bool NcFramelessHelper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Leave:
    case QEvent::HoverMove: {
        QWidget *widget = qobject_cast<QWidget *>(watched);
        FramelessWidgetState *state = widget ? d->attachedWidgets.value(widget, nullptr) : nullptr;
        if (state)
            state->handle(event);
        break;
    }
    default:
        break;
    }
    return false;
}
