/*
 * Changes the X screen and its first output through RandR, and reads back what the server then
 * has. Each function that asks the server opens a connection of its own and closes it before
 * returning, so no X state is kept between calls. Setting a layout goes in steps: grow the screen,
 * switch the output's mode, trim the screen, then compare the size seen by a new connection with
 * the one asked for.
 */
#include "tests/support/x11room.h"

#include <QByteArray>
#include <QtGlobal>

// Opened and closed under the program's X lock: the code under test opens
// and closes its own connections on other threads meanwhile.
#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace fake {

namespace {

// Xlib's default handler ends the process on a protocol error; with this one a refused request is
// passed over, and the caller must judge by the results.
int ignoreErrors(Display *, XErrorEvent *) { return 0; }

RRMode modeOfSize(Display *dpy, Window root, XRRScreenResources *res, RROutput output, const QSize &size)
{
    for (int i = 0; i < res->nmode; ++i) {
        if (int(res->modes[i].width) == size.width() && int(res->modes[i].height) == size.height())
            return res->modes[i].id;
    }
    const QByteArray name = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
    // The mode carries only a size and a name, with all timings zero. For 1920 by 1080 the name is
    // "1920x1080" and its length 9, without the terminator; info.name points into the byte array,
    // which must outlive the create call.
    XRRModeInfo info;
    std::memset(&info, 0, sizeof info);
    info.width = unsigned(size.width());
    info.height = unsigned(size.height());
    info.name = const_cast<char *>(name.constData());
    info.nameLength = unsigned(name.size());
    const RRMode mode = XRRCreateMode(dpy, root, &info);
    XRRAddOutputMode(dpy, output, mode);
    return mode;
}

} // namespace

bool setOutputAndScreen(const QSize &output, const QSize &screen)
{
    Display *dpy = platform::x11::openDisplay();
    if (!dpy)
        return false;
    const Window root = DefaultRootWindow(dpy);
    XErrorHandler previous = XSetErrorHandler(ignoreErrors);
    // Large enough for both the old and the new output area first.
    const QSize both(qMax(DisplayWidth(dpy, 0), qMax(output.width(), screen.width())),
                     qMax(DisplayHeight(dpy, 0), qMax(output.height(), screen.height())));
    // RandR refuses a screen that does not cover an active output area. Going from 1920x1080 to
    // output 1280x720 on screen 2560x720 passes through 2560x1080. The last two arguments are
    // millimetres: 4 pixels each, about 102 dpi.
    XRRSetScreenSize(dpy, root, both.width(), both.height(), both.width() / 4, both.height() / 4);
    XSync(dpy, False);
    // Resources read after the resize carry the configuration time the server expects.
    bool ok = false;
    if (XRRScreenResources *res = XRRGetScreenResources(dpy, root)) {
        if (res->noutput > 0) {
            if (XRROutputInfo *info = XRRGetOutputInfo(dpy, res, res->outputs[0])) {
                if (info->crtc) {
                    const RRMode mode = modeOfSize(dpy, root, res, res->outputs[0], output);
                    RROutput out = res->outputs[0];
                    ok = XRRSetCrtcConfig(dpy, res, info->crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, &out, 1) == 0;
                }
                XRRFreeOutputInfo(info);
            }
        }
        XRRFreeScreenResources(res);
    }
    // The screen can shrink only now that the output has its new mode.
    XRRSetScreenSize(dpy, root, screen.width(), screen.height(), screen.width() / 4, screen.height() / 4);
    // Errors arrive asynchronously, so the sync must come before the old handler is restored.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    platform::x11::closeDisplay(dpy);
    // A connection's own idea of the size is the one it started with: ask anew.
    return ok && screenSize() == screen;
}

QSize screenSize()
{
    Display *dpy = platform::x11::openDisplay();
    if (!dpy)
        return QSize();
    const QSize s(DisplayWidth(dpy, 0), DisplayHeight(dpy, 0));
    platform::x11::closeDisplay(dpy);
    return s;
}

QRect outputArea()
{
    Display *dpy = platform::x11::openDisplay();
    if (!dpy)
        return QRect();
    QRect area;
    if (XRRScreenResources *res = XRRGetScreenResourcesCurrent(dpy, DefaultRootWindow(dpy))) {
        if (res->noutput > 0) {
            if (XRROutputInfo *info = XRRGetOutputInfo(dpy, res, res->outputs[0])) {
                if (info->crtc) {
                    if (XRRCrtcInfo *crtc = XRRGetCrtcInfo(dpy, res, info->crtc)) {
                        area = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                        XRRFreeCrtcInfo(crtc);
                    }
                }
                XRRFreeOutputInfo(info);
            }
        }
        XRRFreeScreenResources(res);
    }
    platform::x11::closeDisplay(dpy);
    return area;
}

QSize maximumScreenSize()
{
    Display *dpy = platform::x11::openDisplay();
    if (!dpy)
        return QSize();
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    const bool ok = XRRGetScreenSizeRange(dpy, DefaultRootWindow(dpy), &minW, &minH, &maxW, &maxH);
    platform::x11::closeDisplay(dpy);
    return ok ? QSize(maxW, maxH) : QSize();
}

bool roomForAMonitor(const QSize &monitor)
{
    const QSize most = maximumScreenSize();
    const QRect out = outputArea();
    // QRect's right() is the last column inside, hence the 1: an output 1920 wide at 0 plus a 1920
    // monitor needs 1919 + 1 + 1920 = 3840 columns. A failed size query gives -1 by -1, which
    // holds no monitor.
    return !out.isEmpty() && out.right() + 1 + monitor.width() <= most.width() && monitor.height() <= most.height();
}

bool roomPromised() { return qEnvironmentVariable("NORTAVIA_X11ROOM") == QLatin1String("1"); }

} // namespace fake
