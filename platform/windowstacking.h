#pragma once
// The stacking of this program's own windows on the X display.

namespace platform {

// Sends what the toolkit has queued for the display at once. Qt sends its
// requests when the UI thread returns to its event loop, so a raise made
// just before the UI thread waits would reach the server only after the
// wait. UI thread only; does nothing without X.
void sendWindowRequests();

} // namespace platform
