/*
 * Lists the monitors of the X screen and measures windows on it. Monitors come from two passes,
 * RandR outputs that show a picture and then RandR monitors without outputs; x11::displayDevices
 * joins them, and the counts and the primary rectangle are read from that list. The free functions
 * open a connection for a single call, while DisplayQueries keeps one for its whole life, and both
 * hand it to the same helpers. Without an X display the answers are an empty list, an empty
 * rectangle, zero or false.
 */
#include "platform/display.h"

#include "platform/linux/display_x11.h"
#include "platform/virtualdisplaydriver.h"

// Xlib's macros clash with Qt's names: after the Qt headers.
#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

namespace {

// The list returned is never empty and holds exactly one primary, which x11::primaryScreenRect
// relies on. Mirrored outputs are listed one by one, with equal rectangles.
QList<DisplayDevice> realDisplays(Display *dpy)
{
    QList<DisplayDevice> out;
    const Window root = DefaultRootWindow(dpy);
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase)) {
        // The "Current" call returns what the server already knows; XRRGetScreenResources would
        // make it probe the hardware, which can be slow.
        if (XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, root)) {
            const RROutput primary = XRRGetOutputPrimary(dpy, root);
            for (int i = 0; i < res->noutput; ++i) {
                XRROutputInfo *info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
                if (!info)
                    continue;
                // A plugged-in output that is switched off has no CRTC and so no place on the
                // screen; it is left out.
                if (info->connection == RR_Connected && info->crtc) {
                    if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(dpy, res, info->crtc)) {
                        if (crtc->width > 0 && crtc->height > 0) {
                            DisplayDevice d;
                            d.deviceString = QString::fromUtf8(info->name, info->nameLen);
                            d.rect = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                            d.primary = res->outputs[i] == primary;
                            out.append(d);
                        }
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(info);
            }
            XRRFreeScreenResources(res);
        }
    }
    if (out.isEmpty()) {
        // No RandR outputs: the screen itself is the one monitor.
        const int screen = DefaultScreen(dpy);
        DisplayDevice d;
        d.deviceString = QStringLiteral("screen");
        d.rect = QRect(0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
        d.primary = true;
        out.append(d);
        return out;
    }
    // Without an output marked primary, the first one takes the part.
    bool anyPrimary = false;
    for (const DisplayDevice &d : out)
        anyPrimary = anyPrimary || d.primary;
    if (!anyPrimary)
        out.first().primary = true;
    return out;
}

// Monitors a client added without outputs: nothing shows them, windows can be put there.
QList<DisplayDevice> virtualDisplays(Display *dpy)
{
    QList<DisplayDevice> out;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // XRRGetMonitors needs RandR 1.5: a server with 1.4 ends here with an empty list, 1.5 and 2.0
    // go on.
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor)
        || (major == 1 && minor < 5) || major < 1)
        return out;
    int n = 0;
    // False asks for inactive monitors too, not just the active ones.
    XRRMonitorInfo *monitors = XRRGetMonitors(dpy, DefaultRootWindow(dpy), False, &n);
    if (!monitors)
        return out;
    for (int i = 0; i < n; ++i) {
        // Monitors with outputs are skipped because realDisplays has already reported those
        // outputs; taking them here would count them twice.
        if (monitors[i].noutput != 0 || monitors[i].width <= 0 || monitors[i].height <= 0)
            continue;
        char *name = XGetAtomName(dpy, monitors[i].name);
        DisplayDevice d;
        d.deviceString = VirtualDisplayDriver::deviceStringOfMonitor(name ? QString::fromUtf8(name) : QString());
        if (name)
            XFree(name);
        d.rect = QRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
        d.isVirtual = true;
        out.append(d);
    }
    XRRFreeMonitors(monitors);
    return out;
}

// The root stands for the desktop and gets the primary monitor's rectangle, not the whole screen
// spanning all monitors. An empty rectangle means the window could not be read.
QRect windowRectOn(Display *dpy, HWND window)
{
    const Window root = DefaultRootWindow(dpy);
    if (Window(window) == root)
        return x11::primaryScreenRect(dpy);
    // The window belongs to another client and can vanish between two calls. Xlib's default
    // handler ends the process on such an error, so the trap must be in place before the first
    // request.
    x11::ErrorTrap trap(dpy);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, Window(window), &attrs) || trap.failed())
        return QRect();
    int x = 0, y = 0;
    Window child = 0;
    // attrs.x and attrs.y are relative to the parent, often a window manager's frame. Translating
    // the window's own corner (0, 0) to the root gives its place on the screen.
    if (!XTranslateCoordinates(dpy, Window(window), attrs.root, 0, 0, &x, &y, &child) || trap.failed())
        return QRect();
    return QRect(x, y, attrs.width, attrs.height);
}

} // namespace

QList<DisplayDevice> x11::displayDevices(Display *dpy)
{
    // Real displays go first, so an index into the list does not shift for them when a virtual
    // monitor comes or goes.
    QList<DisplayDevice> all = realDisplays(dpy);
    all.append(virtualDisplays(dpy));
    return all;
}

QRect x11::primaryScreenRect(Display *dpy)
{
    for (const DisplayDevice &d : displayDevices(dpy)) {
        if (d.primary)
            return d.rect;
    }
    return QRect();
}

QList<DisplayDevice> displayDevices()
{
    x11::DisplayConnection dpy;
    if (!dpy)
        return {};
    return x11::displayDevices(dpy.get());
}

int monitorCount() { return displayDevices().size(); }

QRect primaryScreenRect()
{
    x11::DisplayConnection dpy;
    if (!dpy)
        return QRect();
    return x11::primaryScreenRect(dpy.get());
}

QRect windowRect(HWND window)
{
    if (window == 0)
        return QRect();
    x11::DisplayConnection dpy;
    if (!dpy)
        return QRect();
    return windowRectOn(dpy.get(), window);
}

// A failed open leaves m_dpy null; the queries test for that and do not try to connect again.
DisplayQueries::DisplayQueries() : m_dpy(x11::openDisplay()) {}

DisplayQueries::~DisplayQueries() { x11::closeDisplay(static_cast<Display *>(m_dpy)); }

int DisplayQueries::monitorCount()
{
    return m_dpy ? x11::displayDevices(static_cast<Display *>(m_dpy)).size() : 0;
}

QRect DisplayQueries::windowRect(HWND window)
{
    if (window == 0 || !m_dpy)
        return QRect();
    return windowRectOn(static_cast<Display *>(m_dpy), window);
}

bool isWindow(HWND window)
{
    if (window == 0)
        return false;
    x11::DisplayConnection dpy;
    if (!dpy)
        return false;
    // Asking for the attributes is the existence test: a stale id raises an X error, which the
    // trap turns into false.
    x11::ErrorTrap trap(dpy.get());
    XWindowAttributes attrs;
    return XGetWindowAttributes(dpy.get(), Window(window), &attrs) && !trap.failed();
}

HWND desktopWindow()
{
    x11::DisplayConnection dpy;
    if (!dpy)
        return 0;
    return HWND(DefaultRootWindow(dpy.get()));
}

} // namespace platform
