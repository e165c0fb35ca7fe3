#pragma once
// Window handles: an X11 window id. "The desktop window" is the root window.

#include <QMetaType>
#include <QtGlobal>

using HWND = quintptr;
Q_DECLARE_METATYPE(HWND)

namespace platform {
// The root window of the default screen (0 when there is no X display).
HWND desktopWindow();
} // namespace platform
