#include "platform/windowstate.h"

#include "platform/linux/x11util.h"

#include <QFileInfo>
#include <QFile>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

namespace platform {

namespace {
// One property of 32-bit items; returns the count read (0 when absent).
int readLongProperty(Display *dpy, Window w, const char *name, Atom type, unsigned long *out, int max)
{
    const Atom prop = XInternAtom(dpy, name, True);
    if (prop == None)
        return 0;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, max, False, type, &actualType, &format, &count, &after,
                           &data) != Success || !data) {
        return 0;
    }
    int n = 0;
    if (format == 32) {
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        for (; n < int(count) && n < max; ++n)
            out[n] = items[n];
    }
    XFree(data);
    return n;
}
} // namespace

bool isWindowShown(HWND window)
{
    x11::DisplayConnection dpy;
    if (!dpy || window == 0)
        return false;
    x11::ErrorTrap trap(dpy.get());
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy.get(), Window(window), &attrs) || trap.failed())
        return false;
    if (attrs.map_state != IsViewable)
        return false;
    const Atom wmState = XInternAtom(dpy.get(), "WM_STATE", True);
    unsigned long state[2] = {0, 0};
    if (wmState != None && readLongProperty(dpy.get(), Window(window), "WM_STATE", wmState, state, 2) > 0
        && state[0] == 3 /* IconicState */) {
        return false;
    }
    const Atom hidden = XInternAtom(dpy.get(), "_NET_WM_STATE_HIDDEN", True);
    unsigned long states[32];
    const int n = readLongProperty(dpy.get(), Window(window), "_NET_WM_STATE", XA_ATOM, states, 32);
    for (int i = 0; i < n; ++i) {
        if (hidden != None && states[i] == hidden)
            return false;
    }
    return !trap.failed();
}

namespace {
bool managerRunning(Display *dpy)
{
    x11::ErrorTrap trap(dpy);
    unsigned long check = 0;
    if (readLongProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, &check, 1) != 1
        || check == 0 || trap.failed()) {
        return false;
    }
    // A window manager that is gone leaves a stale name behind.
    XWindowAttributes attrs;
    return XGetWindowAttributes(dpy, Window(check), &attrs) && !trap.failed();
}
} // namespace

bool windowManagerRunning()
{
    x11::DisplayConnection dpy;
    return dpy && managerRunning(dpy.get());
}

QString windowProcessName(HWND window)
{
    x11::DisplayConnection dpy;
    if (!dpy || window == 0)
        return QString();
    x11::ErrorTrap trap(dpy.get());
    unsigned long pid = 0;
    if (readLongProperty(dpy.get(), Window(window), "_NET_WM_PID", XA_CARDINAL, &pid, 1) != 1
        || trap.failed() || pid == 0) {
        return QString();
    }
    const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    if (!exe.isEmpty())
        return QFileInfo(exe).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.readAll()).trimmed();
    return QString();
}

HWND foregroundWindow()
{
    x11::DisplayConnection dpy;
    if (!dpy)
        return 0;
    x11::ErrorTrap trap(dpy.get());
    unsigned long active = 0;
    if (readLongProperty(dpy.get(), DefaultRootWindow(dpy.get()), "_NET_ACTIVE_WINDOW", XA_WINDOW,
                         &active, 1) == 1 && active != 0 && !trap.failed()) {
        return HWND(active);
    }
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy.get(), &focus, &revert);
    if (trap.failed() || focus == PointerRoot || focus == None)
        return 0;
    return HWND(focus);
}

namespace {
bool supportedByManager(Display *dpy, const char *name)
{
    const Atom wanted = XInternAtom(dpy, name, True);
    if (wanted == None)
        return false;
    unsigned long atoms[512];
    const int n = readLongProperty(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTED", XA_ATOM, atoms, 512);
    for (int i = 0; i < n; ++i)
        if (atoms[i] == wanted)
            return true;
    return false;
}

// Until the window manager has handled what was sent on this connection: it
// is handed the move of a window of ours behind it, and passes it on.
void waitForManager(Display *d, int boundMs)
{
    XSetWindowAttributes a = {};
    a.event_mask = StructureNotifyMask;
    const Window echo = XCreateWindow(d, DefaultRootWindow(d), -100, -100, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                      CWEventMask, &a);
    XMoveWindow(d, echo, -200, -200);
    XFlush(d);
    XEvent e;
    for (int waited = 0; waited < boundMs; waited += 2) {
        XSync(d, False);
        if (XCheckTypedWindowEvent(d, echo, ConfigureNotify, &e))
            break;
        usleep(2000);
    }
    XDestroyWindow(d, echo);
    XSync(d, False);
}
} // namespace

namespace {
// Where the focus follows the pointer (PointerRoot, or the root), the
// top-level window under the pointer unless it holds window; 0 otherwise.
Window otherWindowUnderPointer(Display *d, Window window)
{
    const Window root = DefaultRootWindow(d);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (focus != PointerRoot && focus != root)
        return 0;
    Window rootReturn = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) || !child)
        return 0;
    // The root's child that holds window (its frame, under a window manager).
    Window top = window;
    for (int depth = 0; top && depth < 64; ++depth) {
        Window r = 0, parent = 0, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, top, &r, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        top = parent;
    }
    return child == top ? 0 : child;
}
} // namespace

