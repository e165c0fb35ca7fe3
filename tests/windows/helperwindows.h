/*
 * Creates X windows through Xlib and fills them with a computed picture, so that a test can work
 * out which colour belongs at a given point. A window comes from make() or cover(); paint() and
 * setTypes() then work on it through the same display connection. The functions that create or
 * paint a window end with XSync, so the server has handled their requests on return. The caller
 * owns the returned windows.
 */
#pragma once
// Helper windows for the window-sharing tests: plain X windows with a title,
// a class, window types and a picture of known pixels.

#include <QByteArray>
#include <QList>
#include <QRect>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x11undef.h"

#include <cstdlib>
#include <cstring>

namespace helperwin {

// For example, x 20, y 40 and seed 1 lie in block (1, 2): red 37 + 53 = 90, green 58 + 17 = 75,
// blue 14 + 91 = 105, so 0x5A4B69. Larger sums wrap at 256, and another seed shifts all three
// channels.
inline quint32 pixel(int x, int y, int seed)
{
    // Blocks of 16 pixels, so that a lossy stream still shows them.
    const int bx = x / 16, by = y / 16;
    return quint32(((bx * 37 + seed * 53) & 0xff) << 16 | ((by * 29 + seed * 17) & 0xff) << 8
                   | ((bx * by * 7 + seed * 91) & 0xff));
}

// The window must have a depth of 24 to match the image, and should be mapped, since X does not
// keep what is drawn into an unmapped window.
inline void paint(Display *dpy, Window w, int width, int height, int seed)
{
    XImage *img = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap, 0, nullptr, unsigned(width),
                               unsigned(height), 32, 0);
    // The image is created without data first because Xlib works out bytes_per_line, which the
    // buffer size needs.
    img->data = static_cast<char *>(std::malloc(size_t(img->bytes_per_line) * size_t(height)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            XPutPixel(img, x, y, pixel(x, y, seed));
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    XPutImage(dpy, w, gc, img, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(dpy, gc);
    // Frees the pixel buffer along with the image, which is why it has to come from malloc.
    XDestroyImage(img);
    XSync(dpy, False);
}

inline void setTypes(Display *dpy, Window w, const QList<QByteArray> &types)
{
    std::vector<Atom> atoms;
    for (const QByteArray &t : types)
        atoms.push_back(XInternAtom(dpy, t.constData(), False));
    // Format 32 means an array of C longs to Xlib, even where a long has 64 bits, and Atom fits
    // that. Earlier types are replaced.
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(atoms.data()), int(atoms.size()));
}

// A managed-style top-level window (not override-redirect), mapped and raised.
inline Window make(Display *dpy, const QRect &r, const QByteArray &title, const QByteArray &className,
                   bool map = true)
{
    const int screen = DefaultScreen(dpy);
    Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), r.x(), r.y(), unsigned(r.width()),
                                   unsigned(r.height()), 0, 0, BlackPixel(dpy, screen));
    XStoreName(dpy, w, title.constData());
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(title.constData()), title.size());
    XClassHint hint;
    // The hint takes writable char pointers, so both arrays must live until XSetClassHint has
    // returned.
    QByteArray name = className.toLower();
    QByteArray cls = className;
    hint.res_name = name.data();
    hint.res_class = cls.data();
    XSetClassHint(dpy, w, &hint);
    if (map)
        XMapRaised(dpy, w);
    XSync(dpy, False);
    return w;
}

// An override-redirect window (a pop-up) over an area.
inline Window cover(Display *dpy, const QRect &r, unsigned long colour)
{
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes attrs;
    // The window manager leaves such a window alone, so it appears exactly at the given place.
    attrs.override_redirect = True;
    attrs.background_pixel = colour;
    Window w = XCreateWindow(dpy, RootWindow(dpy, screen), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, w);
    XSync(dpy, False);
    return w;
}

} // namespace helperwin
