#include "platform/windowstacking.h"

#include "platform/windowstate.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace platform {

void sendWindowRequests()
{
    if (QX11Info::isPlatformX11())
        xcb_flush(QX11Info::connection());
}

void setTransientFor(quintptr window, quintptr owner)
{
    if (!QX11Info::isPlatformX11() || !window || !owner)
        return;
    const xcb_window_t value = xcb_window_t(owner);
    xcb_change_property(QX11Info::connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &value);
    xcb_flush(QX11Info::connection());
}

InputFocus inputFocus()
{
    InputFocus out;
    if (!QX11Info::isPlatformX11())
        return out;
    xcb_connection_t *c = QX11Info::connection();
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    if (reply) {
        out.window = reply->focus;
        out.revertTo = reply->revert_to;
        std::free(reply);
    }
    return out;
}

void setInputFocus(const InputFocus &focus)
{
    if (!QX11Info::isPlatformX11())
        return;
    xcb_connection_t *c = QX11Info::connection();
    // Checked: the error of a window destroyed meanwhile is taken here, not reported.
    xcb_generic_error_t *error = xcb_request_check(
        c, xcb_set_input_focus_checked(c, uint8_t(focus.revertTo), xcb_window_t(focus.window), XCB_CURRENT_TIME));
    std::free(error);
}

bool isOwnWindow(quintptr window)
{
    // 0 is nobody, 1 the pointer's window.
    if (window <= 1)
        return false;
    for (const QWindow *w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == window)
            return true;
    return false;
}

namespace {
// The root's child that holds window (its frame under a window manager), 0 when gone.
xcb_window_t topLevelOf(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    for (int depth = 0; window && depth < 64; ++depth) {
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
        if (!tree)
            return 0;
        const xcb_window_t parent = tree->parent;
        std::free(tree);
        if (parent == root)
            return window;
        window = parent;
    }
    return 0;
}

// Who has the keys as the server routes them: the focus window, or where
// the focus follows the pointer, the top-level window under it (0 for none).
struct KeysHolder {
    quintptr window = 0;
    bool underPointer = false;
};
KeysHolder keysHolder()
{
    KeysHolder out;
    const quintptr focus = inputFocus().window;
    const quintptr root = QX11Info::appRootWindow();
    if (focus != 1 && focus != root) {
        out.window = focus;
        return out;
    }
    out.underPointer = true;
    xcb_connection_t *c = QX11Info::connection();
    if (xcb_query_pointer_reply_t *p =
            xcb_query_pointer_reply(c, xcb_query_pointer(c, xcb_window_t(root)), nullptr)) {
        out.window = p->same_screen ? p->child : 0;
        std::free(p);
    }
    return out;
}

// Whether the top-level window (a frame, under a window manager) holds one of ours.
bool holdsOwnWindow(quintptr top)
{
    if (!top)
        return false;
    if (isOwnWindow(top))
        return true;
    xcb_connection_t *c = QX11Info::connection();
    for (const QWindow *w : QGuiApplication::allWindows())
        if (w->handle() && w->isVisible() && topLevelOf(c, xcb_window_t(w->winId())) == top)
            return true;
    return false;
}
} // namespace

bool keysWithThisProgram()
{
    if (!QX11Info::isPlatformX11())
        return QGuiApplication::focusWindow() != nullptr;
    const KeysHolder holder = keysHolder();
    return holder.underPointer ? holdsOwnWindow(holder.window) : isOwnWindow(holder.window);
}

bool keysWithAnotherProgram()
{
    if (!QX11Info::isPlatformX11())
        return false;
    const KeysHolder holder = keysHolder();
    if (holder.window <= 1)
        return false;
    return holder.underPointer ? !holdsOwnWindow(holder.window) : !isOwnWindow(holder.window);
}

namespace {
xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_atom_t out = XCB_ATOM_NONE;
    if (xcb_intern_atom_reply_t *reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr)) {
        out = reply->atom;
        std::free(reply);
    }
    return out;
}

// A property of 32-bit items, at most max of them.
QVector<quint32> property32(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type, int max)
{
    QVector<quint32> out;
    if (xcb_get_property_reply_t *reply =
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, uint32_t(max)), nullptr)) {
        const int n = qMin(max, xcb_get_property_value_length(reply) / 4);
        if (reply->format == 32 && n > 0) {
            out.resize(n);
            std::memcpy(out.data(), xcb_get_property_value(reply), size_t(n) * 4);
        }
        std::free(reply);
    }
    return out;
}
} // namespace

