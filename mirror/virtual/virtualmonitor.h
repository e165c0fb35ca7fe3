#pragma once
// Client of the virtual display driver: the seven plain functions the
// program exports, and the operations the capture loop uses to create,
// size and destroy the virtual monitor of the extended screen.

#include "platform/displaygeometry.h"

class VirtualMonitorDevice;

// The process-wide virtual monitor that createVirtualMonitor stores, or null.
VirtualMonitorDevice *getVirtualMonitorDevice();
void setVirtualMonitorDevice(VirtualMonitorDevice *device);

// The handle CreateMonitorDevice hands out. Reference-counted: a grabber
// that uses a device keeps it alive after DestroyMonitorDevice, whose
// later calls then fail instead of touching freed memory.
using MonitorDevice = VirtualMonitorDevice;

struct MonitorImage {
    int width;
    int height;
    int stride;                   // bytes a row
    const unsigned char *pixels;  // into the shared section, read-only
};

// Results of the functions below.
enum MonitorResult {
    MonitorOk = 0,
    MonitorFailed = 1,
    MonitorNoImage = 2,
    MonitorNullArgument = 3,
    MonitorWaitCancelled = 4,
};

#define NV_EXPORT extern "C" __attribute__((visibility("default")))

NV_EXPORT int isMonitorDriverReady();
NV_EXPORT MonitorDevice *CreateMonitorDevice();
// Plugs the virtual monitor in and waits up to 2 s for it to show.
NV_EXPORT int PlugInMonitor(MonitorDevice *device);
NV_EXPORT int PlugOutMonitor(MonitorDevice *device);
// Blocks until the driver hands out the next image (or the wait is cancelled).
NV_EXPORT int WaitforMonitorImage(MonitorDevice *device, MonitorImage *image);
// Ends a wait that another thread holds; takes no lock.
NV_EXPORT int CancelWaitMonitorImage(MonitorDevice *device);
NV_EXPORT int DestroyMonitorDevice(MonitorDevice *device);

#undef NV_EXPORT

// Keeps a device alive while it is used; each retain needs one release.
void retainMonitorDevice(MonitorDevice *device);
void releaseMonitorDevice(MonitorDevice *device);

// Create: 0, or -1 (the device is destroyed again). The device is kept as
// the process-wide virtual monitor (getVirtualMonitorDevice).
int createVirtualMonitor();
// Clears the process-wide device first, then cancels its wait and destroys it.
int destroyVirtualMonitor();
// Picks the largest mode of the fixed table that fits; portrait gives 1080 x 1920.
int fitMonitorResolution(int width, int height);
// 0 when the mode is set or already current; -1 when there is no virtual
// monitor or the mode change was refused.
int SetMonitorResolution(int width, int height);
