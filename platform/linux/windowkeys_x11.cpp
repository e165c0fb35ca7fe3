#include "platform/windowkeys.h"

#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

namespace platform {

void giveKeysToOwnWindow(QWindow *window)
{
    if (!window)
        return;
    if (QX11Info::isPlatformX11()) {
        // A round trip to the server, whose answer the toolkit then stamps its requests with.
        const quint32 now = QX11Info::getTimestamp();
        if (now)
            QX11Info::setAppTime(now);
    }
    window->requestActivate();
    if (QX11Info::isPlatformX11())
        xcb_flush(QX11Info::connection());
}

} // namespace platform