// Only without a window manager is PointerRoot where the keys stay: a window
// manager passes through it while nothing it manages has the focus.
bool focusFollowsPointer()
{
    return QX11Info::isPlatformX11() && inputFocus().window == 1 && !windowManagerRunning();
}

void focusFollowsPointerAgain()
{
    if (!QX11Info::isPlatformX11())
        return;
    const quintptr now = inputFocus().window;
    if (now > 1 && now != QX11Info::appRootWindow() && !isOwnWindow(now))
        return;
    const int revertToPointerRoot = 1;
    setInputFocus({1, revertToPointerRoot});
}

quintptr anotherProgramUnderPointer()
{
    if (!QX11Info::isPlatformX11())
        return 0;
    const KeysHolder holder = keysHolder();
    if (!holder.underPointer || holder.window <= 1 || holdsOwnWindow(holder.window) || windowManagerRunning())
        return 0;
    return holder.window;
}

namespace {
// The window a window manager manages inside a frame (the one with WM_STATE), 0 when none.
xcb_window_t clientIn(xcb_connection_t *c, xcb_window_t frame, xcb_atom_t wmState, int depth = 0)
{
    xcb_get_property_reply_t *state =
        xcb_get_property_reply(c, xcb_get_property(c, 0, frame, wmState, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr);
    const bool has = state && state->type != XCB_ATOM_NONE;
    std::free(state);
    if (has)
        return frame;
    if (depth >= 3)
        return 0;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, frame), nullptr);
    if (!tree)
        return 0;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    xcb_window_t out = 0;
    for (int i = xcb_query_tree_children_length(tree) - 1; i >= 0 && !out; --i)
        out = clientIn(c, children[i], wmState, depth + 1);
    std::free(tree);
    return out;
}
} // namespace

void stackBelow(const QVector<quintptr> &windows, quintptr sibling)
{
    if (!QX11Info::isPlatformX11() || !sibling || windows.isEmpty())
        return;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = xcb_window_t(QX11Info::appRootWindow());
    if (!windowManagerRunning()) {
        // The highest first, each directly below the one stacked before it.
        xcb_window_t above = xcb_window_t(sibling);
        for (int i = windows.size() - 1; i >= 0; --i) {
            const xcb_window_t w = xcb_window_t(windows[i]);
            if (!w)
                continue;
            const uint32_t values[] = {above, XCB_STACK_MODE_BELOW};
            xcb_configure_window(c, w, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
            above = w;
        }
        xcb_flush(c);
        return;
    }
    // A window manager restacks the windows it manages, named by their own
    // ids; one that cannot be asked is left to stack them as it will.
    static const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
    static const xcb_atom_t restack = atom(c, "_NET_RESTACK_WINDOW");
    static const xcb_atom_t wmState = atom(c, "WM_STATE");
    if (!property32(c, root, supported, XCB_ATOM_ATOM, 1024).contains(restack))
        return;
    xcb_window_t above = clientIn(c, xcb_window_t(sibling), wmState);
    if (!above)
        return;
    for (int i = windows.size() - 1; i >= 0; --i) {
        const xcb_window_t w = xcb_window_t(windows[i]);
        if (!w)
            continue;
        xcb_client_message_event_t m = {};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = restack;
        m.data.data32[0] = 2; // as a pager asks
        m.data.data32[1] = above;
        m.data.data32[2] = XCB_STACK_MODE_BELOW;
        char wire[32] = {};
        std::memcpy(wire, &m, sizeof m);
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT, wire);
        above = w;
    }
    xcb_flush(c);
}

