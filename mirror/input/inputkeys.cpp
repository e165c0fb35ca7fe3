#include "mirror/input/inputkeys.h"

#include "platform/input.h"

namespace {
constexpr int kVirtualKeyBase = 4095;
}

void sendKey(int code, bool down)
{
    unsigned flags = down ? 0u : unsigned(platform::KeyUp);
    if (code < kVirtualKeyBase) {
        flags |= platform::KeyScanCode;
    } else {
        code -= kVirtualKeyBase;
    }
    const quint8 virtualKey = quint8(code & 0xFF);
    const quint8 scan = quint8((code + 0x80) & 0xFF);
    platform::inputInjector()->keyEvent(virtualKey, scan, flags);
}

void pressKey(int code) { sendKey(code, true); }

void releaseKey(int code) { sendKey(code, false); }
