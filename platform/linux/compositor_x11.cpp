#include "platform/compositor.h"
#include "platform/windowshape.h"

// Qt's headers before X11's, whose macros clash with Qt names.
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include "platform/linux/x11util.h"

#include <QByteArray>
#include <QHash>
#include <QVector>
#include <QX11Info>

#include <X11/extensions/shape.h>
#include <xcb/xcb.h>

namespace platform {

namespace {
// The UI thread's own connection, kept: windows ask at every show.
Display *uiDisplay()
{
    static x11::DisplayConnection connection;
    return connection.get();
}
} // namespace

bool compositingManagerRunning()
{
    Display *dpy = uiDisplay();
    if (!dpy)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
    const Atom selection = XInternAtom(dpy, name.constData(), False);
    return selection != None && XGetSelectionOwner(dpy, selection) != None;
}

namespace {

bool shapeOn(Display *dpy, Window window, const QRegion &region)
{
    QVector<XRectangle> rects;
    for (const QRect &r : region) {
        XRectangle x;
        x.x = short(r.x());
        x.y = short(r.y());
        x.width = ushort(r.width());
        x.height = ushort(r.height());
        rects.append(x);
    }
    x11::ErrorTrap trap(dpy);
    XShapeCombineRectangles(dpy, window, ShapeInput, 0, 0, rects.data(), rects.size(), ShapeSet, Unsorted);
    return !trap.failed();
}

// The input shapes last given, by window. A reparenting window manager gives
// its frame the window's input shape only when it sees the shape set while it
// manages the window (openbox); a shape set before, as at each show, would
// leave the frame taking every click over the window's clear parts. Each
// window is given its shape again once it is framed.
QHash<quintptr, QRegion> &givenShapes()
{
    static QHash<quintptr, QRegion> shapes;
    return shapes;
}

class ReparentWatch : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_REPARENT_NOTIFY)
            return false;
        const auto *reparent = reinterpret_cast<const xcb_reparent_notify_event_t *>(event);
        const auto it = givenShapes().constFind(quintptr(reparent->window));
        Display *dpy = uiDisplay();
        if (it != givenShapes().constEnd() && dpy && reparent->parent != DefaultRootWindow(dpy))
            shapeOn(dpy, Window(reparent->window), it.value());
        return false;
    }
};

void watchReparents()
{
    static ReparentWatch *watch = nullptr;
    if (watch || !QCoreApplication::instance())
        return;
    watch = new ReparentWatch;
    QCoreApplication::instance()->installNativeEventFilter(watch);
}

} // namespace

bool setInputShape(quintptr window, const QRegion &region)
{
    Display *dpy = uiDisplay();
    if (!dpy || !window)
        return false;
    int eventBase = 0, errorBase = 0;
    if (!XShapeQueryExtension(dpy, &eventBase, &errorBase))
        return false;
    // The window was made on the toolkit's connection: let the server see
    // all of that first.
    if (QX11Info::isPlatformX11()) {
        xcb_connection_t *conn = QX11Info::connection();
        free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        watchReparents();
    }
    if (!shapeOn(dpy, Window(window), region))
        return false;
    givenShapes().insert(window, region);
    return true;
}

} // namespace platform
