// The real capture back ends and encoders of the capture-encode-send loop.
#include "mirror/stream/desktop_namager_factories.h"

#include "app/settings.h"
#include "encoder/core/FFEncoder.h"
#include "encoder/core/QSVEncoder.h"
#include "kits/logger.h"
#include "mirror/capture/desktop_castcapture.h"
#include "mirror/capture/desktop_dccapture.h"
#include "mirror/capture/desktop_dxgicapture.h"
#include "mirror/capture/desktop_excapture.h"
#include "mirror/capture/desktop_pwcapture.h"
#include "mirror/virtual/virtualmonitor.h"
#include "platform/clock.h"
#include "platform/displaygeometry.h"

#include <QThread>

// The order of the tests is the rule. The desktop's screen cast comes first, so it wins even with
// the extended screen on, and each later test relies on the earlier ones having failed.
GrabberFactory::Kind GrabberFactory::choose(const Situation &s)
{
    // Through the desktop the extended screen is a stream as the screen is.
    if (s.throughDesktop && s.target == s.desktop) {
        LOG_INFO() << "Use capture screen cast";
        return Kind::ScreenCast;
    }
    if (s.extendScreen && s.virtualMonitorPrimaryOrAbsent)
        return Kind::Screen;
    // Tested before the target, so while a virtual monitor exists even a cast of a single window
    // gets its grabber.
    if (hasVirtualMonitor()) {
        LOG_INFO() << "Use capture idd";
        return Kind::VirtualMonitor;
    }
    if (s.target != s.desktop)
        return Kind::Window;
    if (s.throughDesktop) {
        LOG_INFO() << "Use capture screen cast";
        return Kind::ScreenCast;
    }
    // Once markDuplicationFailed has been called, a later choice for the desktop drops to the
    // plain grabber below.
    if (duplicationAvailable() && !duplicationFailed()) {
        LOG_INFO() << "Use caputue dx";
        return Kind::Duplication;
    }
    LOG_INFO() << "Use caputue dc";
    return Kind::Screen;
}

IScreenGrabber *GrabberFactory::make(Kind kind, HWND target)
{
    switch (kind) {
    case Kind::Window:
        return new desktop_pwcapture(target);
    case Kind::Duplication:
        return new desktop_dxgicapture(target);
    case Kind::VirtualMonitor:
        // The monitor may have gone since choose() saw it; the plain grabber then takes over on
        // target.
        if (MonitorDevice *device = getVirtualMonitorDevice())
            return new desktop_excapture(device);
        break;
    case Kind::ScreenCast:
        return makeScreenCast(nullptr);
    case Kind::Screen:
        break;
    }
    return new desktop_dccapture(target);
}

IScreenGrabber *GrabberFactory::makeScreenCast(std::shared_ptr<platform::ScreenCastStream> stream)
{
    return new desktop_castcapture(std::move(stream));
}

// The leading :: reaches the global function; without it the member would call itself without end.
int GrabberFactory::createVirtualMonitor() { return ::createVirtualMonitor(); }
void GrabberFactory::destroyVirtualMonitor() { ::destroyVirtualMonitor(); }
bool GrabberFactory::hasVirtualMonitor() { return getVirtualMonitorDevice() != nullptr; }
void GrabberFactory::fitMonitorResolution(int width, int height) { ::fitMonitorResolution(width, height); }
bool GrabberFactory::duplicationAvailable() { return isDxgiAvailable(); }
bool GrabberFactory::duplicationFailed() { return desktopDuplicationFailed(); }
void GrabberFactory::markDuplicationFailed() { setDesktopDuplicationFailed(); }

IScreenEncoder *EncoderFactory::create(const Request &r)
{
    // Read once, so the log line below shows the same value the decision used.
    const int setting = hardwareSetting();
    const bool tried = !r.hardwareFailed && setting != 0 && r.sourceHeight != 1824;
    if (tried) {
        // Reached only when hardware is allowed: a source height of 1824 goes to software without
        // the probe being asked. Only the exact answer 1 counts as usable.
        if (quickSyncSupported() == 1) {
            LOG_DEBUG() << "desktop_namager::ScreenEncoderInit" << "useHWEncoder";
            IScreenEncoder *hw = makeHardware();
            if (hw->Init(r.sourceWidth, r.sourceHeight, 0, r.frameRate, r.bitRate, r.outputWidth, r.outputHeight)
                == 0)
                return hw;
            // r is const, so this failure is not recorded here. The next create() tries hardware
            // again unless the caller sets hardwareFailed.
            hw->Close();
            delete hw;
        } else {
            LOG_DEBUG() << "desktop_namager::ScreenEncoderInit" << "other Encoder";
        }
    } else {
        LOG_DEBUG() << "desktop_namager::ScreenEncoderInit" << "useFFEncoder"
                    << " getHardwareEncode " << setting << "height" << r.sourceHeight;
    }
    IScreenEncoder *sw = makeSoftware();
    // Init gives 0 on success, and the software encoder is the last resort, so the caller must be
    // ready for null.
    if (sw->Init(r.sourceWidth, r.sourceHeight, 0, r.frameRate, r.bitRate, r.outputWidth, r.outputHeight) != 0) {
        // A dead encoder would make the loop run without ever sending.
        LOG_ERROR() << "desktop_namager: the software encoder cannot start";
        sw->Close();
        delete sw;
        return nullptr;
    }
    LOG_DEBUG() << "Use FFEncoder";
    return sw;
}

int EncoderFactory::quickSyncSupported() { return isQuickSyncSupported(); }
IScreenEncoder *EncoderFactory::makeHardware() { return new QSVEncoder; }
IScreenEncoder *EncoderFactory::makeSoftware() { return new FFEncoder; }
int EncoderFactory::hardwareSetting() { return readHardwareEncode(); }

// The 32-bit millisecond count wraps after about 49.7 days. Elapsed time should be an unsigned
// difference, which survives the wrap: 5 - 4294967290 gives 11.
quint32 LoopClock::now() { return platform::tickCount(); }

void LoopClock::sleep(int ms)
{
    // The guard keeps a negative wait from turning into a huge unsigned one, so callers may pass a
    // remaining time that has already run out.
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

// Works on a copy, so the caller's set keeps its empty members, while factories already given are
// shared rather than duplicated. Every member of the result is non-null.
EngineFactories EngineFactories::withDefaults() const
{
    EngineFactories f = *this;
    if (!f.grabbers)
        f.grabbers = std::make_shared<GrabberFactory>();
    if (!f.encoders)
        f.encoders = std::make_shared<EncoderFactory>();
    if (!f.clock)
        f.clock = std::make_shared<LoopClock>();
    return f;
}
