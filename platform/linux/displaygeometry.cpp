/*
 * Answers size and placement questions about the primary and the virtual monitor, and whether the
 * X server can supply screen capture. The virtual monitor is found by its device string in the
 * list of platform::displayDevices.
 */
#include "platform/displaygeometry.h"

#include "platform/display.h"

#include <QGuiApplication>
#include <QScreen>

// Xlib's macros clash with Qt's names: after the Qt headers.
#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>

#include <atomic>

const char *const kVirtualMonitorDeviceString = "Vimbly Virtual Monitor Assistant V4";

// Portrait and landscape give the same answer: 1080 by 1920 returns 1920. That is also the
// fallback when Qt has no screen.
int getScreenLongerSide()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1920;
    const QRect r = screen->geometry();
    return qMax(r.width(), r.height());
}

// Without a match the targets are left untouched, so callers must preset them. Null pointers are
// skipped.
void getVirtualMonitorRect(int *width, int *height, int *x, int *y)
{
    const QString wanted = QString::fromLatin1(kVirtualMonitorDeviceString);
    for (const platform::DisplayDevice &d : platform::displayDevices()) {
        if (d.deviceString != wanted)
            continue;
        // The last match wins.
        if (width)
            *width = d.rect.width();
        if (height)
            *height = d.rect.height();
        if (x)
            *x = d.rect.x();
        if (y)
            *y = d.rect.y();
    }
}

bool isVirtualMonitorPrimaryOrAbsent()
{
    int w = 0, h = 0, x = 0, y = 0;
    getVirtualMonitorRect(&w, &h, &x, &y);
    // The zeros set above survive when no virtual monitor was found.
    if (w <= 0 || h <= 0)
        return true;
    // Compares top-left corners: a virtual monitor at (1920, 0) beside a primary at (0, 0) gives
    // false.
    return QPoint(x, y) == platform::primaryScreenRect().topLeft();
}

bool isDxgiAvailable()
{
    // Duplication here is XShm for the pixels and XDamage for "a new frame".
    static std::atomic<bool> available{false};
    // Only success is remembered; a failure is checked again on the next call.
    if (available.load())
        return true;
    Display *dpy = platform::x11::openDisplay();
    if (!dpy)
        return false;
    int eventBase = 0, errorBase = 0;
    const bool ok = XDamageQueryExtension(dpy, &eventBase, &errorBase) && XShmQueryExtension(dpy);
    platform::x11::closeDisplay(dpy);
    if (ok)
        available.store(true);
    return ok;
}
