#pragma once
// Whether a compositing manager runs on the X screen, that is whether the
// _NET_WM_CM_S<screen> selection has an owner. Without one the X server shows
// the pixels a translucent window leaves clear as black instead of what lies
// beneath, so frameless windows ask this before they are shown.

namespace platform {

// Asks the server at every call; false without an X display.
bool compositingManagerRunning();

} // namespace platform
