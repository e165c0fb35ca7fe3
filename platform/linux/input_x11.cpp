// Input injection through XTest, on a private X connection guarded by a mutex
// (the reverse-input thread and the key helpers may call from different threads).
#include "platform/input.h"

#include "kits/logger.h"

#include <QHash>
#include <QMutex>
#include <QVector>

#include "platform/linux/x11util.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

#include <atomic>

namespace platform {

// Maps 0 to 0 and the last pixel to 65535: with an extent of 1920, pixel 960 gives 960 * 65535 /
// 1919 = 32784. The product is taken in 64 bits because it passes the int range from pixel 32769
// on. Pixels outside the extent are not clamped.
int normalizedMouseCoordinate(int pixel, int extent)
{
    if (extent <= 1)
        return 0;
    return int(qint64(pixel) * 65535 / (extent - 1));
}

// Gives the key that carries the character on a US layout, not whether Shift is needed: 'a' and
// 'A' both give 0x41. 0xFF means no key.
quint8 virtualKeyForChar(quint32 ch)
{
    if (ch >= 'a' && ch <= 'z')
        return quint8(ch - 'a' + 'A');
    if ((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == ' ')
        return quint8(ch);
    // The position in the string is the digit: '%' stands at index 5 and gives '5'.
    static const char shiftedDigits[] = ")!@#$%^&*(";
    for (int i = 0; i < 10; ++i)
        if (ch == quint32(shiftedDigits[i]))
            return quint8('0' + i);
    struct Oem { char plain, shifted; quint8 vk; };
    static const Oem oem[] = {
        {';', ':', 0xBA}, {'=', '+', 0xBB}, {',', '<', 0xBC}, {'-', '_', 0xBD},
        {'.', '>', 0xBE}, {'/', '?', 0xBF}, {'`', '~', 0xC0}, {'[', '{', 0xDB},
        {'\\', '|', 0xDC}, {']', '}', 0xDD}, {'\'', '"', 0xDE},
    };
    for (const Oem &o : oem)
        if (ch == quint32(o.plain) || ch == quint32(o.shifted))
            return o.vk;
    return 0xFF;
}

// Returns scan code set 1 values, or 0 for a key without one. Keys that differ only by the
// extended prefix share a code, such as left and right Control at 0x1D, so the caller has to carry
// the extended flag separately.
quint8 scanCodeForVirtualKey(quint8 vk)
{
    // Codes run on without gaps along each letter row, so the position is enough: 'E' is third in
    // the first row and gives 0x10 + 2 = 0x12.
    static const char row1[] = "QWERTYUIOP", row2[] = "ASDFGHJKL", row3[] = "ZXCVBNM";
    for (int i = 0; row1[i]; ++i)
        if (vk == quint8(row1[i])) return quint8(0x10 + i);
    for (int i = 0; row2[i]; ++i)
        if (vk == quint8(row2[i])) return quint8(0x1E + i);
    for (int i = 0; row3[i]; ++i)
        if (vk == quint8(row3[i])) return quint8(0x2C + i);
    if (vk >= '1' && vk <= '9')
        return quint8(0x02 + vk - '1');
    if (vk >= 0x70 && vk <= 0x79) // F1..F10
        return quint8(0x3B + vk - 0x70);
    if (vk >= 0x60 && vk <= 0x69) { // numeric keypad 0..9
        // Indexed by digit, since the keypad's codes follow its rows and not the numbers: 0x65,
        // the 5, gives 0x4C.
        static const quint8 kp[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
        return kp[vk - 0x60];
    }
    switch (vk) {
    case '0': return 0x0B;
    case 0x08: return 0x0E; case 0x09: return 0x0F; case 0x0D: return 0x1C;
    case 0x10: case 0xA0: return 0x2A; case 0xA1: return 0x36;
    case 0x11: case 0xA2: case 0xA3: return 0x1D;
    case 0x12: case 0xA4: case 0xA5: return 0x38;
    case 0x14: return 0x3A; case 0x1B: return 0x01; case 0x20: return 0x39;
    case 0x21: return 0x49; case 0x22: return 0x51; case 0x23: return 0x4F; case 0x24: return 0x47;
    case 0x25: return 0x4B; case 0x26: return 0x48; case 0x27: return 0x4D; case 0x28: return 0x50;
    case 0x2D: return 0x52; case 0x2E: return 0x53; case 0x0C: return 0x4C;
    case 0x7A: return 0x57; case 0x7B: return 0x58;
    case 0x6A: return 0x37; case 0x6B: return 0x4E; case 0x6D: return 0x4A; case 0x6E: return 0x53; case 0x6F: return 0x35;
    case 0x90: return 0x45; case 0x91: return 0x46;
    case 0xBA: return 0x27; case 0xBB: return 0x0D; case 0xBC: return 0x33; case 0xBD: return 0x0C;
    case 0xBE: return 0x34; case 0xBF: return 0x35; case 0xC0: return 0x29; case 0xDB: return 0x1A;
    case 0xDC: return 0x2B; case 0xDD: return 0x1B; case 0xDE: return 0x28;
    case 0x5B: return 0x5B; case 0x5C: return 0x5C; case 0x5D: return 0x5D;
    default: return 0;
    }
}

// Returns 0 for a key without a keysym. The extended flag picks the right-hand Control and Alt,
// the keypad's Enter and the dedicated navigation keys; codes that already name a side, such as
// 0xA2 and 0xA3, ignore it.
unsigned long keysymForVirtualKey(quint8 vk, bool extended)
{
    // Letters give the lower-case keysym, the key's unshifted level. Capitals come from a Shift
    // key sent as an event of its own.
    if (vk >= 'A' && vk <= 'Z')
        return XK_a + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return XK_0 + (vk - '0');
    if (vk >= 0x60 && vk <= 0x69)
        return XK_KP_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87)
        return XK_F1 + (vk - 0x70);
    // Navigation keys: the extended flag tells the dedicated key from the keypad one.
    auto nav = [extended](unsigned long dedicated, unsigned long keypad) { return extended ? dedicated : keypad; };
    switch (vk) {
    case 0x03: return XK_Break;
    case 0x08: return XK_BackSpace;
    case 0x09: return XK_Tab;
    case 0x0C: return XK_Clear;
    case 0x0D: return extended ? XK_KP_Enter : XK_Return;
    case 0x10: case 0xA0: return XK_Shift_L;
    case 0xA1: return XK_Shift_R;
    case 0x11: return extended ? XK_Control_R : XK_Control_L;
    case 0xA2: return XK_Control_L;
    case 0xA3: return XK_Control_R;
    case 0x12: return extended ? XK_Alt_R : XK_Alt_L;
    case 0xA4: return XK_Alt_L;
    case 0xA5: return XK_Alt_R;
    case 0x13: return XK_Pause;
    case 0x14: return XK_Caps_Lock;
    case 0x15: return XK_Kana_Shift;
    case 0x19: return XK_Kanji;
    case 0x1B: return XK_Escape;
    case 0x20: return XK_space;
    case 0x21: return nav(XK_Prior, XK_KP_Prior);
    case 0x22: return nav(XK_Next, XK_KP_Next);
    case 0x23: return nav(XK_End, XK_KP_End);
    case 0x24: return nav(XK_Home, XK_KP_Home);
    case 0x25: return nav(XK_Left, XK_KP_Left);
    case 0x26: return nav(XK_Up, XK_KP_Up);
    case 0x27: return nav(XK_Right, XK_KP_Right);
    case 0x28: return nav(XK_Down, XK_KP_Down);
    case 0x29: return XK_Select;
    case 0x2B: return XK_Execute;
    case 0x2C: return XK_Print;
    case 0x2D: return nav(XK_Insert, XK_KP_Insert);
    case 0x2E: return nav(XK_Delete, XK_KP_Delete);
    case 0x2F: return XK_Help;
    case 0x5B: return XK_Super_L;
    case 0x5C: return XK_Super_R;
    case 0x5D: return XK_Menu;
    case 0x6A: return XK_KP_Multiply;
    case 0x6B: return XK_KP_Add;
    case 0x6C: return XK_KP_Separator;
    case 0x6D: return XK_KP_Subtract;
    case 0x6E: return XK_KP_Decimal;
    case 0x6F: return XK_KP_Divide;
    case 0x90: return XK_Num_Lock;
    case 0x91: return XK_Scroll_Lock;
    case 0xBA: return XK_semicolon;
    case 0xBB: return XK_equal;
    case 0xBC: return XK_comma;
    case 0xBD: return XK_minus;
    case 0xBE: return XK_period;
    case 0xBF: return XK_slash;
    case 0xC0: return XK_grave;
    case 0xDB: return XK_bracketleft;
    case 0xDC: return XK_backslash;
    case 0xDD: return XK_bracketright;
    case 0xDE: return XK_apostrophe;
    default: return 0;
    }
}

// Expects a server that uses evdev keycodes. Plain 0x1E gives 30 + 8 = 38; extended 0x4B, the left
// arrow, gives 105 + 8 = 113. 0 means no key.
int x11KeycodeForScanCode(quint8 scan, bool extended)
{
    // X keycodes are evdev codes + 8; evdev numbers the main block like set 1.
    if (!extended)
        return (scan >= 0x01 && scan <= 0x58) ? scan + 8 : 0;
    int evdev = 0;
    switch (scan) {
    case 0x1C: evdev = 96; break;  // keypad Enter
    case 0x1D: evdev = 97; break;  // right Control
    case 0x35: evdev = 98; break;  // keypad /
    case 0x37: evdev = 99; break;  // Print
    case 0x38: evdev = 100; break; // right Alt
    case 0x46: evdev = 119; break; // Break
    case 0x47: evdev = 102; break; // Home
    case 0x48: evdev = 103; break; // Up
    case 0x49: evdev = 104; break; // Page Up
    case 0x4B: evdev = 105; break; // Left
    case 0x4D: evdev = 106; break; // Right
    case 0x4F: evdev = 107; break; // End
    case 0x50: evdev = 108; break; // Down
    case 0x51: evdev = 109; break; // Page Down
    case 0x52: evdev = 110; break; // Insert
    case 0x53: evdev = 111; break; // Delete
    case 0x5B: evdev = 125; break; // left Super
    case 0x5C: evdev = 126; break; // right Super
    case 0x5D: evdev = 127; break; // Menu
    default: return 0;
    }
    return evdev + 8;
}

namespace {

// The connection is opened on the first event. Each public method that touches it takes m_mutex,
// and the private helpers expect it to be held already; as QMutex is not recursive, a helper must
// not call a public event method.
class X11Injector : public InputInjector {
public:
    ~X11Injector() override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_display)
            return;
        // Give the borrowed keycodes back their empty mapping.
        for (auto it = m_scratchKeysym.cbegin(); it != m_scratchKeysym.cend(); ++it) {
            // The keymap belongs to the server and outlives this connection, so borrowed keys
            // would stay mapped after the process ends.
            KeySym none = NoSymbol;
            XChangeKeyboardMapping(m_display, it.key(), 1, &none, 1);
        }
        x11::closeDisplay(m_display);
    }

    // The order matters when one call carries several flags: the pointer moves first, then buttons
    // go down, then up, so a move with press and release becomes a click at the new place.
    void mouseEvent(unsigned flags, int x, int y, int wheelData) override
    {
        QMutexLocker lock(&m_mutex);
        if (!open())
            return;
        if (flags & MouseMove)
            XTestFakeMotionEvent(m_display, -1, x, y, CurrentTime);
        struct B { unsigned down, up; unsigned button; };
        // X numbers the middle button 2 and the right one 3.
        static const B buttons[] = {{MouseLeftDown, MouseLeftUp, 1}, {MouseRightDown, MouseRightUp, 3},
                                    {MouseMiddleDown, MouseMiddleUp, 2}};
        for (const B &b : buttons)
            if (flags & b.down)
                XTestFakeButtonEvent(m_display, b.button, True, CurrentTime);
        for (const B &b : buttons)
            if (flags & b.up)
                XTestFakeButtonEvent(m_display, b.button, False, CurrentTime);
        if (flags & MouseWheel) {
            // X scrolls in whole notches (buttons 4 up, 5 down); keep the remainder.
            m_wheelRest += wheelData;
            // Two events of half a notch make one click; half a notch up and then half a notch
            // down cancel out. Less than one notch is left over after both loops.
            while (m_wheelRest >= kWheelDelta) {
                click(4);
                m_wheelRest -= kWheelDelta;
            }
            while (m_wheelRest <= -kWheelDelta) {
                click(5);
                m_wheelRest += kWheelDelta;
            }
        }
        XFlush(m_display);
    }

    // With KeyScanCode the position on the keyboard decides and vk is ignored. Otherwise the
    // keysym is looked up in the server's current layout, so the same vk can land on another key.
    // A key that is not found is dropped.
    void keyEvent(quint8 vk, quint8 scan, unsigned flags) override
    {
        QMutexLocker lock(&m_mutex);
        if (!open())
            return;
        const bool extended = flags & KeyExtended;
        int keycode = 0;
        if (flags & KeyScanCode) {
            keycode = x11KeycodeForScanCode(scan, extended);
        } else if (KeySym ks = keysymForVirtualKey(vk, extended)) {
            keycode = XKeysymToKeycode(m_display, ks);
        }
        if (keycode <= 0)
            return;
        XTestFakeKeyEvent(m_display, unsigned(keycode), (flags & KeyUp) ? False : True, CurrentTime);
        XFlush(m_display);
    }

    // Types one UTF-16 unit whatever the layout, without touching the modifiers. Press and release
    // come as two calls and must resolve to the same keycode, which the table of borrowed keys
    // sees to for characters without a key.
    void unicodeEvent(quint16 unit, bool down) override
    {
        QMutexLocker lock(&m_mutex);
        if (!open())
            return;
        KeySym ks;
        switch (unit) {
        case 0x08: ks = XK_BackSpace; break;
        case 0x09: ks = XK_Tab; break;
        case 0x0A: case 0x0D: ks = XK_Return; break;
        case 0x1B: ks = XK_Escape; break;
        default:
            if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || (unit >= 0xD800 && unit <= 0xDFFF))
                return; // no keysym stands for a control character or half a surrogate pair
            // Latin-1 keysyms equal their character codes, so 0xE9 stays 0xE9; above that X adds
            // 0x01000000 to the code point, and 0x20AC becomes 0x010020AC.
            ks = unit < 0x100 ? KeySym(unit) : KeySym(0x01000000 + unit);
        }
        int keycode = XKeysymToKeycode(m_display, ks);
        // XKeysymToKeycode also finds symbols on shifted levels. On a US layout 'A' leads to the
        // key of 'a', and pressing that without Shift would type the small letter.
        if (keycode && XkbKeycodeToKeysym(m_display, KeyCode(keycode), 0, 0) != ks)
            keycode = 0; // only on a shifted level: use a key of its own instead
        if (!keycode)
            keycode = scratchKeycodeFor(ks, down);
        if (!keycode)
            return;
        XTestFakeKeyEvent(m_display, unsigned(keycode), down ? True : False, CurrentTime);
        XFlush(m_display);
    }