bool activateWindow(HWND window, bool takeKeys)
{
    x11::DisplayConnection dpy;
    if (!dpy || window == 0)
        return false;
    Display *d = dpy.get();
    x11::ErrorTrap trap(d);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(d, Window(window), &attrs) || trap.failed())
        return false;
    const Window root = DefaultRootWindow(d);
    auto sendToRoot = [&](const char *type, long a0, long a1, long a2) {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = Window(window);
        ev.xclient.message_type = XInternAtom(d, type, False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = a0;
        ev.xclient.data.l[1] = a1;
        ev.xclient.data.l[2] = a2;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    };
    const Atom hidden = XInternAtom(d, "_NET_WM_STATE_HIDDEN", True);
    const bool wm = managerRunning(d);
    if (takeKeys || !wm) {
        // Drop the hidden state (a window manager keeps the maximised one)
        // and map the window again; with the keys, a window manager is asked
        // to activate it as a pager asks, which it honours without
        // focus-stealing checks.
        if (hidden != None)
            sendToRoot("_NET_WM_STATE", 0 /* remove */, long(hidden), 0);
        if (attrs.map_state != IsViewable)
            XMapWindow(d, Window(window));
        if (takeKeys)
            sendToRoot("_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
        // Above another window under the pointer it would take that
        // window's keys: directly below it.
        const Window under = takeKeys ? 0 : otherWindowUnderPointer(d, Window(window));
        if (under) {
            XWindowChanges below = {};
            below.sibling = under;
            below.stack_mode = Below;
            XConfigureWindow(d, Window(window), CWSibling | CWStackMode, &below);
        } else {
            XRaiseWindow(d, Window(window));
        }
        return !trap.failed();
    }
    // Without the keys under a window manager, by the requests that say so.
    // A window manager maps a window whose user time is 0 without focusing
    // it (a map of a minimised one restores it); some restore one only when
    // its hidden state is dropped first, and others ignore that request. The
    // time is the window's own, so it is put back once the manager is done.
    // A manager without user times would give it the keys: it stays as it is.
    if (!isWindowShown(window) && supportedByManager(d, "_NET_WM_USER_TIME")) {
        Window timeWindow = Window(window);
        unsigned long named = 0;
        if (readLongProperty(d, Window(window), "_NET_WM_USER_TIME_WINDOW", XA_WINDOW, &named, 1) == 1 && named)
            timeWindow = Window(named);
        const Atom userTime = XInternAtom(d, "_NET_WM_USER_TIME", False);
        unsigned long before = 0;
        const bool had = readLongProperty(d, timeWindow, "_NET_WM_USER_TIME", XA_CARDINAL, &before, 1) == 1;
        const long zero = 0;
        XChangeProperty(d, timeWindow, userTime, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(&zero), 1);
        if (hidden != None)
            sendToRoot("_NET_WM_STATE", 0 /* remove */, long(hidden), 0);
        XMapWindow(d, Window(window));
        waitForManager(d, 1000);
        // Unless its program stamped a newer time meanwhile.
        unsigned long now = 1;
        if (readLongProperty(d, timeWindow, "_NET_WM_USER_TIME", XA_CARDINAL, &now, 1) == 1 && now == 0) {
            if (had) {
                const long value = long(before);
                XChangeProperty(d, timeWindow, userTime, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(&value), 1);
            } else {
                XDeleteProperty(d, timeWindow, userTime);
            }
        }
    }
    // A raise asked of the manager as a pager asks; a plain raise of another
    // program's window is refused by some and taken for an activation by others.
    // None above another window under the pointer, where the focus follows it.
    if (supportedByManager(d, "_NET_RESTACK_WINDOW") && !otherWindowUnderPointer(d, Window(window)))
        sendToRoot("_NET_RESTACK_WINDOW", 2, 0 /* no sibling */, Above);
    XSync(d, False);
    return !trap.failed();
}

} // namespace platform
