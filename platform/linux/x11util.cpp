#include "platform/linux/x11util.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>

#include <atomic>
#include <mutex>

namespace platform {
namespace x11 {

namespace {
std::mutex &connectionLock()
{
    static std::mutex lock;
    return lock;
}
std::atomic<quint64> g_opened{0};
} // namespace

quint64 displaysOpened() { return g_opened.load(); }

Display *openDisplay()
{
    std::lock_guard<std::mutex> lock(connectionLock());
    Display *dpy = XOpenDisplay(nullptr);
    if (!dpy)
        return nullptr;
    g_opened.fetch_add(1);
    // The first call of an extension on a connection makes its record; later
    // calls only look it up, which the libraries lock themselves.
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    XRRQueryExtension(dpy, &eventBase, &errorBase);
    XFixesQueryExtension(dpy, &eventBase, &errorBase);
    XDamageQueryExtension(dpy, &eventBase, &errorBase);
    XCompositeQueryExtension(dpy, &eventBase, &errorBase);
    XShmQueryExtension(dpy);
    XShapeQueryExtension(dpy, &eventBase, &errorBase);
    XTestQueryExtension(dpy, &eventBase, &errorBase, &major, &minor);
    DPMSQueryExtension(dpy, &eventBase, &errorBase);
    return dpy;
}

void closeDisplay(Display *dpy)
{
    if (!dpy)
        return;
    std::lock_guard<std::mutex> lock(connectionLock());
    XCloseDisplay(dpy);
}

bool readFixesCursor(Display *dpy, FixesCursor *out, bool withPixels)
{
    XFixesCursorImage *img = XFixesGetCursorImage(dpy);
    if (!img)
        return false;
    out->x = img->x;
    out->y = img->y;
    out->hotX = img->xhot;
    out->hotY = img->yhot;
    out->width = img->width;
    out->height = img->height;
    out->serial = img->cursor_serial;
    out->pixels.clear();
    // An empty or fully transparent shape is how X programs hide the pointer.
    out->transparent = true;
    const int count = int(img->width) * int(img->height);
    for (int i = 0; i < count && out->transparent; ++i)
        out->transparent = (quint32(img->pixels[i]) >> 24) == 0;
    if (withPixels && img->width > 0 && img->height > 0) {
        // Xlib hands the 32-bit pixels out as unsigned long (8 bytes on 64-bit).
        const int n = int(img->width) * int(img->height);
        out->pixels.resize(n);
        for (int i = 0; i < n; ++i)
            out->pixels[i] = quint32(img->pixels[i]);
    }
    XFree(img);
    return true;
}

namespace {
QMutex trapMutex;
QHash<Display *, int> trapped; // connection -> last error code (0 = none)
XErrorHandler previousHandler = nullptr;
bool handlerInstalled = false;

int onError(Display *dpy, XErrorEvent *event)
{
    XErrorHandler previous = nullptr;
    {
        QMutexLocker lock(&trapMutex);
        auto it = trapped.find(dpy);
        if (it != trapped.end()) {
            it.value() = event->error_code;
            return 0;
        }
        previous = previousHandler;
    }
    // Connections of other code keep the handling they had.
    return previous ? previous(dpy, event) : 0;
}
} // namespace

ErrorTrap::ErrorTrap(Display *dpy) : m_dpy(dpy)
{
    QMutexLocker lock(&trapMutex);
    if (!handlerInstalled) {
        previousHandler = XSetErrorHandler(onError);
        handlerInstalled = true;
    }
    trapped.insert(dpy, 0);
}

ErrorTrap::~ErrorTrap()
{
    XSync(m_dpy, False);
    QMutexLocker lock(&trapMutex);
    trapped.remove(m_dpy);
}

bool ErrorTrap::failed()
{
    XSync(m_dpy, False);
    QMutexLocker lock(&trapMutex);
    return trapped.value(m_dpy) != 0;
}

} // namespace x11
} // namespace platform
