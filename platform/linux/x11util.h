#pragma once
// A private X connection per use, and a trap for the errors of calls on it
// (Xlib's default error handler would end the process).
//
// Open and close every connection of the program through openDisplay and
// closeDisplay. The extension libraries (libXext and those built on it) keep
// each connection's record in lists shared by the whole process, and setting
// an extension up on one connection while another thread closes its own
// corrupts the heap, even with Xlib's threads initialised. openDisplay sets up
// every extension the program uses while it holds one process-wide lock, and
// closeDisplay closes under the same lock; in between, each thread uses its
// own connection freely.

#include <QVector>

#include <X11/Xlib.h>

namespace platform {
namespace x11 {

// Null when there is no display. An extension missing from the list in
// x11util.cpp must be added there before it is used.
Display *openDisplay();
// Null is allowed.
void closeDisplay(Display *dpy);
// How many connections openDisplay has opened in this process so far: lets a
// check see that a loop keeps its own connection instead of opening one a turn.
quint64 displaysOpened();

// The pointer as XFixes reports it.
struct FixesCursor {
    int x = 0;              // hot-spot position on the desktop
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    int width = 0;
    int height = 0;
    unsigned long serial = 0;
    bool transparent = false; // no pixel of the shape shows (or it has none)
    // With pixels: width * height values, 0xAARRGGBB premultiplied, rows top-down.
    QVector<quint32> pixels;
};
// False when the server gives no image (or has no XFixes).
bool readFixesCursor(Display *dpy, FixesCursor *out, bool withPixels);

class DisplayConnection {
public:
    DisplayConnection() : m_dpy(openDisplay()) {}
    ~DisplayConnection() { closeDisplay(m_dpy); }
    DisplayConnection(const DisplayConnection &) = delete;
    DisplayConnection &operator=(const DisplayConnection &) = delete;

    explicit operator bool() const { return m_dpy != nullptr; }
    Display *get() const { return m_dpy; }

private:
    Display *m_dpy;
};

// While it lives, errors on this connection are recorded instead of handled.
class ErrorTrap {
public:
    explicit ErrorTrap(Display *dpy);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap &) = delete;
    ErrorTrap &operator=(const ErrorTrap &) = delete;

    // Syncs, then tells whether any request since the trap was set failed.
    bool failed();

private:
    Display *m_dpy;
};

} // namespace x11
} // namespace platform
