/*
 * Gives the size of the area being cast, taken from the virtual monitor, a window or a screen cast
 * stream, with overloads that fall through from the most specific source to the plain window.
 */
#include "mirror/capture/capturesource.h"

#include "app/settings.h"
#include "platform/display.h"
#include "platform/displaygeometry.h"
#include "platform/screencast.h"

#include <QSize>

namespace {
QSize captureSourceSize(HWND window)
{
    // The setting alone is not enough: with a single monitor the size falls back to the window's.
    if (readExtendScreenEnable() != 0 && platform::monitorCount() > 1) {
        int w = 0, h = 0, x = 0, y = 0;
        getVirtualMonitorRect(&w, &h, &x, &y);
        return QSize(w, h);
    }
    return platform::windowRect(window).size();
}
} // namespace

QSize captureSourceSize(HWND window, bool extendScreen, platform::DisplayQueries &queries)
{
    if (extendScreen && queries.monitorCount() > 1) {
        int w = 0, h = 0, x = 0, y = 0;
        getVirtualMonitorRect(&w, &h, &x, &y);
        return QSize(w, h);
    }
    return queries.windowRect(window).size();
}

QSize captureSourceSize(HWND window, bool extendScreen, platform::DisplayQueries &queries,
                        const platform::ScreenCastStream *screenCast)
{
    // The stream is asked before the extended-screen setting, so for the desktop it wins even when
    // that setting is on.
    if (screenCast && (window == 0 || window == platform::desktopWindow()))
        return screenCast->size();
    return captureSourceSize(window, extendScreen, queries);
}

int getWindowWidth(HWND window) { return captureSourceSize(window).width(); }
int getWindowHeight(HWND window) { return captureSourceSize(window).height(); }
