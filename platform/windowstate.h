#pragma once
// What the capture loop asks about a shared application window.

#include "platform/types.h"

#include <QString>

namespace platform {

// Mapped and not minimised (neither iconic WM_STATE nor _NET_WM_STATE_HIDDEN).
bool isWindowShown(HWND window);
// Whether a window manager runs on the display (it names its check window on
// the root, _NET_SUPPORTING_WM_CHECK, and that window exists).
bool windowManagerRunning();
// File name of the process that owns the window (_NET_WM_PID), empty when unknown.
QString windowProcessName(HWND window);
// The active window (_NET_ACTIVE_WINDOW, else the input focus), 0 when none.
HWND foregroundWindow();
// Brings another program's window forward: a minimised or unmapped one is
// shown again (a maximised one keeps its state), then it is raised without
// being kept on top, and activated (given the keys) only with takeKeys.
// Without takeKeys under a window manager only the requests that leave the
// keys where they are: a window manager that cannot be asked to show a
// window without focusing it (no user times) leaves it as it is, and one
// that ignores those requests too. Waits (at most a second) for the window
// manager to restore it. Without takeKeys where the focus follows the
// pointer, it goes no higher than directly below another window under the
// pointer (under a window manager, it is not raised). False when the window
// does not exist.
bool activateWindow(HWND window, bool takeKeys);

} // namespace platform
