#pragma once
// What a window manager (run-with --wm: openbox) did with a window of the
// test: the frame it put around it, the frame's close box, whether the
// window is mapped. Asked over a connection of the caller's (Qt's own, or
// one the test opened), never cached: each call asks the server.

#include <QDeadlineTimer>
#include <QPoint>
#include <QRect>
#include <QVector>

#include <chrono>
#include <thread>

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

// The top-level window (a frame, under a window manager) that the server
// shows at a point of the screen; 0 where there is none.
inline Window topLevelAt(Display *dpy, int x, int y)
{
    Window child = 0;
    int cx = 0, cy = 0;
    const Window root = DefaultRootWindow(dpy);
    if (!XTranslateCoordinates(dpy, root, root, x, y, &cx, &cy, &child))
        return 0;
    return child;
}

// A 32-bit property's items, at most max; empty when the window has none of
// that type (AnyPropertyType: of any type).
inline QVector<long> property32(Display *dpy, Window window, const char *name, Atom type, long max)
{
    QVector<long> out;
    Atom got = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, max, False, type, &got, &format, &count,
                           &after, &data)
            == Success
        && data && format == 32) {
        const long *v = reinterpret_cast<const long *>(data);
        for (unsigned long i = 0; i < count; ++i)
            out << v[i];
    }
    if (data)
        XFree(data);
    return out;
}

// The frame's width on each side as the window manager tells it
// (_NET_FRAME_EXTENTS: left, right, top, bottom); all 0 when it tells none.
inline QVector<long> frameExtents(Display *dpy, Window window)
{
    const QVector<long> e = property32(dpy, window, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4);
    return e.size() == 4 ? e : QVector<long>(4, 0);
}

// An atom list such as _NET_WM_STATE or _NET_WM_ALLOWED_ACTIONS.
inline QVector<Atom> atomsOf(Display *dpy, Window window, const char *name)
{
    QVector<Atom> out;
    for (long a : property32(dpy, window, name, XA_ATOM, 64))
        out << Atom(a);
    return out;
}

inline bool hasAtom(Display *dpy, const QVector<Atom> &atoms, const char *name)
{
    return atoms.contains(XInternAtom(dpy, name, False));
}

// _MOTIF_WM_HINTS: flags, functions, decorations, input mode, status.
inline QVector<long> motifHints(Display *dpy, Window window)
{
    return property32(dpy, window, "_MOTIF_WM_HINTS", AnyPropertyType, 5);
}

// WM_STATE's state: 1 normal, 3 iconic; -1 when the window has none.
inline long wmState(Display *dpy, Window window)
{
    const QVector<long> v = property32(dpy, window, "WM_STATE", XInternAtom(dpy, "WM_STATE", False), 2);
    return v.isEmpty() ? -1 : v[0];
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

// Returns once the window manager has handled every request the server had
// before this call: it answers a frame-extents request in its turn. At once
// without a window manager; false when it does not answer within the bound.
// A caller that wants the toolkit's own requests handled syncs its
// connection first.
inline bool caughtUp(Display *dpy, int boundMs = 20000)
{
    if (!running(dpy))
        return true;
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = probe;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    ev.xclient.format = 32;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    bool answered = false;
    QDeadlineTimer bound(boundMs);
    while (!answered && !bound.hasExpired()) {
        XSync(dpy, False);
        answered = property32(dpy, probe, "_NET_FRAME_EXTENTS", XA_CARDINAL, 4).size() == 4;
        if (!answered)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return answered;
}

// Where the top-level window that holds client (its frame) lies among the
// root's children, bottom first; -1 when it is not there.
inline int stackIndex(Display *dpy, Window client)
{
    const Window top = frameOf(dpy, client);
    Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
    unsigned n = 0;
    int at = -1;
    if (top && XQueryTree(dpy, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i)
            if (children[i] == top)
                at = int(i);
    }
    if (children)
        XFree(children);
    return at;
}

// Where the window manager lists client in _NET_CLIENT_LIST_STACKING,
// bottom first; -1 when it does not list it.
inline int listedStackIndex(Display *dpy, Window client)
{
    const QVector<long> list = property32(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 1024);
    return list.indexOf(long(client));
}

// Asks the window manager to activate window as a task bar or pager does
// when the user picks it (it passes focus-stealing prevention).
inline void activateAsUser(Display *dpy, Window window)
{
    XEvent ev = {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2; // a pager
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
}

// Whether the window manager lists the hint or request among those it
// supports (_NET_SUPPORTED); false without one.
inline bool supports(Display *dpy, const char *name)
{
    const Atom wanted = XInternAtom(dpy, name, True);
    if (wanted == 0 || !running(dpy))
        return false;
    return property32(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTED", XA_ATOM, 1024).contains(long(wanted));
}

// The window that has the input focus (None, PointerRoot or a window).
inline Window inputFocus(Display *dpy)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus;
}

} // namespace wmframe
