/*
 * Splits each key code at 4095 into a scan byte or a virtual key. sendKey injects the result
 * through the process's injector, while evdevKeyCode only translates it, for callers that inject
 * elsewhere, so both have to keep the same split.
 */
#include "mirror/input/inputkeys.h"

#include "platform/input.h"

#include <QtGlobal>

namespace {
constexpr int kVirtualKeyBase = 4095;
}

void sendKey(int code, bool down)
{
    unsigned flags = down ? 0u : unsigned(platform::KeyUp);
    if (code < kVirtualKeyBase) {
        flags |= platform::KeyScanCode;
    } else {
        // For example, 4132 becomes 37, virtual key 0x25.
        code -= kVirtualKeyBase;
    }
    const quint8 virtualKey = quint8(code & 0xFF);
    const quint8 scan = quint8((code + 0x80) & 0xFF);
    platform::inputInjector()->keyEvent(virtualKey, scan, flags);
}

void pressKey(int code) { sendKey(code, true); }

void releaseKey(int code) { sendKey(code, false); }

int evdevKeyCode(int code)
{
    // X keycodes are evdev codes plus 8, hence the subtraction; qMax gives 0 when the lookup finds
    // nothing usable.
    if (code < kVirtualKeyBase)
        return qMax(0, platform::x11KeycodeForScanCode(quint8((code + 0x80) & 0xFF), false) - 8);
    const quint8 vk = quint8((code - kVirtualKeyBase) & 0xFF);
    const quint8 scan = platform::scanCodeForVirtualKey(vk);
    if (scan == 0)
        return 0;
    // The arrows, the block above them, the Windows and menu keys, right
    // Control and Alt and keypad / are the E0 keys of their scan bytes.
    bool extended = false;
    switch (vk) {
    case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x28:
    case 0x2D: case 0x2E: case 0x5B: case 0x5C: case 0x5D: case 0x6F: case 0xA3: case 0xA5:
        extended = true;
        break;
    default:
        break;
    }
    return qMax(0, platform::x11KeycodeForScanCode(scan, extended) - 8);
}