    bool touchAvailable() const override { return true; }

    // Returns false only when the display cannot be opened; contacts with another id than 0 are
    // ignored without an error.
    bool injectTouch(const QVector<TouchContact> &contacts) override
    {
        // No touch device here: the first contact drives the pointer and its left button.
        QMutexLocker lock(&m_mutex);
        if (!open())
            return false;
        for (const TouchContact &c : contacts) {
            if (c.pointerId != 0)
                continue;
            // The move goes ahead of the press, so the button goes down where the finger landed.
            if (c.pointerFlags & 0x30000) // down or update
                XTestFakeMotionEvent(m_display, -1, c.x, c.y, CurrentTime);
            // m_touchPressed keeps presses and releases paired: a repeated down does not press
            // again, and an up without a down sends nothing.
            if ((c.pointerFlags & 0x10000) && !m_touchPressed) {
                XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
                m_touchPressed = true;
            }
            if ((c.pointerFlags & TouchUp) && m_touchPressed) {
                XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
                m_touchPressed = false;
            }
        }
        XFlush(m_display);
        return true;
    }

private:
    // Must be called with m_mutex held. A failure is final for this object: later events return at
    // once, so the warning is logged a single time.
    bool open()
    {
        if (m_display)
            return true;
        if (m_failed)
            return false;
        m_display = x11::openDisplay();
        int ev, err, major, minor;
        // A display without XTest is closed again and treated like no display at all.
        if (m_display && !XTestQueryExtension(m_display, &ev, &err, &major, &minor)) {
            x11::closeDisplay(m_display);
            m_display = nullptr;
        }
        if (!m_display) {
            m_failed = true;
            LOG_WARN() << "input injection unavailable: no X display with XTest";
            return false;
        }
        findSpareKeycodes();
        return true;
    }

