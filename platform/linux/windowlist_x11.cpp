/*
 * Lists the top-level windows of an X11 display and reads their titles, classes, states and icons
 * from window properties. Each public query that talks to the server opens its own connection, and
 * the list and the single-window query both build their result in one shared function. Windows
 * belong to other programs and can vanish at any moment, so requests run under an error trap and a
 * window that fails midway yields an empty record, which the list leaves out.
 */
#include "platform/windowlist.h"

#include "platform/linux/x11util.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace platform {

namespace {

// One property's items: 32-bit items as longs, 8-bit ones as bytes.
struct Property {
    std::vector<unsigned long> longs;
    QByteArray bytes;
    // Tells a property that exists but holds no items from one that is missing.
    bool present = false;
};

// maxItems counts 32-bit units whatever the format, so 4096 lets up to 16384 bytes of text
// through. A property of another type than the one asked for comes back present but without items.
Property readProperty(Display *dpy, Window w, const char *name, Atom type, long maxItems)
{
    Property out;
    // An atom that nobody has interned cannot name a property of any window, so the lookup ends
    // here without creating it.
    const Atom prop = XInternAtom(dpy, name, True);
    if (prop == None)
        return out;
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(dpy, w, prop, 0, maxItems, False, type, &actualType, &format, &count, &after, &data)
            != Success
        || !data) {
        return out;
    }
    out.present = actualType != None;
    if (format == 32) {
        // Xlib stores 32-bit items as C longs, which take 8 bytes each on 64-bit Linux; reading
        // them as 32-bit integers would split every item in two.
        const auto *items = reinterpret_cast<const unsigned long *>(data);
        out.longs.assign(items, items + count);
    } else if (format == 8) {
        out.bytes = QByteArray(reinterpret_cast<const char *>(data), int(count));
    }
    XFree(data);
    return out;
}

QString atomName(Display *dpy, Atom atom)
{
    char *name = XGetAtomName(dpy, atom);
    if (!name)
        return QString();
    const QString out = QString::fromLatin1(name);
    XFree(name);
    return out;
}

TopLevelWindow describe(Display *dpy, Window w)
{
    TopLevelWindow info;
    x11::ErrorTrap trap(dpy);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, w, &attrs) || trap.failed())
        return info;
    info.window = HWND(w);

    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    const Property netName = readProperty(dpy, w, "_NET_WM_NAME", utf8, 4096);
    if (!netName.bytes.isEmpty()) {
        info.title = QString::fromUtf8(netName.bytes);
    } else {
        const Property name = readProperty(dpy, w, "WM_NAME", AnyPropertyType, 4096);
        info.title = QString::fromLocal8Bit(name.bytes);
    }
    info.title.truncate(4095);

    const Property types = readProperty(dpy, w, "_NET_WM_WINDOW_TYPE", XA_ATOM, 32);
    QList<QString> typeNames;
    for (unsigned long t : types.longs)
        typeNames.append(atomName(dpy, Atom(t)));
    info.className = shellClassName(typeNames);
    if (info.className.isEmpty()) {
        XClassHint hint{nullptr, nullptr};
        if (XGetClassHint(dpy, w, &hint)) {
            info.className = QString::fromLocal8Bit(hint.res_class).left(259);
            XFree(hint.res_name);
            XFree(hint.res_class);
        }
    }
    static const char *const kToolTypes[] = {
        "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
        "_NET_WM_WINDOW_TYPE_SPLASH", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",
        "_NET_WM_WINDOW_TYPE_DND"};
    for (const QString &t : typeNames)
        for (const char *tool : kToolTypes)
            if (t == QLatin1String(tool))
                info.tool = true;
    // Windows that bypass the window manager, as menus and tooltips often do, count as tools
    // whatever type they declare.
    if (attrs.override_redirect)
        info.tool = true;

    Window owner = 0;
    // A hint that names no window or the window itself does not make it owned.
    info.owned = XGetTransientForHint(dpy, w, &owner) && owner != 0 && owner != w;

    const Atom wmStateAtom = XInternAtom(dpy, "WM_STATE", True);
    if (wmStateAtom != None) {
        const Property state = readProperty(dpy, w, "WM_STATE", wmStateAtom, 2);
        if (!state.longs.empty() && state.longs[0] == 3 /* IconicState */)
            info.minimised = true;
    }
    const Atom hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", True);
    const Property states = readProperty(dpy, w, "_NET_WM_STATE", XA_ATOM, 32);
    for (unsigned long s : states.longs)
        if (hidden != None && Atom(s) == hidden)
            info.minimised = true;
    // A minimised window is usually unmapped, so the map state alone would report it as not
    // visible.
    info.visible = attrs.map_state == IsViewable || info.minimised;
    // Catches a window destroyed after its attributes were read, whose record would otherwise be
    // half filled.
    if (trap.failed())
        return TopLevelWindow();
    return info;
}

} // namespace

