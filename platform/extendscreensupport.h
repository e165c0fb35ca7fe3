#pragma once
// Whether the extended screen can be offered. Its two pieces of setup here:
// the virtual display driver (an X display that offers RandR 1.5 monitors,
// platform/virtualdisplaydriver.h) and, on a system recent enough to need
// it, the virtual monitor's device, present while a monitor can be added on
// this display. The local remote-control service "DAdidazAdezozErirede" is
// what reverse input forwards to; the extended screen does not need it.

namespace platform {

// The service controller's answer for the service.
bool isRemoteServiceInstalled();
// The virtual display driver counts as installed and the display offers
// RandR 1.5 monitors.
bool isVirtualDisplayInstalled();
// Windows 10 build 15063 or later (the build's low 16 bits); false when the
// version cannot be asked.
bool isWin10Build15063OrLater();
// The USB devices' descriptions, read into a zeroed buffer of bufferSize
// bytes, hold "Vimbly Virtual Monitor Assistant V4". Logs "deviceInfo = ".
bool hasVirtualMonitorDevice(int bufferSize = 1024);
// True when the virtual display driver is missing, or when a recent system
// has no virtual monitor device (no monitor can be added).
bool needInstallDriver();

} // namespace platform
