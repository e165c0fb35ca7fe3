// The real capture back ends of the capture-encode-send loop.
#include "mirror/stream/desktop_namager.h"

#include "encoder/core/QSVEncoder.h"

#include "mirror/capture/desktop_dccapture.h"
#include "mirror/capture/desktop_dxgicapture.h"
#include "mirror/capture/desktop_excapture.h"
#include "mirror/capture/desktop_pwcapture.h"
#include "mirror/virtual/virtualmonitor.h"
#include "platform/clock.h"

#include <QThread>

namespace {

// Turns a kind already chosen into a new grabber, which the caller then owns. A kind that breaks
// out of the switch ends at the plain grabber on target, so the result is not null.
IScreenGrabber *makeGrabber(desktop_namager::GrabberKind kind, HWND target)
{
    switch (kind) {
    case desktop_namager::GrabberKind::Window:
        return new desktop_pwcapture(target);
    case desktop_namager::GrabberKind::Duplication:
        return new desktop_dxgicapture(target);
    case desktop_namager::GrabberKind::VirtualMonitor:
        // The device is looked up at this moment and can be null even though the kind asked for
        // it. The grabber built here takes the device and ignores target.
        if (MonitorDevice *device = getVirtualMonitorDevice())
            return new desktop_excapture(device);
        break;
    case desktop_namager::GrabberKind::Screen:
        break;
    }
    return new desktop_dccapture(target);
}

} // namespace

desktop_namager::Backends desktop_namager::defaultBackends()
{
    Backends b;
    b.makeGrabber = makeGrabber;
    b.createVirtualMonitor = [] { return createVirtualMonitor(); };
    b.destroyVirtualMonitor = [] { destroyVirtualMonitor(); };
    // Asked afresh on every call, so the answer follows a monitor created or destroyed after this
    // table was filled.
    b.hasVirtualMonitor = [] { return getVirtualMonitorDevice() != nullptr; };
    b.fitMonitorResolution = [](int w, int h) { fitMonitorResolution(w, h); };
    b.duplicationFailed = [] { return desktopDuplicationFailed(); };
    b.markDuplicationFailed = [] { setDesktopDuplicationFailed(); };
    b.quickSyncSupported = [] { return isQuickSyncSupported(); };
    b.makeHardwareEncoder = []() -> IScreenEncoder * { return new QSVEncoder; };
    b.loopClock = [] { return platform::tickCount(); };
    // Zero returns at once. A negative wait must not reach the cast, where -1 would become a huge
    // unsigned sleep.
    b.loopSleep = [](int ms) {
        if (ms > 0)
            QThread::msleep(ulong(ms));
    };
    return b;
}