void setShownWithoutKeys(QWindow *window, bool on)
{
    if (!window)
        return;
    // What Qt::WA_ShowWithoutActivating becomes, were it set before the
    // native window was made: the toolkit then maps it with a user time of 0.
    window->setProperty("_q_showWithoutActivating", on);
    if (!QX11Info::isPlatformX11() || !window->handle())
        return;
    // Written here, not through the toolkit's flag (which makes it refuse,
    // and warn about, its own requests): the input field of WM_HINTS off,
    // and WM_TAKE_FOCUS out of WM_PROTOCOLS, else a window manager asked to
    // focus the window hands it that message and the toolkit takes itself
    // for active while another program has the keys.
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window->winId());
    QVector<quint32> hints = property32(c, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 9);
    hints.resize(9);
    const quint32 inputHint = 1;
    hints[0] |= inputHint;
    hints[1] = on ? 0 : 1;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints.constData());
    static const xcb_atom_t protocolsAtom = atom(c, "WM_PROTOCOLS");
    static const xcb_atom_t takeFocus = atom(c, "WM_TAKE_FOCUS");
    QVector<quint32> protocols = property32(c, id, protocolsAtom, XCB_ATOM_ATOM, 32);
    protocols.removeAll(takeFocus);
    if (!on)
        protocols << takeFocus;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, protocolsAtom, XCB_ATOM_ATOM, 32, uint32_t(protocols.size()),
                        protocols.constData());
    xcb_flush(c);
}

bool shownByWindowManager(quintptr window)
{
    if (!QX11Info::isPlatformX11() || !window)
        return false;
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t id = xcb_window_t(window);
    bool viewable = false;
    if (xcb_get_window_attributes_reply_t *a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr)) {
        viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(a);
    }
    static const xcb_atom_t wmState = atom(c, "WM_STATE");
    const QVector<quint32> state = property32(c, id, wmState, wmState, 1);
    const quint32 iconic = 3;
    return viewable && (state.isEmpty() || state[0] != iconic);
}

namespace {
// An unmapped window of this program's whose moves the window manager
// passes on: ICCCM's redirect hands it every configure request of a
// top-level window, in the order they come, behind what was sent before.
class WindowManagerEcho : public QAbstractNativeEventFilter {
public:
    struct Waiting {
        QPointer<QObject> context;
        std::shared_ptr<std::function<void()>> done;
        int echo = 0;
    };
    QVector<Waiting> waiting;
    xcb_window_t helper = 0;
    int sent = 0;

    int send()
    {
        xcb_connection_t *c = QX11Info::connection();
        if (!helper) {
            helper = xcb_generate_id(c);
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_create_window(c, XCB_COPY_FROM_PARENT, helper, xcb_window_t(QX11Info::appRootWindow()), -100, -100,
                              1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
        }
        // Its place names the echo.
        sent = sent % 4000 + 1;
        const uint32_t x = uint32_t(-10000 - sent);
        xcb_configure_window(c, helper, XCB_CONFIG_WINDOW_X, &x);
        xcb_flush(c);
        return sent;
    }
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t" || !helper)
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CONFIGURE_NOTIFY)
            return false;
        const auto *configure = reinterpret_cast<const xcb_configure_notify_event_t *>(event);
        if (configure->window != helper)
            return false;
        const int echo = -10000 - configure->x;
        // Every echo up to this one has come back (they are answered in order).
        QVector<Waiting> due;
        for (int i = waiting.size() - 1; i >= 0; --i) {
            const int d = echo - waiting[i].echo;
            if (d >= 0 && d < 2000) {
                due.prepend(waiting[i]);
                waiting.remove(i);
            }
        }
        for (const Waiting &w : due)
            if (w.context && *w.done) {
                auto done = std::move(*w.done);
                *w.done = nullptr;
                done();
            }
        return true;
    }
};
WindowManagerEcho *echo = nullptr;
} // namespace

void afterWindowManager(QObject *context, std::function<void()> done, int boundMs)
{
    if (!context || !done)
        return;
    auto once = std::make_shared<std::function<void()>>(std::move(done));
    auto run = [once] {
        if (*once) {
            auto f = std::move(*once);
            *once = nullptr;
            f();
        }
    };
    const bool wm = QX11Info::isPlatformX11() && QCoreApplication::instance() && windowManagerRunning();
    if (!wm) {
        QTimer::singleShot(0, context, run);
        return;
    }
    if (!echo) {
        echo = new WindowManagerEcho;
        QCoreApplication::instance()->installNativeEventFilter(echo);
    }
    echo->waiting.append({QPointer<QObject>(context), once, echo->send()});
    QTimer::singleShot(boundMs, context, run);
}