// Gives docks and desktops the class names of the Windows taskbar and desktop. The first matching
// type in the list decides, and an empty result lets the caller use the window's own class.
QString shellClassName(const QList<QString> &windowTypes)
{
    for (const QString &t : windowTypes) {
        if (t == QLatin1String("_NET_WM_WINDOW_TYPE_DOCK"))
            return QStringLiteral("Shell_TrayWnd");
        if (t == QLatin1String("_NET_WM_WINDOW_TYPE_DESKTOP"))
            return QStringLiteral("Progman");
    }
    return QString();
}

// Returns the windows topmost first, or an empty list when no display can be opened.
QList<TopLevelWindow> topLevelWindows()
{
    QList<TopLevelWindow> out;
    x11::DisplayConnection dpy;
    if (!dpy)
        return out;
    const Window root = DefaultRootWindow(dpy.get());
    std::vector<Window> stack;
    {
        x11::ErrorTrap trap(dpy.get());
        const Property clients = readProperty(dpy.get(), root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW, 65536);
        // An empty client list is taken as the answer; only a missing or failed one leads to the
        // root's children, which under a window manager may be frames.
        if (clients.present && !trap.failed()) {
            for (unsigned long w : clients.longs)
                stack.push_back(Window(w));
        } else {
            Window rootReturn = 0, parent = 0;
            Window *children = nullptr;
            unsigned int n = 0;
            if (XQueryTree(dpy.get(), root, &rootReturn, &parent, &children, &n) && children) {
                stack.assign(children, children + n);
                XFree(children);
            }
        }
    }
    // Both lists run bottom to top.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        const TopLevelWindow info = describe(dpy.get(), *it);
        if (info.window)
            out.append(info);
    }
    return out;
}

TopLevelWindow describeWindow(HWND window)
{
    x11::DisplayConnection dpy;
    if (!dpy || window == 0)
        return TopLevelWindow();
    return describe(dpy.get(), Window(window));
}

// Picks the largest image whose longer side is at most 64, else the smallest there is: sides 16,
// 48 and 128 give 48, while 128 and 256 give 128.
QImage windowIcon(HWND window)
{
    x11::DisplayConnection dpy;
    if (!dpy || window == 0)
        return QImage();
    x11::ErrorTrap trap(dpy.get());
    // Width, height, then width * height ARGB values, for each image; a bounded read.
    const Property icon = readProperty(dpy.get(), Window(window), "_NET_WM_ICON", XA_CARDINAL, 1 << 20);
    if (trap.failed())
        return QImage();
    const std::vector<unsigned long> &v = icon.longs;
    // The size of the data serves as the index for nothing found, so empty data ends in a null
    // image.
    size_t best = v.size(), smallest = v.size();
    unsigned long bestSide = 0, smallestSide = ~0ul;
    for (size_t i = 0; i + 2 <= v.size();) {
        const unsigned long w = v[i], h = v[i + 1];
        // The limit of 1024 keeps w * h from overflowing, and the check against the remaining
        // items keeps the pixel loop inside the data. A bad or cut-off entry ends the scan, but
        // images found before it still count.
        if (w == 0 || h == 0 || w > 1024 || h > 1024 || v.size() - i - 2 < w * h)
            break;
        const unsigned long side = w > h ? w : h;
        if (side <= 64 && side > bestSide) {
            best = i;
            bestSide = side;
        }
        if (side < smallestSide) {
            smallest = i;
            smallestSide = side;
        }
        // Steps to the next header: a 16 by 16 image at 0 takes 2 + 256 items, so the next starts
        // at 258.
        i += 2 + w * h;
    }
    const size_t at = best < v.size() ? best : smallest;
    if (at >= v.size())
        return QImage();
    const int w = int(v[at]), h = int(v[at + 1]);
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = quint32(v[at + 2 + size_t(y) * size_t(w) + size_t(x)]);
    }
    return image;
}

} // namespace platform