    void click(unsigned button)
    {
        XTestFakeButtonEvent(m_display, button, True, CurrentTime);
        XTestFakeButtonEvent(m_display, button, False, CurrentTime);
    }

    // Collects up to eight keycodes that have no symbol on any level, from the highest down. If
    // there are none, characters without a key of their own cannot be typed.
    void findSpareKeycodes()
    {
        int minKc = 0, maxKc = 0, perKc = 0;
        XDisplayKeycodes(m_display, &minKc, &maxKc);
        KeySym *map = XGetKeyboardMapping(m_display, KeyCode(minKc), maxKc - minKc + 1, &perKc);
        if (!map)
            return;
        for (int kc = maxKc; kc >= minKc && m_spare.size() < 8; --kc) {
            bool empty = true;
            // The map is one flat array with perKc symbols per keycode: with minKc 8 and perKc 7,
            // keycode 250 starts at (250 - 8) * 7 = 1694.
            for (int i = 0; i < perKc; ++i)
                empty = empty && map[(kc - minKc) * perKc + i] == NoSymbol;
            if (empty)
                m_spare.append(kc);
        }
        XFree(map);
    }

    // Characters without a key borrow an empty keycode. The mapping stays in
    // place after the release, because clients read the new keymap from the
    // server some time after they are told it changed; the spare keycodes are
    // reused in turn.
    int scratchKeycodeFor(KeySym ks, bool down)
    {
        // A character already mapped is reused, so its release finds the keycode of its press and
        // typing it again needs no keymap change.
        for (auto it = m_scratchKeysym.cbegin(); it != m_scratchKeysym.cend(); ++it)
            if (it.value() == ks)
                return it.key();
        // A release never borrows a key: without an earlier press there is nothing to let go.
        if (!down || m_spare.isEmpty())
            return 0;
        const int kc = m_spare.at(m_nextSpare);
        // With eight spares the ninth new character takes the first key again; the insert below
        // then replaces that key's old entry, so the table matches the server's keymap.
        m_nextSpare = (m_nextSpare + 1) % m_spare.size();
        // The same symbol on both levels makes the key type this character whether or not Shift is
        // down.
        KeySym both[2] = {ks, ks};
        XChangeKeyboardMapping(m_display, kc, 2, both, 1);
        // Returns once the server has taken the new mapping, before the caller sends the key event
        // that depends on it.
        XSync(m_display, False);
        m_scratchKeysym.insert(kc, ks);
        return kc;
    }

    QMutex m_mutex;
    Display *m_display = nullptr;
    bool m_failed = false;
    int m_wheelRest = 0;
    bool m_touchPressed = false;
    QVector<int> m_spare;
    int m_nextSpare = 0;
    // Maps a borrowed keycode to the keysym now on it. It also tells the destructor which keys to
    // clear.
    QHash<int, KeySym> m_scratchKeysym;
};

// Not owned: the injector set here must outlive its use. Null returns to the XTest one.
std::atomic<InputInjector *> g_override{nullptr};

} // namespace

InputInjector *inputInjector()
{
    if (InputInjector *o = g_override.load())
        return o;
    // Built on the first call that finds no override; its destructor runs at normal process exit
    // and gives the borrowed keycodes back.
    static X11Injector x11;
    return &x11;
}

void setInputInjector(InputInjector *injector) { g_override.store(injector); }

} // namespace platform
