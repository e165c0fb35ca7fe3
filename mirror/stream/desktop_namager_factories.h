#pragma once
// What the capture-encode-send engine builds its grabber and encoder from,
// handed to it by its owner (the cast session; tests hand their own). Each
// factory makes the choice itself, first match wins, and writes the loop's
// log lines; a subclass replaces only the pieces it needs (a recording
// make(), a scripted hardware encoder, a clock of the test's own).
//
//   EngineFactories f;                       // empty members: the real ones
//   f.grabbers = std::make_shared<MyGrabbers>();
//   auto *e = new desktop_namager(address, f);

#include "encoder/core/IScreenEncoder.h"
#include "mirror/capture/IScreenGrabber.h"
#include "platform/types.h"

#include <QtGlobal>

#include <memory>

namespace platform {
class ScreenCastStream;
}

// The capture back ends, and what the choice among them asks.
class GrabberFactory {
public:
    // ScreenCast: the Wayland desktop's own screen cast, where duplication
    // would be chosen.
    enum class Kind { Screen, Duplication, VirtualMonitor, Window, ScreenCast };
    // What the engine knows when it picks a grabber.
    struct Situation {
        bool extendScreen = false;                  // the extended-screen setting
        bool virtualMonitorPrimaryOrAbsent = true;  // its last stored value
        HWND target = 0;
        HWND desktop = 0;
        // The screen is read through the desktop (a Wayland session): the X
        // root shows nothing there, so neither duplication nor the plain
        // grabber stands in for the desktop's screen cast.
        bool throughDesktop = false;
    };

    virtual ~GrabberFactory() = default;

    // First match wins: the plain grabber on an extended screen whose
    // virtual monitor is primary or gone; the virtual monitor's own grabber
    // while one exists; the window grabber for a window; duplication while
    // it is usable and has not failed in this process; else the plain one.
    // Through the desktop the screen cast takes duplication's place.
    Kind choose(const Situation &s);

    // A new grabber of that kind on target; a virtual-monitor grabber
    // without a monitor, and the Screen kind, are the plain grabber.
    virtual IScreenGrabber *make(Kind kind, HWND target);
    // The grabber of the desktop's screen cast (the ScreenCast kind).
    virtual IScreenGrabber *makeScreenCast(std::shared_ptr<platform::ScreenCastStream> stream);

    // The virtual monitor of the extended screen. create gives 0 on success.
    virtual int createVirtualMonitor();
    virtual void destroyVirtualMonitor();
    virtual bool hasVirtualMonitor();
    virtual void fitMonitorResolution(int width, int height);

    // Desktop duplication: available on this machine, and the process-wide
    // mark of a duplication that gave an empty picture (never chosen again).
    virtual bool duplicationAvailable();
    virtual bool duplicationFailed();
    virtual void markDuplicationFailed();
};

// The H.264 encoders.
class EncoderFactory {
public:
    struct Request {
        int sourceWidth = 0;
        int sourceHeight = 0;
        int frameRate = 25;
        int bitRate = 0;
        int outputWidth = 1920;
        int outputHeight = 1080;
        // This engine's hardware encoder failed once: not tried again.
        bool hardwareFailed = false;
    };

    virtual ~EncoderFactory() = default;

    // An encoder that has started, or null when none would. Quick Sync is
    // tried only when "HardwareEncode" allows it, no failure is recorded,
    // the source height is not 1824 and the probe says it is usable; a
    // hardware encoder that does not start is closed and deleted, and the
    // software one is made instead.
    IScreenEncoder *create(const Request &r);

    // 1 when the hardware encoder can be used (the process-wide probe).
    virtual int quickSyncSupported();
    virtual IScreenEncoder *makeHardware();
    virtual IScreenEncoder *makeSoftware();
    // "HardwareEncode", read at every choice.
    virtual int hardwareSetting();
};

// The loop's clock (milliseconds) and sleep: pacing, capture and encode
// times, key-frame intervals, the statistics minute. The grabber's
// WaitForChange is its other wait. Packet timestamps always take the tick
// count.
class LoopClock {
public:
    virtual ~LoopClock() = default;
    virtual quint32 now();
    virtual void sleep(int ms);
};

struct EngineFactories {
    std::shared_ptr<GrabberFactory> grabbers;
    std::shared_ptr<EncoderFactory> encoders;
    std::shared_ptr<LoopClock> clock;

    // The same set with every empty member replaced by the real one.
    EngineFactories withDefaults() const;
};
