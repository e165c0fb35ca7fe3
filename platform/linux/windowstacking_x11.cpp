#include "platform/windowstacking.h"

#include <QX11Info>

#include <xcb/xcb.h>

namespace platform {

void sendWindowRequests()
{
    if (QX11Info::isPlatformX11())
        xcb_flush(QX11Info::connection());
}

} // namespace platform
