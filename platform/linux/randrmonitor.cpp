/*
 * Lists, makes and deletes RandR monitors, and reads or changes the size of the whole X screen.
 * Each public function makes its own display connection and keeps nothing for the next call. The
 * monitor functions first check for RandR 1.5; the output and screen size functions do with less,
 * and some answer from the plain X screen where the extension is missing. Changes are sent under
 * an ErrorTrap, since Xlib reports a refusal through its error handler and not by a return value.
 */
#include "platform/randrmonitor.h"

// Xlib's macros clash with Qt's names: after the Qt headers.
#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform {

namespace {

bool hasMonitors(Display *dpy, QString *why)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(dpy, &eventBase, &errorBase) || !XRRQueryVersion(dpy, &major, &minor)) {
        if (why)
            *why = QStringLiteral("the X server has no RandR extension");
        return false;
    }
    // 1.4 is turned away; 1.5 and 2.0 pass.
    if (major < 1 || (major == 1 && minor < 5)) {
        if (why)
            *why = QStringLiteral("the X server speaks RandR %1.%2; monitors need 1.5").arg(major).arg(minor);
        return false;
    }
    return true;
}

QString atomName(Display *dpy, Atom atom)
{
    char *name = XGetAtomName(dpy, atom);
    if (!name)
        return QString();
    const QString out = QString::fromUtf8(name);
    // The string belongs to Xlib's allocator, so it goes back through XFree once copied.
    XFree(name);
    return out;
}

} // namespace

bool randrMonitorsAvailable(QString *why)
{
    x11::DisplayConnection dpy;
    if (!dpy) {
        if (why)
            *why = QStringLiteral("there is no X display");
        return false;
    }
    return hasMonitors(dpy.get(), why);
}

bool randrMonitors(QList<RandrMonitor> *out)
{
    // Cleared before anything can fail, so a false return leaves an empty list and not an earlier
    // one.
    out->clear();
    x11::DisplayConnection dpy;
    if (!dpy || !hasMonitors(dpy.get(), nullptr))
        return false;
    x11::ErrorTrap trap(dpy.get());
    int n = 0;
    // False asks for the inactive monitors as well as the active ones.
    XRRMonitorInfo *monitors = XRRGetMonitors(dpy.get(), DefaultRootWindow(dpy.get()), False, &n);
    if (!monitors || trap.failed())
        return false;
    for (int i = 0; i < n; ++i) {
        RandrMonitor m;
        m.name = atomName(dpy.get(), monitors[i].name);
        m.rect = QRect(monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height);
        m.primary = monitors[i].primary;
        m.automatic = monitors[i].automatic;
        m.outputs = monitors[i].noutput;
        out->append(m);
    }
    XRRFreeMonitors(monitors);
    return true;
}

bool setRandrMonitor(const QString &name, const QRect &rect, QString *error)
{
    x11::DisplayConnection dpy;
    if (!dpy || !hasMonitors(dpy.get(), error)) {
        // hasMonitors() has written its own reason; without a display it never ran, so the reason
        // is set here.
        if (error && !dpy)
            *error = QStringLiteral("there is no X display");
        return false;
    }
    if (name.isEmpty() || rect.isEmpty()) {
        if (error)
            *error = QStringLiteral("a monitor needs a name and an area");
        return false;
    }
    const Window root = DefaultRootWindow(dpy.get());
    const int screen = DefaultScreen(dpy.get());
    // False creates the atom when the name is new to the server, unlike the lookup in
    // deleteRandrMonitor().
    const Atom atom = XInternAtom(dpy.get(), name.toUtf8().constData(), False);
    {
        // The server refuses a second monitor of a name: the old one goes
        // first (an error when there was none).
        x11::ErrorTrap trap(dpy.get());
        XRRDeleteMonitor(dpy.get(), root, atom);
        trap.failed();
    }
    x11::ErrorTrap setTrap(dpy.get());
    // Room for 0 outputs: the monitor is an area of the screen with no output tied to it, which
    // noutput says again below.
    XRRMonitorInfo *m = XRRAllocateMonitor(dpy.get(), 0);
    if (!m) {
        if (error)
            *error = QStringLiteral("out of memory");
        return false;
    }
    m->name = atom;
    m->primary = False;
    m->automatic = False;
    m->x = rect.x();
    m->y = rect.y();
    m->width = rect.width();
    m->height = rect.height();
    // Its physical size at the screen's resolution, so toolkits see a sane DPI.
    const int pxW = DisplayWidth(dpy.get(), screen), pxH = DisplayHeight(dpy.get(), screen);
    // Multiplied before the division, in 64 bits, so the fraction is not lost: a 1920 pixel wide
    // monitor on a screen of 3840 pixels and 1000 mm gets 500 mm. A screen that reports no pixels
    // gives 0 instead of a division by zero.
    m->mwidth = pxW > 0 ? int(qint64(rect.width()) * DisplayWidthMM(dpy.get(), screen) / pxW) : 0;
    m->mheight = pxH > 0 ? int(qint64(rect.height()) * DisplayHeightMM(dpy.get(), screen) / pxH) : 0;
    m->noutput = 0;
    XRRSetMonitor(dpy.get(), root, m);
    XRRFreeMonitors(m);
    // XRRSetMonitor returns nothing, so the trap is what tells a refusal from success.
    if (setTrap.failed()) {
        if (error)
            *error = QStringLiteral("the X server refused the monitor %1 at %2,%3 %4x%5")
                         .arg(name)
                         .arg(rect.x())
                         .arg(rect.y())
                         .arg(rect.width())
                         .arg(rect.height());
        return false;
    }
    return true;
}

