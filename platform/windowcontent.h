#pragma once
// A window's own content, also where other windows cover it. A redirected
// window draws into an off-screen picture of its own (XComposite), which a
// grab then reads; a window that is not redirected is read as it shows.
// Every call works on the caller's X connection (platform/linux/x11util.h),
// on the caller's thread.
//
//   if (canRedirectWindows(dpy)) redirected = redirectWindow(dpy, w);
//   WindowGrab r = grabWindowContent(dpy, w, redirected, width, height, pixels, width * 4);
//   if (redirected) releaseWindow(dpy, w);

#include "platform/types.h"

typedef struct _XDisplay Display;

namespace platform {

// The server offers redirection.
bool canRedirectWindows(Display *dpy);
// Keeps the window's content in a picture of its own until releaseWindow.
// False when refused (e.g. another client's manual redirection: the content
// is then off screen all the same) or the window is gone.
bool redirectWindow(Display *dpy, HWND window);
void releaseWindow(Display *dpy, HWND window);

enum class WindowGrab {
    Ok,
    Failed,       // the window is gone, unmapped or larger than asked
    OtherFormat,  // the server's picture is not 32-bit B, G, R, X
};
// width x height pixels from the window's top-left into out, rows of
// stride bytes, as opaque 32-bit B, G, R, A (A = 0xFF): the window's own
// picture when it is redirected, else what shows of it.
WindowGrab grabWindowContent(Display *dpy, HWND window, bool redirected, int width, int height,
                             unsigned char *out, int stride);

} // namespace platform
