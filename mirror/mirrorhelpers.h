#pragma once
// Small helpers shared by the mirroring pipeline, the machine identity and
// the session code: the debug print, settings readers, source geometry.

#include "platform/types.h"

#include <QString>

// printf-style; at most 4094 characters, written as the DEBUG line "debug: <text>".
void debugPrintf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// "settings.ini" in the per-user data folder, read anew at every call.
int readHardwareEncode();     // "HardwareEncode", default 1
int readExtendScreenEnable(); // "extend_screen_enable", default 0
int readVolumeSetting();      // "/other/volume", default 100
int readVirtualAudioEnable(); // "virtual_audio_enable", default 1

// "nortavia.ini" in the per-user data folder, read anew at every call.
int readAspectRatio();    // "AspectRatio", default 0
QString readClientName(); // "client_name", default empty

// Size of the capture source (the virtual monitor in extended-screen mode).
int getWindowWidth(HWND window);
int getWindowHeight(HWND window);
// The virtual monitor's current mode; outputs untouched when there is none.
void getVirtualMonitorRect(int *width, int *height, int *x, int *y);
bool isVirtualMonitorPrimaryOrAbsent();
// Whether desktop duplication can be used; a true answer is remembered.
bool isDxgiAvailable();

// Offset of the first 00 00 00 01 among offsets 0 .. length - 5, or -1.
int findStartCode(const unsigned char *data, int length);
// Starts with 00 00 00 01 and the NAL unit is an IDR slice.
bool isKeyFrame(const unsigned char *data, int length);

// The device string of the virtual monitor.
extern const char *const kVirtualMonitorDeviceString; // "Vimbly Virtual Monitor Assistant V4"

class VirtualMonitorDevice;
// The process-wide virtual monitor that createVirtualMonitor stores, or null.
VirtualMonitorDevice *getVirtualMonitorDevice();
void setVirtualMonitorDevice(VirtualMonitorDevice *device);
