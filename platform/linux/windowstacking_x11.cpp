#include "platform/windowstacking.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariant>
#include <QVector>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

bool keysWithThisProgram()
{
    if (!QX11Info::isPlatformX11())
        return QGuiApplication::focusWindow() != nullptr;
    return isOwnWindow(inputFocus().window);
}

bool keysWithAnotherProgram()
{
    if (!QX11Info::isPlatformX11())
        return false;
    const quintptr focus = inputFocus().window;
    return focus > 1 && focus != QX11Info::appRootWindow() && !isOwnWindow(focus);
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
class HiddenActivationFilter : public QAbstractNativeEventFilter {
public:
    bool nativeEventFilter(const QByteArray &type, void *message, long *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event);
        static const xcb_atom_t activate = atom(QX11Info::connection(), "_NET_ACTIVE_WINDOW");
        if (m->type != activate)
            return false;
        for (const QWindow *w : QGuiApplication::allWindows())
            if (w->handle() && w->winId() == m->window)
                return !w->isVisible();
        return false;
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