bool deleteRandrMonitor(const QString &name)
{
    x11::DisplayConnection dpy;
    if (!dpy || !hasMonitors(dpy.get(), nullptr))
        return false;
    x11::ErrorTrap trap(dpy.get());
    // True looks the atom up without creating it: a name the server has never seen gives None, and
    // no monitor can bear it.
    const Atom atom = XInternAtom(dpy.get(), name.toUtf8().constData(), True);
    if (atom == None)
        return false;
    XRRDeleteMonitor(dpy.get(), DefaultRootWindow(dpy.get()), atom);
    return !trap.failed();
}

// The smallest rectangle around all lit outputs: 1920x1080 at 0,0 and 1280x1024 at 1920,0 give
// 3200x1080. Without RandR it is the whole screen; without a display, or with nothing lit, it is a
// null rectangle.
QRect randrOutputsRect()
{
    x11::DisplayConnection dpy;
    if (!dpy)
        return QRect();
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(dpy.get(), &eventBase, &errorBase))
        return QRect(0, 0, DisplayWidth(dpy.get(), DefaultScreen(dpy.get())),
                     DisplayHeight(dpy.get(), DefaultScreen(dpy.get())));
    QRect all;
    // The Current variant returns what the server already knows and does not probe the outputs
    // again, which can be slow.
    if (XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy.get(), DefaultRootWindow(dpy.get()))) {
        for (int i = 0; i < res->noutput; ++i) {
            XRROutputInfo *info = XRRGetOutputInfo(dpy.get(), res, res->outputs[i]);
            if (!info)
                continue;
            // A connected output without a CRTC is switched off and covers no part of the screen.
            if (info->connection == RR_Connected && info->crtc) {
                if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(dpy.get(), res, info->crtc)) {
                    if (crtc->width > 0 && crtc->height > 0)
                        all = all.united(QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height)));
                    XRRFreeCrtcInfo(crtc);
                }
            }
            XRRFreeOutputInfo(info);
        }
        XRRFreeScreenResources(res);
    }
    return all;
}

// Either pointer may be null when the caller does not want that size. False means there was no
// display, and then neither is written.
bool randrScreenSize(QSize *current, QSize *maximum)
{
    x11::DisplayConnection dpy;
    if (!dpy)
        return false;
    const int screen = DefaultScreen(dpy.get());
    if (current)
        *current = QSize(DisplayWidth(dpy.get(), screen), DisplayHeight(dpy.get(), screen));
    if (maximum) {
        int minW = 0, minH = 0, maxW = 0, maxH = 0;
        int eventBase = 0, errorBase = 0;
        if (!XRRQueryExtension(dpy.get(), &eventBase, &errorBase)
            || !XRRGetScreenSizeRange(dpy.get(), DefaultRootWindow(dpy.get()), &minW, &minH, &maxW, &maxH)) {
            // Without RandR the screen cannot change: its size is the limit.
            *maximum = QSize(DisplayWidth(dpy.get(), screen), DisplayHeight(dpy.get(), screen));
        } else {
            *maximum = QSize(maxW, maxH);
        }
    }
    return true;
}

bool setRandrScreenSize(const QSize &size, QString *error)
{
    x11::DisplayConnection dpy;
    if (!dpy) {
        if (error)
            *error = QStringLiteral("there is no X display");
        return false;
    }
    const int screen = DefaultScreen(dpy.get());
    const int pxW = DisplayWidth(dpy.get(), screen), pxH = DisplayHeight(dpy.get(), screen);
    // Comes before the extension check, so asking for the present size succeeds even on a server
    // without RandR.
    if (size == QSize(pxW, pxH))
        return true;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(dpy.get(), &eventBase, &errorBase)) {
        if (error)
            *error = QStringLiteral("the X server has no RandR extension");
        return false;
    }
    const int mmW = pxW > 0 ? int(qint64(size.width()) * DisplayWidthMM(dpy.get(), screen) / pxW) : 0;
    const int mmH = pxH > 0 ? int(qint64(size.height()) * DisplayHeightMM(dpy.get(), screen) / pxH) : 0;
    x11::ErrorTrap trap(dpy.get());
    // The server refuses a physical size of 0, which a small screen could round down to, so at
    // least 1 mm is sent. It also refuses a size outside its range or one that would leave a lit
    // CRTC outside the screen.
    XRRSetScreenSize(dpy.get(), DefaultRootWindow(dpy.get()), size.width(), size.height(), qMax(mmW, 1),
                     qMax(mmH, 1));
    if (trap.failed()) {
        if (error)
            *error = QStringLiteral("the X server refused the screen size %1x%2").arg(size.width()).arg(size.height());
        return false;
    }
    return true;
}

} // namespace platform
