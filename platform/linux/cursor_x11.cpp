#include "platform/cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace platform {

struct CursorReader::Private {
    Display *display = nullptr;
    bool fixes = false;
};

CursorReader::CursorReader() : d(new Private)
{
    d->display = XOpenDisplay(nullptr);
    if (!d->display)
        return;
    int ev = 0, err = 0;
    d->fixes = XFixesQueryExtension(d->display, &ev, &err);
}

CursorReader::~CursorReader()
{
    if (d->display)
        XCloseDisplay(d->display);
}

bool CursorReader::isOpen() const { return d->display != nullptr; }

bool CursorReader::position(int *x, int *y)
{
    if (!d->display)
        return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    if (!XQueryPointer(d->display, DefaultRootWindow(d->display), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    *x = rx;
    *y = ry;
    return true;
}

bool CursorReader::read(CursorSnapshot *out, bool withPixels)
{
    *out = CursorSnapshot();
    if (!d->display || !d->fixes)
        return false;
    XFixesCursorImage *img = XFixesGetCursorImage(d->display);
    if (!img)
        return false;
    out->showing = true;
    out->x = img->x;
    out->y = img->y;
    out->hotX = img->xhot;
    out->hotY = img->yhot;
    out->width = img->width;
    out->height = img->height;
    if (withPixels && img->width > 0 && img->height > 0) {
        // Xlib hands the 32-bit pixels out as unsigned long (8 bytes on 64-bit).
        const int n = int(img->width) * int(img->height);
        out->pixels.resize(n);
        for (int i = 0; i < n; ++i)
            out->pixels[i] = quint32(img->pixels[i]);
    }
    XFree(img);
    return true;
}

} // namespace platform
