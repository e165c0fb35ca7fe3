#pragma once
// What a window manager (run-with --wm: openbox) did with a window of the
// test: the frame it put around it, the frame's close box, whether the
// window is mapped. Asked over a connection of the caller's (Qt's own, or
// one the test opened), never cached: each call asks the server.

#include <QPoint>
#include <QRect>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include "tests/support/x11undef.h"

namespace wmframe {

// Whether a window manager runs: it names its check window on the root.
inline bool running(Display *dpy)
{
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    const bool ok = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format,
                                       &count, &after, &data)
                        == Success
                    && type == XA_WINDOW && count == 1;
    if (data)
        XFree(data);
    return ok;
}

// The top-level window that holds window: the frame under a reparenting
// window manager, the window itself without one.
inline Window frameOf(Display *dpy, Window window)
{
    Window w = window;
    for (;;) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        if (parent == root || parent == 0)
            return w;
        w = parent;
    }
}

// The frame's width on each side as the window manager tells it
// (_NET_FRAME_EXTENTS: left, right, top, bottom); all 0 when it tells none.
inline QVector<long> frameExtents(Display *dpy, Window window)
{
    QVector<long> e(4, 0);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after, &data)
            == Success
        && data && format == 32 && count == 4) {
        const long *v = reinterpret_cast<const long *>(data);
        for (int i = 0; i < 4; ++i)
            e[i] = v[i];
    }
    if (data)
        XFree(data);
    return e;
}

inline bool isMapped(Display *dpy, Window window)
{
    XWindowAttributes a;
    return XGetWindowAttributes(dpy, window, &a) && a.map_state != IsUnmapped;
}

// A window's rectangle on the screen.
inline QRect onScreen(Display *dpy, Window window)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window, &a))
        return QRect();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

namespace detail {
inline void mappedBelow(Display *dpy, Window w, QVector<Window> &out)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
        return;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable && a.c_class == InputOutput) {
            out << children[i];
            mappedBelow(dpy, children[i], out);
        }
    }
    if (children)
        XFree(children);
}
} // namespace detail

// The close box on the title bar of the frame around client: openbox gives
// each title button a square window of its own, and its default layout puts
// the close box last, at the right. Empty when the frame has no title bar.
inline QRect closeBox(Display *dpy, Window client)
{
    const Window frame = frameOf(dpy, client);
    const QVector<long> e = frameExtents(dpy, client);
    if (!frame || frame == client || e[2] <= 0)
        return QRect();
    const QRect f = onScreen(dpy, frame);
    const QRect c = onScreen(dpy, client);
    QVector<Window> all;
    detail::mappedBelow(dpy, frame, all);
    QRect best;
    for (Window w : all) {
        const QRect r = onScreen(dpy, w);
        // A square button inside the title bar, above the client.
        if (r.width() != r.height() || r.width() < 6 || r.bottom() >= c.top() || r.top() < f.top())
            continue;
        if (best.isNull() || r.right() > best.right())
            best = r;
    }
    return best;
}

} // namespace wmframe
