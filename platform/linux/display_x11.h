#pragma once
// The display list of platform/display.h read on a connection the caller
// already holds, for loops that keep one open instead of opening one a turn.

#include "platform/display.h"

typedef struct _XDisplay Display;

namespace platform {
namespace x11 {

QList<DisplayDevice> displayDevices(Display *dpy);
// Empty when no device is primary.
QRect primaryScreenRect(Display *dpy);

} // namespace x11
} // namespace platform
