#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include "platform/linux/x11util.h"

namespace platform {
namespace x11 {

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
