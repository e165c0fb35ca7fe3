#include "mirror/capture/desktop_pwcapture.h"

#include "kits/logger.h"
#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <cstring>

desktop_pwcapture::desktop_pwcapture(HWND window) : m_window(window)
{
    m_dpy = platform::x11::openDisplay();
    if (m_dpy && window) {
        platform::x11::ErrorTrap trap(m_dpy);
        XWindowAttributes attrs;
        if (XGetWindowAttributes(m_dpy, Window(window), &attrs) && !trap.failed()) {
            m_width = attrs.width;
            m_height = attrs.height;
        }
        int eventBase = 0, errorBase = 0;
        if (m_width > 0 && XCompositeQueryExtension(m_dpy, &eventBase, &errorBase)) {
            // Keeps the window's content in an off-screen pixmap of its own.
            XCompositeRedirectWindow(m_dpy, Window(window), CompositeRedirectAutomatic);
            m_redirected = !trap.failed();
        }
    }
    LOG_DEBUG() << "app capture: " << window << " " << m_width << "*" << m_height;
    m_buffer.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
}

desktop_pwcapture::~desktop_pwcapture()
{
    if (m_dpy) {
        if (m_redirected) {
            platform::x11::ErrorTrap trap(m_dpy);
            XCompositeUnredirectWindow(m_dpy, Window(m_window), CompositeRedirectAutomatic);
            trap.failed();
        }
        platform::x11::closeDisplay(m_dpy);
    }
}

const unsigned char *desktop_pwcapture::Capture()
{
    if (!m_dpy || m_width <= 0 || m_height <= 0)
        return nullptr;
    platform::x11::ErrorTrap trap(m_dpy);
    Drawable source = Window(m_window);
    Pixmap pixmap = 0;
    if (m_redirected) {
        pixmap = XCompositeNameWindowPixmap(m_dpy, Window(m_window));
        if (trap.failed())
            pixmap = 0;
        if (pixmap)
            source = pixmap;
    }
    XImage *image = XGetImage(m_dpy, source, 0, 0, unsigned(m_width), unsigned(m_height), AllPlanes,
                              ZPixmap);
    const bool failed = trap.failed();
    if (pixmap)
        XFreePixmap(m_dpy, pixmap);
    if (!image || failed) {
        if (image)
            XDestroyImage(image);
        LOG_DEBUG() << "PrintWindow(win10) failed..." << m_window;
        return nullptr;
    }
    const bool frameFormat = image->bits_per_pixel == 32 && image->byte_order == LSBFirst
        && image->width == m_width && image->height == m_height;
    if (!frameFormat) {
        XDestroyImage(image);
        LOG_DEBUG() << "GetDIBits failed...";
        return nullptr;
    }
    const int rowBytes = m_width * 4;
    for (int y = 0; y < m_height; ++y) {
        unsigned char *row = m_buffer.data() + size_t(y) * rowBytes;
        std::memcpy(row, image->data + size_t(y) * image->bytes_per_line, rowBytes);
        // A 24-bit visual leaves the fourth byte undefined: frames are opaque BGRA.
        for (int x = 3; x < rowBytes; x += 4)
            row[x] = 0xFF;
    }
    XDestroyImage(image);
    return m_buffer.data();
}

unsigned char *desktop_pwcapture::GetBuffer() { return m_buffer.data(); }

int desktop_pwcapture::GetBufferSize() { return m_width * m_height * 4; }

void desktop_pwcapture::SetDrawCursor(bool draw) { m_drawCursor = draw; }
