#pragma once
// Whether the extended screen can be offered: the local remote-control
// service "DAdidazAdezozErirede" is installed and, on a system recent enough
// to need it, the virtual monitor's device is present.

namespace platform {

// The service controller's answer for the service.
bool isRemoteServiceInstalled();
// Windows 10 build 15063 or later (the build's low 16 bits); false when the
// version cannot be asked.
bool isWin10Build15063OrLater();
// The USB devices' descriptions, read into a zeroed buffer of bufferSize
// bytes, hold "Vimbly Virtual Monitor Assistant V4". Logs "deviceInfo = ".
bool hasVirtualMonitorDevice(int bufferSize = 1024);
// True when the service is missing, or when a recent system has no virtual
// monitor device.
bool needInstallDriver();

} // namespace platform
