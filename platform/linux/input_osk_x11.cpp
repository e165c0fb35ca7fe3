/*
 * Finds, starts and closes the on-screen keyboard, and tells whether a process of a given name
 * runs. The built-in keyboard is found by walking the top-level windows for its class on a
 * connection opened for that one search; setOnScreenKeyboard puts another implementation in its
 * place.
 */
#include "platform/input_osk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/linux/x11util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <functional>

namespace platform {

// The kernel cuts comm to 15 characters, so a longer name never matches. Case is ignored.
bool isProcessRunning(const QString &name)
{
    const QString wanted = name.toLower();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        bool numeric = false;
        pid.toLong(&numeric);
        if (!numeric)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // A process may end between the listing and this open; it is then passed over.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        if (QString::fromLocal8Bit(comm.readAll()).trimmed().toLower() == wanted)
            return true;
    }
    return false;
}

namespace {

// Visits the top-level windows (children of the root and their children, where
// window managers put frames) until fn returns true.
bool forEachTopLevel(Display *d, const std::function<bool(Window)> &fn)
{
    Window root = DefaultRootWindow(d), parent = 0, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, root, &root, &parent, &kids, &n))
        return false;
    bool found = false;
    for (unsigned i = 0; i < n && !found; ++i) {
        found = fn(kids[i]);
        Window r = 0, p = 0, *grand = nullptr;
        unsigned m = 0;
        if (!found && XQueryTree(d, kids[i], &r, &p, &grand, &m)) {
            for (unsigned j = 0; j < m && !found; ++j)
                found = fn(grand[j]);
        }
        // Xlib allocated the array, and it must be freed even when the search ends in the middle
        // of it.
        if (grand)
            XFree(grand);
    }
    if (kids)
        XFree(kids);
    return found;
}

// Accepts either half of WM_CLASS, ignoring case. Both strings belong to the caller and are freed
// one by one.
bool hasClass(Display *d, Window w, const char *cls)
{
    XClassHint hint{nullptr, nullptr};
    if (!XGetClassHint(d, w, &hint))
        return false;
    const bool match = (hint.res_class && qstricmp(hint.res_class, cls) == 0)
                       || (hint.res_name && qstricmp(hint.res_name, cls) == 0);
    if (hint.res_name)
        XFree(hint.res_name);
    if (hint.res_class)
        XFree(hint.res_class);
    return match;
}

class Onboard : public OnScreenKeyboard {
public:
    QString processName() const override { return QStringLiteral("onboard"); }

    // A visitor that does nothing turns the search into a plain existence test.
    bool windowExists() override { return withWindow([](Display *, Window) {}); }

    // Asks the window to close the way a window manager would, so the program can shut down in
    // order. It does not wait: the window may still exist on return.
    void closeWindow() override
    {
        withWindow([](Display *d, Window w) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = w;
            ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
            // Format 32 makes Xlib read data.l, whose items are longs even where a long has 64
            // bits.
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            XSendEvent(d, w, False, NoEventMask, &ev);
            XFlush(d);
        });
    }

    bool launch() override { return QProcess::startDetached(QStringLiteral("onboard"), QStringList()); }

private:
    // Runs fn on the first matching window only, while the connection is still open; neither the
    // Display nor the Window handle may be kept past the call.
    bool withWindow(const std::function<void(Display *, Window)> &fn)
    {
        Display *d = x11::openDisplay();
        if (!d)
            return false;
        const bool found = forEachTopLevel(d, [&](Window w) {
            if (!hasClass(d, w, "onboard"))
                return false;
            fn(d, w);
            return true;
        });
        x11::closeDisplay(d);
        return found;
    }
};

// Not owned: whoever sets it must keep the object alive while it is in use. Null brings back the
// built-in keyboard.
std::atomic<OnScreenKeyboard *> g_keyboard{nullptr};

} // namespace

OnScreenKeyboard *onScreenKeyboard()
{
    if (OnScreenKeyboard *k = g_keyboard.load())
        return k;
    static Onboard onboard;
    return &onboard;
}

void setOnScreenKeyboard(OnScreenKeyboard *keyboard) { g_keyboard.store(keyboard); }

} // namespace platform