namespace {
class HiddenActivationFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        const int kind = event->response_type & 0x7f;
        xcb_window_t window = 0;
        if (kind == XCB_CLIENT_MESSAGE) {
            const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event);
            xcb_connection_t *c = QX11Info::connection();
            static const xcb_atom_t activate = atom(c, "_NET_ACTIVE_WINDOW");
            static const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
            static const xcb_atom_t takeFocus = atom(c, "WM_TAKE_FOCUS");
            // The toolkit takes both for the keys: its own request for them
            // (which comes back to it from the root, whatever the window
            // manager makes of it), and a window manager's word that it
            // focused the window. Only where the server has the focus on a
            // shown window are they an activation; a focus the window
            // manager does give arrives as such.
            const bool activation =
                m->type == activate || (m->type == protocols && m->format == 32 && m->data.data32[0] == takeFocus);
            if (!activation || !isOwn(m->window))
                return false;
            return isHidden(m->window) || inputFocus().window != m->window;
        } else if (kind == XCB_FOCUS_IN) {
            window = reinterpret_cast<const xcb_focus_in_event_t *>(event)->event;
        } else if (kind == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
            if (map->event == map->window && isHidden(map->window))
                withdraw(map->window);
            return false;
        }
        return window && isHidden(window);
    }

private:
    static bool isOwn(xcb_window_t window) { return isOwnWindow(window); }
    static bool isHidden(xcb_window_t window)
    {
        for (const QWindow *w : QGuiApplication::allWindows())
            if (w->handle() && w->winId() == window)
                return !w->isVisible();
        return false;
    }
    // As the toolkit withdraws a window (ICCCM): unmapped, and the window
    // manager told. One that handles the map of a window only after its
    // withdrawal maps it all the same; it is withdrawn again once mapped.
    static void withdraw(xcb_window_t window)
    {
        xcb_connection_t *c = QX11Info::connection();
        xcb_unmap_window(c, window);
        xcb_unmap_notify_event_t unmap = {};
        unmap.response_type = XCB_UNMAP_NOTIFY;
        unmap.event = xcb_window_t(QX11Info::appRootWindow());
        unmap.window = window;
        char wire[32] = {};
        std::memcpy(wire, &unmap, sizeof unmap);
        xcb_send_event(c, 0, unmap.event, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       wire);
        xcb_flush(c);
    }
};
} // namespace

namespace {
class FocusKeeper : public QAbstractNativeEventFilter {
public:
    QVector<xcb_window_t> windows;
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t" || windows.isEmpty())
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
            return false;
        const auto *map = reinterpret_cast<const xcb_map_notify_event_t *>(event);
        if (map->event != map->window || !windows.removeOne(map->window))
            return false;
        // Past the toolkit's latest time on the server's millisecond clock,
        // then the focus where it is, before the toolkit handles this map.
        const InputFocus focus = inputFocus();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        xcb_connection_t *c = QX11Info::connection();
        xcb_set_input_focus(c, uint8_t(focus.revertTo), xcb_window_t(focus.window), XCB_CURRENT_TIME);
        xcb_flush(c);
        return false;
    }
};
} // namespace

void keepFocusAtNextMap(QWindow *window)
{
    static FocusKeeper *keeper = nullptr;
    if (!window || !QX11Info::isPlatformX11() || !QCoreApplication::instance())
        return;
    if (!keeper) {
        keeper = new FocusKeeper;
        QCoreApplication::instance()->installNativeEventFilter(keeper);
    }
    const xcb_window_t id = xcb_window_t(window->winId());
    if (!keeper->windows.contains(id))
        keeper->windows << id;
}

void dropActivationOfHiddenWindows()
{
    static HiddenActivationFilter *filter = nullptr;
    if (filter || !QX11Info::isPlatformX11() || !QCoreApplication::instance())
        return;
    filter = new HiddenActivationFilter;
    QCoreApplication::instance()->installNativeEventFilter(filter);
}

bool tellToolkitItHasTheKeys(QWindow *window)
{
    if (!QX11Info::isPlatformX11() || !window || !window->handle())
        return false;
    const xcb_window_t id = xcb_window_t(window->winId());
    if (inputFocus().window != id)
        return false;
    // With no event mask the server hands it to the window's own client only.
    // An event on the wire is 32 bytes, more than the structure.
    xcb_focus_in_event_t in = {};
    in.response_type = XCB_FOCUS_IN;
    in.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
    in.event = id;
    in.mode = XCB_NOTIFY_MODE_NORMAL;
    char wire[32] = {};
    std::memcpy(wire, &in, sizeof in);
    xcb_connection_t *c = QX11Info::connection();
    xcb_send_event(c, 0, id, XCB_EVENT_MASK_NO_EVENT, wire);
    xcb_flush(c);
    return true;
}

} // namespace platform
