#pragma once
// The input shape of a top-level window: the part of it that takes pointer
// events. Outside it clicks reach the windows beneath, as over a clear margin
// that only a compositing manager draws (a shadow band, a strip below a panel).

#include "platform/types.h"

#include <QRegion>

namespace platform {

// Sets the input shape of window (a native window id of this program's
// display) to region, in window coordinates. UI thread only. false when the
// server has no shape extension or the window is gone. A window framed by a
// window manager later is given the shape again then, so that the frame
// follows it.
bool setInputShape(quintptr window, const QRegion &region);

} // namespace platform
