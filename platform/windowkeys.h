#pragma once
// Handing the keys between this program's own windows.

class QWindow;

namespace platform {

// Gives window (one of this program's, shown) the keys that another of its
// windows, or nobody, has. The request is stamped with the server's present
// time: a window manager that has just handed the keys on by itself (as a
// dialog went) did so after the toolkit's last event, and the server refuses
// a focus change older than the last one. Callers make sure that another
// program does not have them. UI thread.
void giveKeysToOwnWindow(QWindow *window);

} // namespace platform
