#pragma once
// Keeps the display (and with it the session) awake while a cast runs.
//
// Holds are counted: the first one takes the inhibit, the last release gives
// it back, so a cast and a caller that wants the display kept on can hold it
// independently. Backing, in order:
//   0. on a Wayland desktop, first the desktop's inhibit portal
//      (org.freedesktop.portal.Inhibit, idle), released by closing its request;
//   1. org.freedesktop.ScreenSaver.Inhibit on the session bus, when the bus
//      and that service exist (the desktop then also keeps from sleeping);
//   2. else, on the X display: the screen saver reset at half its time-out
//      (the user's settings stay as they are) and DPMS suspended, then
//      enabled again on release when it was enabled before. Not on a Wayland
//      desktop: Xwayland's screen saver holds nothing of the desktop's.
// With neither, a hold does nothing but log once why.
// Thread-safe; the calls return once the inhibit is taken or released.

namespace platform {

enum class DisplayAwakeBacking {
    Nothing,            // not held, or nothing to ask
    InhibitPortal,      // org.freedesktop.portal.Inhibit (a Wayland desktop)
    ScreenSaverService, // org.freedesktop.ScreenSaver on the session bus
    XScreenSaver,       // X screen-saver reset and DPMS suspended
};

void holdDisplayAwake();
void releaseDisplayAwake();

// What the current hold uses (Nothing while nothing holds it).
DisplayAwakeBacking displayAwakeBacking();

// A hold for the lifetime of a scope.
class DisplayAwakeHold {
public:
    DisplayAwakeHold() { holdDisplayAwake(); }
    ~DisplayAwakeHold() { releaseDisplayAwake(); }
    DisplayAwakeHold(const DisplayAwakeHold &) = delete;
    DisplayAwakeHold &operator=(const DisplayAwakeHold &) = delete;
};

} // namespace platform
