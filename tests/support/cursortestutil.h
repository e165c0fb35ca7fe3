#pragma once
// Helpers for the cursor tests: a window with a known pointer shape, and the
// pointer as XFixes reports it.

#include <QImage>
#include <QPoint>

#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include "tests/support/x11undef.h"

struct XCursorWindow {
    // Opened like the program's own connections, which run on other threads meanwhile.
    Display *d = platform::x11::openDisplay();
    Window w = 0;
    Cursor c = 0;

    // A full-screen window showing the text-input pointer (its hot spot is not 0, 0).
    explicit XCursorWindow(unsigned shape = XC_xterm)
    {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, DisplayWidth(d, 0), DisplayHeight(d, 0), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect, &a);
        c = XCreateFontCursor(d, shape);
        XDefineCursor(d, w, c);
        XMapRaised(d, w);
        XSync(d, False);
    }
    ~XCursorWindow()
    {
        XDestroyWindow(d, w);
        XFreeCursor(d, c);
        platform::x11::closeDisplay(d);
    }
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XSync(d, False);
    }
    // The pointer shape now, un-premultiplied, with its hot spot and position.
    QImage shape(QPoint *hot = nullptr, QPoint *pos = nullptr)
    {
        XFixesCursorImage *img = XFixesGetCursorImage(d);
        if (!img)
            return QImage();
        QImage out(int(img->width), int(img->height), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < int(img->height); ++y)
            for (int x = 0; x < int(img->width); ++x)
                reinterpret_cast<quint32 *>(out.scanLine(y))[x] = quint32(img->pixels[y * img->width + x]);
        if (hot)
            *hot = QPoint(img->xhot, img->yhot);
        if (pos)
            *pos = QPoint(img->x, img->y);
        XFree(img);
        return out.convertToFormat(QImage::Format_ARGB32);
    }
};
