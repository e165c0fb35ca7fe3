#pragma once
// The devices present on this machine by setup class, as text: the list the
// extended-screen checks and the local control API read. Sources on this
// system: sysfs and procfs (USB products, input devices, network interfaces,
// sound cards, platform devices); the virtual display shows up first among
// the USB devices, named "Vimbly Virtual Monitor Assistant V4", while a
// monitor can be added on this display (VirtualDisplayDriver::canAddMonitor).

#include <QString>

namespace platform {

// Kinds of device setup class.
enum DeviceClassKind {
    DeviceClassMouse = 0,    // {4D36E96F-E325-11CE-BFC1-08002BE10318}
    DeviceClassSystem = 1,   // {4D36E97D-E325-11CE-BFC1-08002BE10318}
    DeviceClassUsb = 2,      // {36FC9E60-C465-11CF-8056-444553540000}
    DeviceClassNet = 3,      // {4D36E972-E325-11CE-BFC1-08002BE10318}
    DeviceClassKeyboard = 4, // {4D36E96B-E325-11CE-BFC1-08002BE10318}
    DeviceClassMedia = 5,    // {4D36E96C-E325-11CE-BFC1-08002BE10318}
};

// -1 when kind or flags is -1, -2 when out is null, else collectDeviceProperties.
// out holds outSize bytes; the text always ends with a zero inside it.
int enumDeviceInfo(int kind, int flags, int memberIndex, char *out, int outSize = 1024);

// memberIndex -1: every present device's description, one after the other
// without separator. Any other index: that device's properties, each as
// label, value and a line break ("Device Description:\t...", "Hardware ID:\t...", ...).
// 0 when every read succeeded, else a system error number (the walk goes on
// past a property that cannot be read); kinds outside 0..5 are refused (EINVAL).
int collectDeviceProperties(int memberIndex, int kind, char *out, int outSize);

// For tests: read sysfs and procfs under root instead of "/" (empty restores it).
void setDeviceRootForTests(const QString &root);

} // namespace platform
