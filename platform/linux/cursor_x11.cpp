/*
 * Reads the pointer's position and image over an X connection that each reader opens in its
 * constructor and closes in its destructor. The position needs just that connection, while the
 * image also needs the XFixes extension, so isOpen can be true and read still fail.
 */
#include "platform/cursor.h"

#include "platform/linux/display_x11.h"
#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform {

struct CursorReader::Private {
    Display *display = nullptr;
    bool fixes = false;
};

CursorReader::CursorReader() : d(new Private)
{
    d->display = x11::openDisplay();
    if (!d->display)
        return;
    int ev = 0, err = 0;
    d->fixes = XFixesQueryExtension(d->display, &ev, &err);
}

CursorReader::~CursorReader()
{
    if (d->display)
        x11::closeDisplay(d->display);
}

bool CursorReader::isOpen() const { return d->display != nullptr; }

bool CursorReader::position(int *x, int *y)
{
    if (!d->display)
        return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    // Fails when the pointer is on another screen than this root; x and y are then left untouched.
    if (!XQueryPointer(d->display, DefaultRootWindow(d->display), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    *x = rx;
    *y = ry;
    return true;
}

QRect CursorReader::primaryScreenRect()
{
    return d->display ? x11::primaryScreenRect(d->display) : QRect();
}

// The snapshot is reset first, so a failed read leaves default values, not those of the last call.
bool CursorReader::read(CursorSnapshot *out, bool withPixels)
{
    *out = CursorSnapshot();
    if (!d->display || !d->fixes)
        return false;
    x11::FixesCursor c;
    if (!x11::readFixesCursor(d->display, &c, withPixels))
        return false;
    out->showing = !c.transparent;
    out->x = c.x;
    out->y = c.y;
    out->hotX = c.hotX;
    out->hotY = c.hotY;
    out->width = c.width;
    out->height = c.height;
    out->pixels = std::move(c.pixels);
    return true;
}

} // namespace platform
