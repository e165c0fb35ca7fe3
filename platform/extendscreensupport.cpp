/*
 * Answers whether the extended screen's setup is in place, from the driver, the system version and
 * the USB device list. needInstallDriver combines these checks, and no answer is kept here between
 * calls.
 */
#include "platform/extendscreensupport.h"

#include "kits/logger.h"
#include "kits/servicecontroller.h"
#include "platform/deviceinfo.h"
#include "platform/osversion.h"
#include "platform/virtualdisplaydriver.h"

#include <vector>

namespace platform {

bool isRemoteServiceInstalled()
{
    return ServiceController(QStringLiteral("DAdidazAdezozErirede")).isInstalled();
}

bool isVirtualDisplayInstalled() { return VirtualDisplayDriver::instance().isInstalled(); }

bool isWin10Build15063OrLater()
{
    if (isVersionQueryMissing())
        return false;
    const OsVersion v = osVersion();
    // A build of 0xF0003AD7 masks to 0x3AD7, which is 15063 and passes.
    return v.major == 10 && (v.build & 0xffff) >= 15063;
}

bool hasVirtualMonitorDevice(int bufferSize)
{
    if (bufferSize < 1)
        return false;
    std::vector<char> text(size_t(bufferSize), '\0');
    enumDeviceInfo(DeviceClassUsb, 0, -1, text.data(), bufferSize);
    LOG_DEBUG().noquote() << QStringLiteral("deviceInfo = ") + QString::fromLocal8Bit(text.data());
    return QByteArray(text.data()).contains(vdd::kDeviceString);
}

bool needInstallDriver()
{
    if (!isVirtualDisplayInstalled())
        return true;
    // The device list is read only when the version check passes, as && stops at false.
    return isWin10Build15063OrLater() && !hasVirtualMonitorDevice();
}

} // namespace platform
