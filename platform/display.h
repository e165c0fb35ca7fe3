#pragma once
// Display configuration: the screens the window system reports, and the
// virtual displays that an in-process display driver plugs in.

#include "platform/types.h"

#include <QList>
#include <QRect>
#include <QString>

namespace platform {

struct DisplayDevice {
    QString deviceString;  // e.g. the output's name, or the virtual monitor's device string
    QRect rect;            // current mode: size and position on the desktop
    bool primary = false;
    bool isVirtual = false;
};

// All display devices in order: the real outputs (XRandR), then the virtual ones.
QList<DisplayDevice> displayDevices();
// How many monitors the window system reports (real and virtual).
int monitorCount();
// The primary screen's whole area.
QRect primaryScreenRect();
// A window's rectangle in screen coordinates; the primary screen for the desktop window.
QRect windowRect(HWND window);
// Whether the window still exists.
bool isWindow(HWND window);

// Plugged in / out by the virtual display driver stand-in.
void addVirtualDisplay(const DisplayDevice &device);
void removeVirtualDisplay(const QString &deviceString);

} // namespace platform
