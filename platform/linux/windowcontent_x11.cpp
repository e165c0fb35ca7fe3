/*
 * Copies a window's pixels into a caller's 32-bit buffer through Xlib, using the Composite
 * extension to reach the picture of a window that others cover. The window is redirected first,
 * grabbed any number of times with redirected set, and released on the same connection, because a
 * redirection belongs to the client that made it. A trap around the requests catches X errors, as
 * a window can be destroyed between any two calls.
 */
#include "platform/windowcontent.h"

#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstring>

namespace platform {

bool canRedirectWindows(Display *dpy)
{
    int eventBase = 0, errorBase = 0;
    return dpy && XCompositeQueryExtension(dpy, &eventBase, &errorBase);
}

bool redirectWindow(Display *dpy, HWND window)
{
    if (!dpy || !window)
        return false;
    x11::ErrorTrap trap(dpy);
    XCompositeRedirectWindow(dpy, Window(window), CompositeRedirectAutomatic);
    return !trap.failed();
}

void releaseWindow(Display *dpy, HWND window)
{
    if (!dpy || !window)
        return;
    x11::ErrorTrap trap(dpy);
    XCompositeUnredirectWindow(dpy, Window(window), CompositeRedirectAutomatic);
    trap.failed();
}

WindowGrab grabWindowContent(Display *dpy, HWND window, bool redirected, int width, int height,
                             unsigned char *out, int stride)
{
    if (!dpy || !window || width <= 0 || height <= 0 || stride < width * 4)
        return WindowGrab::Failed;
    x11::ErrorTrap trap(dpy);
    Drawable source = Window(window);
    Pixmap pixmap = 0;
    if (redirected) {
        // Named anew each time: the window's picture is replaced when it is resized or mapped again.
        pixmap = XCompositeNameWindowPixmap(dpy, Window(window));
        // Xlib hands out the pixmap id before the server has answered, so a non-zero id proves
        // nothing; after an error it must be neither read nor freed.
        if (trap.failed())
            pixmap = 0;
        if (pixmap)
            source = pixmap;
    }
    XImage *image = XGetImage(dpy, source, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    const bool failed = trap.failed();
    if (pixmap)
        XFreePixmap(dpy, pixmap);
    if (!image || failed) {
        if (image)
            XDestroyImage(image);
        return WindowGrab::Failed;
    }
    // The copy below takes four bytes for each pixel, so a 16-bit image would be read past its row
    // ends.
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst || image->width != width
        || image->height != height) {
        XDestroyImage(image);
        return WindowGrab::OtherFormat;
    }
    const size_t rowBytes = size_t(width) * 4;
    for (int y = 0; y < height; ++y) {
        // Rows are placed by stride: width 100 with stride 512 fills 400 bytes and leaves 112
        // untouched.
        unsigned char *row = out + size_t(y) * size_t(stride);
        std::memcpy(row, image->data + size_t(y) * size_t(image->bytes_per_line), rowBytes);
        // A 24-bit visual leaves the fourth byte undefined.
        for (size_t x = 3; x < rowBytes; x += 4)
            row[x] = 0xFF;
    }
    XDestroyImage(image);
    return WindowGrab::Ok;
}

} // namespace platform
