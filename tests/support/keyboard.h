#pragma once
// The hot-key tests' keyboard and "another program" on the test's X server:
// chords typed through XTest, and grabs held by a second X client.

#include <QString>
#include <QStringList>
#include <QVector>

#include "platform/linux/x11util.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "tests/support/x11undef.h"

class TestKeyboard {
public:
    // Opened and closed under the program's X lock, like its own connections.
    TestKeyboard() : m_dpy(platform::x11::openDisplay()) {}
    ~TestKeyboard() { platform::x11::closeDisplay(m_dpy); }
    TestKeyboard(const TestKeyboard &) = delete;
    TestKeyboard &operator=(const TestKeyboard &) = delete;

    bool ok() const { return m_dpy != nullptr; }

    // Presses the chord ("Ctrl+Shift+K") and lets it go, modifiers first down
    // and last up, as a hand does.
    void type(const QString &chord)
    {
        QVector<unsigned> codes;
        for (const QString &part : chord.split(QLatin1Char('+')))
            codes << keycode(part);
        for (unsigned code : codes)
            XTestFakeKeyEvent(m_dpy, code, 1, 0);
        for (int i = codes.size() - 1; i >= 0; --i)
            XTestFakeKeyEvent(m_dpy, codes.at(i), 0, 0);
        XSync(m_dpy, 0);
    }

    // Turns a lock key ("Caps_Lock", "Num_Lock") on or off by tapping it.
    void tap(const char *keysymName)
    {
        const unsigned code = XKeysymToKeycode(m_dpy, XStringToKeysym(keysymName));
        XTestFakeKeyEvent(m_dpy, code, 1, 0);
        XTestFakeKeyEvent(m_dpy, code, 0, 0);
        XSync(m_dpy, 0);
    }

    // Grabs the chord on the root window as another program would (without
    // the lock mixes); false when the server refuses.
    bool grab(const QString &chord, bool on)
    {
        unsigned mods = 0;
        unsigned code = 0;
        for (const QString &part : chord.split(QLatin1Char('+'))) {
            if (part == QLatin1String("Ctrl"))
                mods |= ControlMask;
            else if (part == QLatin1String("Shift"))
                mods |= ShiftMask;
            else if (part == QLatin1String("Alt"))
                mods |= Mod1Mask;
            else
                code = keycode(part);
        }
        s_failed = false;
        XErrorHandler previous = XSetErrorHandler(&TestKeyboard::onError);
        if (on)
            XGrabKey(m_dpy, int(code), mods, DefaultRootWindow(m_dpy), 1, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(m_dpy, int(code), mods, DefaultRootWindow(m_dpy));
        XSync(m_dpy, 0);
        XSetErrorHandler(previous);
        return !s_failed;
    }

private:
    unsigned keycode(const QString &part) const
    {
        const char *name = part == QLatin1String("Ctrl")    ? "Control_L"
                           : part == QLatin1String("Shift") ? "Shift_L"
                           : part == QLatin1String("Alt")   ? "Alt_L"
                                                            : nullptr;
        const KeySym sym = name ? XStringToKeysym(name) : XStringToKeysym((part.size() == 1 ? part.toLower() : part).toLatin1().constData());
        return XKeysymToKeycode(m_dpy, sym);
    }

    static int onError(Display *, XErrorEvent *)
    {
        s_failed = true;
        return 0;
    }

    Display *m_dpy;
    static inline bool s_failed = false;
};
