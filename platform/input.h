#pragma once
// Input injection into the local desktop: the mouse, key and touch calls the
// reverse-input code makes, with the flag values of the receiver's protocol
// tables. The X11 implementation goes through XTest; tests install a
// recording injector instead.

#include <QRect>
#include <QVector>
#include <QtGlobal>

namespace platform {

// Mouse event flags.
enum MouseFlag : unsigned {
    MouseMove = 0x0001,
    MouseLeftDown = 0x0002,
    MouseLeftUp = 0x0004,
    MouseRightDown = 0x0008,
    MouseRightUp = 0x0010,
    MouseMiddleDown = 0x0020,
    MouseMiddleUp = 0x0040,
    MouseWheel = 0x0800,
    MouseAbsolute = 0x8000,
};

// Key event flags.
enum KeyFlag : unsigned {
    KeyExtended = 0x1,
    KeyUp = 0x2,
    KeyUnicode = 0x4,
    KeyScanCode = 0x8,
};

// Touch pointer flags.
enum TouchFlag : unsigned {
    TouchDown = 0x10006,   // down, in range, in contact
    TouchUpdate = 0x20006, // update, in range, in contact
    TouchUp = 0x40000,
};

// Wheel data of one notch.
constexpr int kWheelDelta = 120;

struct TouchContact {
    int pointerId = 0;       // 0 first contact, 1 second
    int x = 0;               // desktop pixels
    int y = 0;
    QRect contactArea;       // (x - 2, y - 2) to (x + 2, y + 2)
    unsigned pointerFlags = 0;
    unsigned touchMask = 0;  // 7: contact area, orientation, pressure
    int orientation = 0;
    int pressure = 0;
};

class InputInjector {
public:
    virtual ~InputInjector() = default;

    // One mouse event. x, y are desktop pixels (used when MouseMove is set);
    // wheelData is in 1/120 notches, positive away from the user.
    virtual void mouseEvent(unsigned flags, int x, int y, int wheelData) = 0;
    // One key transition: virtual key and scan byte; KeyScanCode selects the
    // scan byte, otherwise the virtual key counts.
    virtual void keyEvent(quint8 virtualKey, quint8 scanCode, unsigned flags) = 0;
    // One UTF-16 code unit typed as a character, pressed or released.
    virtual void unicodeEvent(quint16 unit, bool down) = 0;
    // Whether touch input can be injected at all.
    virtual bool touchAvailable() const = 0;
    // One touch frame with every contact that takes part in it.
    virtual bool injectTouch(const QVector<TouchContact> &contacts) = 0;
};

// The process-wide injector: the X11 one unless a test installed another.
InputInjector *inputInjector();
// Installs an injector (not owned); null restores the X11 one.
void setInputInjector(InputInjector *injector);

// Absolute mouse coordinate normalised to 0..65535 over the primary screen:
// pixel * 65535 / (extent - 1).
int normalizedMouseCoordinate(int pixel, int extent);

// The virtual key a character sits on with the US layout (low byte; the shift
// state is not part of it), or 0xFF when no key produces it.
quint8 virtualKeyForChar(quint32 ch);
// The scan byte of a virtual key (US layout, set 1), 0 when it has none.
quint8 scanCodeForVirtualKey(quint8 virtualKey);

// X11 mapping helpers, exposed for tests.
// X keysym of a virtual key (US layout), 0 when unknown. extended picks the
// right-hand or navigation variant where one exists.
unsigned long keysymForVirtualKey(quint8 virtualKey, bool extended);
// X keycode (evdev + 8) for a set-1 scan byte; extended is the E0 prefix. 0 when unknown.
int x11KeycodeForScanCode(quint8 scanCode, bool extended);

} // namespace platform
