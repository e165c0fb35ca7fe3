/*
 * Makes X windows whose content a test can predict to the pixel. The drawing and the expected
 * images both come from pixel(), so a captured frame can be compared with picture() for the same
 * size and seed. make() and cover() create windows on the caller's connection, and paint() fills
 * one once. Painter instead owns a connection and a thread, and answers exposures until it is
 * destroyed. Pixel values go to the server raw, which fits a 24-bit visual with red in the high
 * byte and blue in the low one.
 */
#pragma once
// Helper windows for the window-sharing tests: plain X windows with a title,
// a class, window types and a picture of known pixels; and a window that
// draws its picture again wherever the server exposes it, as applications do.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>

#include "platform/linux/x11util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include "tests/support/x11undef.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace helperwin {

inline quint32 pixel(int x, int y, int seed)
{
    // Blocks of 16 pixels, so that a lossy stream still shows them.
    const int bx = x / 16, by = y / 16;
    // Each channel wraps at 256. For x=35, y=20, seed=1 the block is (2, 1): red 74+53=127, green
    // 29+17=46, blue 14+91=105, so 0x7F2E69. The top byte stays 0.
    return quint32(((bx * 37 + seed * 53) & 0xff) << 16 | ((by * 29 + seed * 17) & 0xff) << 8
                   | ((bx * by * 7 + seed * 91) & 0xff));
}

// The picture paint() gives a window of that size.
inline QImage picture(const QSize &size, int seed)
{
    // Format_RGB32 wants 0xFF in the top byte, which pixel() leaves at 0, hence the OR below.
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x)
            out.setPixel(x, y, 0xFF000000u | pixel(x, y, seed));
    return out;
}

inline void paint(Display *dpy, Window w, int width, int height, int seed)
{
    // Zero bytes per line lets Xlib work out the row length from the width and the 32-bit padding,
    // so the buffer can only be allocated afterwards. Depth 24 has to match the window's, or the
    // server refuses XPutImage.
    XImage *img = XCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)), 24, ZPixmap, 0, nullptr, unsigned(width),
                               unsigned(height), 32, 0);
    img->data = static_cast<char *>(std::malloc(size_t(img->bytes_per_line) * size_t(height)));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            XPutPixel(img, x, y, pixel(x, y, seed));
    GC gc = XCreateGC(dpy, w, 0, nullptr);
    XPutImage(dpy, w, gc, img, 0, 0, 0, 0, unsigned(width), unsigned(height));
    XFreeGC(dpy, gc);
    // Also frees img->data, which is why that came from malloc.
    XDestroyImage(img);
    XSync(dpy, False);
}

inline void setTypes(Display *dpy, Window w, const QList<QByteArray> &types)
{
    // Xlib takes format 32 properties as an array of longs, even where a long has 64 bits. Atom is
    // an unsigned long, so the vector can be handed over as it is.
    std::vector<Atom> atoms;
    for (const QByteArray &t : types)
        atoms.push_back(XInternAtom(dpy, t.constData(), False));
    // Nothing here flushes the connection: the change may wait in Xlib's buffer until a later call
    // on it sends it.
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
    // The length is in bytes, not characters, as format 8 asks.
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char *>(title.constData()), title.size());
    XClassHint hint;
    // XClassHint takes non-const pointers, so these copies must live until XSetClassHint returns.
    // A class of "Helper" gets the instance name "helper".
    QByteArray name = className.toLower();
    QByteArray cls = className;
    hint.res_name = name.data();
    hint.res_class = cls.data();
    XSetClassHint(dpy, w, &hint);
    // Mapping comes last, so the window already has its title and class when it appears. With map
    // false the caller can prepare more first, as Painter does.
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
    attrs.override_redirect = True;
    // The server fills the window with this raw pixel value itself, so nothing has to be drawn.
    attrs.background_pixel = colour;
    Window w = XCreateWindow(dpy, RootWindow(dpy, screen), r.x(), r.y(), unsigned(r.width()), unsigned(r.height()), 0,
                             CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, w);
    XSync(dpy, False);
    return w;
}

