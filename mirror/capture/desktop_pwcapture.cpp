/*
 * Reads one window's content through an X connection of its own into a buffer sized at
 * construction. The constructor measures the window and tries to redirect it; Capture hands the
 * outcome to grabWindowContent each time, and the destructor undoes both steps in reverse.
 */
#include "mirror/capture/desktop_pwcapture.h"

#include "kits/logger.h"
#include "platform/linux/x11util.h"
#include "platform/windowcontent.h"

#include <X11/Xlib.h>

desktop_pwcapture::desktop_pwcapture(HWND window) : m_window(window)
{
    m_dpy = platform::x11::openDisplay();
    if (m_dpy && window) {
        // Asking about a window that is gone raises an X error, and Xlib's default handler would
        // end the process.
        platform::x11::ErrorTrap trap(m_dpy);
        XWindowAttributes attrs;
        if (XGetWindowAttributes(m_dpy, Window(window), &attrs) && !trap.failed()) {
            m_width = attrs.width;
            m_height = attrs.height;
        }
    }
    // A width above 0 also proves that the display opened and the window answered.
    if (m_width > 0 && platform::canRedirectWindows(m_dpy))
        m_redirected = platform::redirectWindow(m_dpy, window);
    LOG_DEBUG() << "app capture: " << window << " " << m_width << "*" << m_height;
    // The cast comes first so that the product is computed in size_t. Without a size the buffer is
    // empty and Capture stops early.
    m_buffer.assign(static_cast<size_t>(m_width) * m_height * 4, 0);
}

desktop_pwcapture::~desktop_pwcapture()
{
    if (m_dpy) {
        // Released over the same connection, so this must come before it is closed.
        if (m_redirected)
            platform::releaseWindow(m_dpy, m_window);
        platform::x11::closeDisplay(m_dpy);
    }
}

const unsigned char *desktop_pwcapture::Capture()
{
    if (!m_dpy || m_width <= 0 || m_height <= 0)
        return nullptr;
    switch (platform::grabWindowContent(m_dpy, m_window, m_redirected, m_width, m_height, m_buffer.data(),
                                        m_width * 4)) {
    case platform::WindowGrab::Ok:
        return m_buffer.data();
    case platform::WindowGrab::Failed:
        LOG_DEBUG() << "PrintWindow(win10) failed..." << m_window;
        return nullptr;
    case platform::WindowGrab::OtherFormat:
        break;
    }
    LOG_DEBUG() << "GetDIBits failed...";
    return nullptr;
}

unsigned char *desktop_pwcapture::GetBuffer() { return m_buffer.data(); }

int desktop_pwcapture::GetBufferSize() { return m_width * m_height * 4; }

void desktop_pwcapture::SetDrawCursor(bool draw) { m_drawCursor = draw; }
