#pragma once
// The desktop's top-level windows as the window picker sees them.
//
// With a window manager the list is its _NET_CLIENT_LIST_STACKING (client
// windows); without one, the root window's children (XQueryTree), in both
// cases reversed so that the topmost window comes first. Each entry carries
// what the picker's filters ask about a window. The picker's filters compare
// Windows shell class names; the window types that play those roles here are
// reported under those names (see shellClassName).
//
// Every call opens its own X connection, so it may run on any thread.

#include "platform/types.h"

#include <QImage>
#include <QList>
#include <QString>

namespace platform {

struct TopLevelWindow {
    HWND window = 0;
    QString title;       // _NET_WM_NAME (UTF-8), else WM_NAME
    QString className;   // shellClassName, else the class part of WM_CLASS
    bool owned = false;  // WM_TRANSIENT_FOR names another window
    bool visible = false; // mapped, or minimised (iconic WM_STATE or _NET_WM_STATE_HIDDEN)
    bool minimised = false;
    bool tool = false;   // utility, toolbar, menu, splash, notification or override-redirect
};

// Top-level windows, topmost first; empty without an X display.
QList<TopLevelWindow> topLevelWindows();

// The facts above for one window; window stays 0 when it does not exist.
TopLevelWindow describeWindow(HWND window);

// The window's own icon (the largest image of _NET_WM_ICON up to 64 pixels,
// else the smallest), null when it has none.
QImage windowIcon(HWND window);

// "Shell_TrayWnd" for a dock (panels, task bars), "Progman" for the desktop
// window of a desktop environment, empty for other window types.
QString shellClassName(const QList<QString> &windowTypes);

} // namespace platform