// A window that draws its picture (pixel(x, y, seed)) on a thread and a
// connection of its own at every exposure, and counts how often it had to.
class Painter {
public:
    Painter(const QRect &r, const QByteArray &title, int seed) : m_size(r.size()), m_seed(seed)
    {
        m_dpy = platform::x11::openDisplay();
        // If the display cannot be opened, no thread starts and window() stays 0.
        if (!m_dpy || ::pipe(m_stop) != 0)
            return;
        m_window = make(m_dpy, r, title, "Helper", false);
        // Selected before mapping, or the first Expose could be missed and the window stay blank.
        XSelectInput(m_dpy, m_window, ExposureMask);
        XMapRaised(m_dpy, m_window);
        XSync(m_dpy, False);
        // From here until the join, only the thread uses m_dpy.
        m_thread = std::thread([this] { run(); });
    }
    ~Painter()
    {
        if (m_thread.joinable()) {
            // The byte's value does not matter; its arrival ends the thread's endless poll().
            const char c = 0;
            (void)!::write(m_stop[1], &c, 1);
            // The thread must be done with the connection before the window and display go.
            m_thread.join();
        }
        if (m_dpy) {
            XDestroyWindow(m_dpy, m_window);
            platform::x11::closeDisplay(m_dpy);
            ::close(m_stop[0]);
            ::close(m_stop[1]);
        }
    }
    Painter(const Painter &) = delete;
    Painter &operator=(const Painter &) = delete;

    Window window() const { return m_window; }
    // Exposures drawn (one a batch).
    int redraws() const { return m_redraws; }
    // What the window draws.
    QImage picture() const
    {
        // Worked out from size and seed without asking the server, so it needs no access to the
        // thread's connection.
        QImage out(m_size, QImage::Format_RGB32);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                out.setPixel(x, y, 0xFF000000u | pixel(x, y, m_seed));
        return out;
    }

private:
    void run()
    {
        XImage *img = XCreateImage(m_dpy, DefaultVisual(m_dpy, DefaultScreen(m_dpy)), 24, ZPixmap, 0, nullptr,
                                   unsigned(m_size.width()), unsigned(m_size.height()), 32, 0);
        img->data = static_cast<char *>(std::malloc(size_t(img->bytes_per_line) * size_t(m_size.height())));
        for (int y = 0; y < m_size.height(); ++y)
            for (int x = 0; x < m_size.width(); ++x)
                XPutPixel(img, x, y, pixel(x, y, m_seed));
        GC gc = XCreateGC(m_dpy, m_window, 0, nullptr);
        for (;;) {
            // Queued events are drained before poll(), because Xlib may already have read them off
            // the socket, where poll() would no longer see them.
            while (XPending(m_dpy)) {
                XEvent ev;
                XNextEvent(m_dpy, &ev);
                if (ev.type != 12) // Expose (undefined by x11undef.h)
                    continue;
                const XExposeEvent &e = ev.xexpose;
                // Source and target offsets are the same, so only the exposed rectangle is
                // restored, in its place.
                XPutImage(m_dpy, m_window, gc, img, e.x, e.y, e.x, e.y, unsigned(e.width), unsigned(e.height));
                // count tells how many Expose events of the batch still follow. Two rectangles
                // come with 1 and then 0: two puts, one redraw counted, after the flush has sent
                // them.
                if (e.count == 0) {
                    XFlush(m_dpy);
                    ++m_redraws;
                }
            }
            pollfd fds[2] = {{ConnectionNumber(m_dpy), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                break;
        }
        XFreeGC(m_dpy, gc);
        XDestroyImage(img);
    }

    Display *m_dpy = nullptr;
    Window m_window = 0;
    QSize m_size;
    int m_seed = 0;
    // A pipe: the thread polls [0], the destructor writes to [1].
    int m_stop[2] = {-1, -1};
    // Atomic because the drawing thread raises it while redraws() is read from another.
    std::atomic<int> m_redraws{0};
    std::thread m_thread;
};

} // namespace helperwin
