#pragma once
// Display configuration: the screens the window system reports. Besides the
// outputs these are the RandR monitors without outputs (platform/randrmonitor.h),
// such as the one the virtual display driver plugs in.

#include "platform/types.h"

#include <QList>
#include <QRect>
#include <QString>

namespace platform {

struct DisplayDevice {
    QString deviceString;  // the output's name; a virtual one's name, or the virtual display driver's device string
    QRect rect;            // current mode: size and position on the desktop
    bool primary = false;
    bool isVirtual = false;
};

// All display devices in order: the real outputs (XRandR), then the virtual
// monitors in the server's order. Empty without an X display.
QList<DisplayDevice> displayDevices();
// How many monitors the window system reports (real and virtual).
int monitorCount();
// The primary screen's whole area.
QRect primaryScreenRect();
// A window's rectangle in screen coordinates; the primary screen for the desktop window.
QRect windowRect(HWND window);
// Whether the window still exists.
bool isWindow(HWND window);

// The same questions on one connection kept open, for a loop that asks at
// every pass: opening a connection costs several times the questions. Use
// it on one thread.
class DisplayQueries {
public:
    DisplayQueries();
    ~DisplayQueries();
    DisplayQueries(const DisplayQueries &) = delete;
    DisplayQueries &operator=(const DisplayQueries &) = delete;

    int monitorCount();
    QRect windowRect(HWND window);

private:
    void *m_dpy; // Display *
};

} // namespace platform
