#include "platform/display.h"

#include <QMutex>
#include <QMutexLocker>

// Xlib's macros clash with Qt's names: after the Qt headers.
#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

namespace {

QMutex virtualMutex;
QList<DisplayDevice> &virtualDisplays()
{
    static QList<DisplayDevice> list;
    return list;
}

QList<DisplayDevice> realDisplays(Display *dpy)
{
    QList<DisplayDevice> out;
    const Window root = DefaultRootWindow(dpy);
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(dpy, &eventBase, &errorBase)) {
        if (XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, root)) {
            const RROutput primary = XRRGetOutputPrimary(dpy, root);
            for (int i = 0; i < res->noutput; ++i) {
                XRROutputInfo *info = XRRGetOutputInfo(dpy, res, res->outputs[i]);
                if (!info)
                    continue;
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

} // namespace

QList<DisplayDevice> displayDevices()
{
    QList<DisplayDevice> all;
    {
        x11::DisplayConnection dpy;
        if (dpy)
            all = realDisplays(dpy.get());
    }
    QMutexLocker lock(&virtualMutex);
    all.append(virtualDisplays());
    return all;
}

int monitorCount() { return displayDevices().size(); }

QRect primaryScreenRect()
{
    for (const DisplayDevice &d : displayDevices()) {
        if (d.primary)
            return d.rect;
    }
    return QRect();
}

QRect windowRect(HWND window)
{
    if (window == 0)
        return QRect();
    x11::DisplayConnection dpy;
    if (!dpy)
        return QRect();
    const Window root = DefaultRootWindow(dpy.get());
    if (Window(window) == root)
        return primaryScreenRect();
    x11::ErrorTrap trap(dpy.get());
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy.get(), Window(window), &attrs) || trap.failed())
        return QRect();
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy.get(), Window(window), attrs.root, 0, 0, &x, &y, &child) || trap.failed())
        return QRect();
    return QRect(x, y, attrs.width, attrs.height);
}

bool isWindow(HWND window)
{
    if (window == 0)
        return false;
    x11::DisplayConnection dpy;
    if (!dpy)
        return false;
    x11::ErrorTrap trap(dpy.get());
    XWindowAttributes attrs;
    return XGetWindowAttributes(dpy.get(), Window(window), &attrs) && !trap.failed();
}

void addVirtualDisplay(const DisplayDevice &device)
{
    QMutexLocker lock(&virtualMutex);
    virtualDisplays().append(device);
}

void removeVirtualDisplay(const QString &deviceString)
{
    QMutexLocker lock(&virtualMutex);
    QList<DisplayDevice> &list = virtualDisplays();
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).deviceString == deviceString)
            list.removeAt(i);
    }
}

HWND desktopWindow()
{
    x11::DisplayConnection dpy;
    if (!dpy)
        return 0;
    return HWND(DefaultRootWindow(dpy.get()));
}

} // namespace platform
