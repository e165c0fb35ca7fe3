/*
 * Grabs key chords on the X root window and emits activated() on the shortcut object when one is
 * pressed. A single display object, a child of the application, owns a separate xcb connection and
 * a table from chord to shortcut. Constructing a shortcut adds its grabs and destroying it removes
 * them; in between, a socket notifier hands incoming key events to readEvents() and handle().
 * Without a usable X display, shortcuts can still be constructed but stay unregistered.
 */
#include "kits/qxtglobalshortcut.h"

#include "kits/logger.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <iterator>
#include <memory>

namespace {

// The modifiers that tell chords apart. A press is masked with this before lookup, which drops the
// lock keys and mouse button bits from its state.
const quint32 kChordMask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
// Caps Lock and Num Lock (Mod2 on every common layout) change the state a
// press arrives with, so each chord is grabbed with all four mixes of them.
const quint32 kLockMixes[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// xcb hands out replies, errors and events as malloc'ed memory, which must go back through free(),
// not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The X key symbol of a Qt key, or 0 for a key this layer does not map.
quint32 keysymFor(int key)
{
    // The lower-case symbol is used, since Shift is carried as a modifier: Key_C gives XK_a + 2,
    // which is XK_c.
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + quint32(key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_0 + quint32(key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + quint32(key - Qt::Key_F1);
    return 0;
}

// Qt modifiers other than these four, such as the keypad flag, are dropped.
quint32 modifiersFor(int modifiers)
{
    quint32 m = 0;
    if (modifiers & Qt::ControlModifier)
        m |= XCB_MOD_MASK_CONTROL;
    if (modifiers & Qt::ShiftModifier)
        m |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::AltModifier)
        m |= XCB_MOD_MASK_1;
    if (modifiers & Qt::MetaModifier)
        m |= XCB_MOD_MASK_4;
    return m;
}

// The halves cannot overlap: key code 38 with Control (4) gives 38 * 2^32 + 4.
quint64 chordKey(quint32 keycode, quint32 modifiers)
{
    return (quint64(keycode) << 32) | modifiers;
}

} // namespace

// The program's own X connection for hot keys: grabs on the root window and
// the presses they bring, read through the UI thread's event loop.
class GlobalShortcutDisplay : public QObject {
public:
    // Null before the application object exists and after it has taken the display down with it;
    // the QPointer notices that deletion, so callers must test the result.
    static GlobalShortcutDisplay *instance()
    {
        static QPointer<GlobalShortcutDisplay> display;
        if (!display && QCoreApplication::instance())
            display = new GlobalShortcutDisplay(QCoreApplication::instance());
        return display;
    }

    // All or nothing: on false no grab is left on the server and the table is unchanged.
    bool add(QxtGlobalShortcut *shortcut)
    {
        if (!m_conn)
            return false;
        const QKeySequence &seq = shortcut->m_shortcut;
        // A grab covers one chord, so a sequence such as Ctrl+K, Ctrl+C is refused.
        if (seq.count() != 1)
            return false;
        const int combined = seq[0];
        const quint32 sym = keysymFor(combined & ~int(Qt::KeyboardModifierMask));
        const quint32 keycode = sym ? keycodeFor(sym) : 0;
        if (!keycode)
            return false;
        const quint32 mods = modifiersFor(combined & int(Qt::KeyboardModifierMask));
        const quint64 key = chordKey(keycode, mods);
        // The server lets one client grab a chord twice; this process gives it to one object.
        if (m_chords.contains(key))
            return false;
        int grabbed = 0;
        for (quint32 lock : kLockMixes) {
            // The asynchronous modes keep the keyboard running for everyone while the grab is
            // active. The checked form lets the next line wait for the server's verdict, an error
            // if another client holds the chord.
            const xcb_void_cookie_t cookie = xcb_grab_key_checked(
                m_conn, 1, m_root, quint16(mods | lock), xcb_keycode_t(keycode), XCB_GRAB_MODE_ASYNC,
                XCB_GRAB_MODE_ASYNC);
            XcbReply<xcb_generic_error_t> error(xcb_request_check(m_conn, cookie));
            if (error)
                break;
            ++grabbed;
        }
        if (grabbed != int(std::size(kLockMixes))) {
            // Undoes only the mixes that succeeded: if the third fails, grabbed is 2 and the first
            // two are released.
            for (int i = 0; i < grabbed; ++i)
                xcb_ungrab_key(m_conn, xcb_keycode_t(keycode), m_root, quint16(mods | kLockMixes[i]));
            sync();
            return false;
        }
        // Stored because remove() rebuilds the table key from them, which keeps working even if
        // the keyboard mapping has changed since.
        shortcut->m_keycode = keycode;
        shortcut->m_modifiers = mods;
        m_chords.insert(key, shortcut);
        return true;
    }

    void remove(QxtGlobalShortcut *shortcut)
    {
        const quint64 key = chordKey(shortcut->m_keycode, shortcut->m_modifiers);
        // value() gives null for an unknown chord, so a shortcut that does not own the entry
        // cannot release another's grabs.
        if (m_chords.value(key) != shortcut)
            return;
        m_chords.remove(key);
        if (!m_conn)
            return;
        for (quint32 lock : kLockMixes)
            xcb_ungrab_key(m_conn, xcb_keycode_t(shortcut->m_keycode), m_root,
                           quint16(shortcut->m_modifiers | lock));
        sync();
    }

    // Closing the connection makes the server drop every grab made through it.
    ~GlobalShortcutDisplay() override
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

private:
    explicit GlobalShortcutDisplay(QObject *parent) : QObject(parent)
    {
        int screenNumber = 0;
        xcb_connection_t *conn = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(conn)) {
            // xcb_connect returns an object even when it fails, and that object must still be
            // released.
            xcb_disconnect(conn);
            LOG_WARN() << "Global shortcuts need an X11 display and there is none (a Wayland session?):"
                       << "hot keys are off";
            // m_conn stays null, which makes each later add() return false. The object itself
            // lives on, so the connection is not retried and this warning is not repeated.
            return;
        }
        const xcb_setup_t *setup = xcb_get_setup(conn);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        // Steps to the screen that the display name selected; rem reaches 0 if there are fewer
        // screens than that.
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem) {
            xcb_disconnect(conn);
            LOG_WARN() << "Global shortcuts: the X display has no screen" << screenNumber << ": hot keys are off";
            return;
        }
        // Set only once a screen is found, so a non-null m_conn implies that the root window, key
        // code range and notifier are set up too.
        m_conn = conn;
        m_root = it.data->root;
        m_minKeycode = setup->min_keycode;
        m_maxKeycode = setup->max_keycode;
        m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_conn), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &GlobalShortcutDisplay::readEvents);
    }

    // Waits until the server has carried out every request sent so far. A
    // flush only hands them over: another program asking for the chord next
    // could be served first, and still find it taken.
    void sync()
    {
        // The server handles one client's requests in order, so the reply to this cheap query
        // proves that the earlier ones are done. The answer itself is not used.
        XcbReply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr));
    }

    // The first key code that carries sym, or 0.
    quint32 keycodeFor(quint32 sym)
    {
        // Key codes from 8 to 255 make 248, which fits in eight bits.
        const quint8 count = quint8(m_maxKeycode - m_minKeycode + 1);
        XcbReply<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
            m_conn, xcb_get_keyboard_mapping(m_conn, m_minKeycode, count), nullptr));
        if (!mapping)
            return 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int perCode = mapping->keysyms_per_keycode;
        for (int code = 0; code < count; ++code) {
            for (int col = 0; col < perCode; ++col) {
                // The table has one row of perCode symbols per key code. Every column is searched,
                // so a digit that a layout puts on the shifted level is found as well. With a
                // minimum of 8, row 30 is key code 38.
                if (syms[code * perCode + col] == sym)
                    return quint32(m_minKeycode + code);
            }
        }
        return 0;
    }

    void readEvents()
    {
        // Reads until the queue is empty, since one wake-up of the notifier can stand for several
        // events.
        while (xcb_generic_event_t *raw = xcb_poll_for_event(m_conn)) {
            XcbReply<xcb_generic_event_t> event(raw);
            handle(event);
        }
        // A closed socket keeps reporting itself readable, so without switching the notifier off
        // the event loop would spin.
        if (xcb_connection_has_error(m_conn)) {
            // The X server went away: nothing more will come.
            m_notifier->setEnabled(false);
            LOG_WARN() << "Global shortcuts: the X connection is lost; hot keys are off";
        }
    }

    // Turns raw presses and releases into one activated() per physical press, with m_down
    // remembering which keys are held.
    void handle(XcbReply<xcb_generic_event_t> &event)
    {
        // The top bit only marks events sent by another client and is not part of the type.
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_RELEASE) {
            const auto *release = reinterpret_cast<xcb_key_release_event_t *>(event.get());
            // Auto-repeat sends a release and a press of the same time: the key is still down.
            XcbReply<xcb_generic_event_t> next(xcb_poll_for_event(m_conn));
            if (next && (next->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto *press = reinterpret_cast<xcb_key_press_event_t *>(next.get());
                // Both halves of a repeat are dropped here and the key stays in m_down.
                if (press->detail == release->detail && press->time == release->time)
                    return;
            }
            m_down.remove(release->detail);
            // The event was taken off the queue merely to look at it, so it must be handled here
            // or it would be lost.
            if (next)
                handle(next);
            return;
        }
        if (type != XCB_KEY_PRESS)
            return;
        const auto *press = reinterpret_cast<xcb_key_press_event_t *>(event.get());
        // A press of a key already held is a repeat and does not fire again.
        if (m_down.contains(press->detail))
            return;
        m_down.insert(press->detail);
        // With Control, Caps Lock and Num Lock the state is 0x16; the mask leaves 0x04, the value
        // add() stored for Control alone.
        QPointer<QxtGlobalShortcut> target = m_chords.value(chordKey(press->detail, press->state & kChordMask));
        if (target)
            emit target->activated();
    }

    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    quint8 m_minKeycode = 0;
    quint8 m_maxKeycode = 0;
    QSocketNotifier *m_notifier = nullptr;
    // Does not own the shortcuts; each one takes its entry out in its destructor.
    QHash<quint64, QxtGlobalShortcut *> m_chords;
    QSet<quint32> m_down;
};

// A failed registration is only logged and noted in m_registered; the object stays valid but never
// emits activated() from a key press.
QxtGlobalShortcut::QxtGlobalShortcut(const QKeySequence &shortcut, QObject *parent)
    : QObject(parent), m_shortcut(shortcut)
{
    GlobalShortcutDisplay *display = GlobalShortcutDisplay::instance();
    m_registered = display && display->add(this);
    if (!m_registered) {
        LOG_WARN().noquote() << "QxtGlobalShortcut failed to register:"
                             << shortcut.toString(QKeySequence::PortableText);
    }
}

QxtGlobalShortcut::~QxtGlobalShortcut()
{
    if (!m_registered)
        return;
    // The display may already have gone with the application, and its grabs with it, leaving
    // nothing to remove.
    if (GlobalShortcutDisplay *display = GlobalShortcutDisplay::instance())
        display->remove(this);
}
