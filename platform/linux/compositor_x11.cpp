#include "platform/compositor.h"
#include "platform/windowshape.h"

#include "platform/linux/x11util.h"

#include <QByteArray>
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
    }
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
    XShapeCombineRectangles(dpy, Window(window), ShapeInput, 0, 0, rects.data(), rects.size(), ShapeSet, Unsorted);
    return !trap.failed();
}

} // namespace platform
