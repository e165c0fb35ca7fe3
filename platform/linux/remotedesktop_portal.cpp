// The remote-desktop portal's conversation (CreateSession, SelectDevices, the
// screen cast's SelectSources on the same session, Start, each answered by
// its Request's Response) and the input sent through the started session.
#include "platform/remotedesktop.h"

#include "kits/logger.h"
#include "platform/linux/portal_dbus.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QThread>

namespace platform {

namespace {

const char kRemoteDesktop[] = "org.freedesktop.portal.RemoteDesktop";
const char kScreenCast[] = "org.freedesktop.portal.ScreenCast";
using portal::bus;
using portal::kPath;
using portal::kProperties;
using portal::kService;
using portal::unwrap;

// Linux input codes.
const int kButtonLeft = 0x110;
const int kButtonRight = 0x111;
const int kButtonMiddle = 0x112;

} // namespace

// Keyboard and pointer are needed together: a portal that offers just one of them gives 0, which
// probe() turns into NoPortal. Touch is added when offered but not required.
uint chooseRemoteDesktopDevices(uint available)
{
    const uint both = DeviceKeyboard | DevicePointer;
    if ((available & both) != both)
        return 0;
    return both | (available & DeviceTouchscreen);
}

// Turns one UTF-16 unit into an X keysym. Latin-1 units are their own keysyms (0xE9 stays 0xE9),
// higher ones go into the Unicode range: 0x20AC becomes 0x010020AC. Other control characters and
// surrogate halves give 0, which unicodeEvent() drops, so a character sent as two units is not
// typed.
quint32 keysymForUnit(quint16 unit)
{
    switch (unit) {
    case 0x08: return 0xFF08; // BackSpace
    case 0x09: return 0xFF09; // Tab
    case 0x0A: case 0x0D: return 0xFF0D; // Return
    case 0x1B: return 0xFF1B; // Escape
    default: break;
    }
    if (unit < 0x20 || (unit >= 0x7F && unit < 0xA0) || (unit >= 0xD800 && unit <= 0xDFFF))
        return 0;
    return unit < 0x100 ? quint32(unit) : 0x01000000u + unit;
}

// ---- the portal's session ----

RemoteDesktopPortal::RemoteDesktopPortal(QObject *parent)
    : PortalSession("remote desktop:", "nortaviard", true, parent)
{
    // finish() is given the base class's constants in some places and this class's in others, so
    // the numbers must agree.
    static_assert(NoPortal == kNoPortal && Failed == kFailed, "the shared refusals");
    qRegisterMetaType<platform::ScreenCastGrant>();
}

// The Close calls are sent without waiting for their answers, so destroying the object does not
// block on the portal.
RemoteDesktopPortal::~RemoteDesktopPortal() { close(); }

// Works once per object: a second call, or one after close(), finds a state other than Idle and
// does nothing. The outcome comes later as started or refused; when watchPortal() returns false it
// has already queued the refusal.
void RemoteDesktopPortal::start(const QString &parentWindow)
{
    if (m_state != State::Idle)
        return;
    m_parent = parentWindow;
    m_state = State::Probing;
    if (watchPortal())
        afterEarlierCloses([this] { probe(); });
}

// Reads the properties of the two interfaces one after the other, and goes on to createSession()
// once keyboard, pointer and a monitor source are known to be there. Both callbacks check for
// Probing again, because close() or a portal leaving the bus may have ended the attempt while the
// call was under way.
void RemoteDesktopPortal::probe()
{
    // The interface may be listed with nothing behind it: its devices count.
    auto getAll = [](const char *iface) {
        QDBusMessage get = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                          QLatin1String(kProperties), QStringLiteral("GetAll"));
        get << QLatin1String(iface);
        return bus().asyncCall(get);
    };
    auto *watcher = new QDBusPendingCallWatcher(getAll(kRemoteDesktop), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, getAll](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (m_state != State::Probing)
            return;
        const QDBusPendingReply<QVariantMap> reply = *w;
        if (reply.isError()) {
            LOG_WARN() << "remote desktop: no remote-desktop portal:" << reply.error().name()
                       << reply.error().message();
            finish(NoPortal);
            return;
        }
        const uint available = unwrap(reply.value().value(QStringLiteral("AvailableDeviceTypes"))).toUInt();
        LOG_INFO() << "remote desktop: the portal offers devices" << available << "version"
                   << unwrap(reply.value().value(QStringLiteral("version"))).toUInt();
        m_devices = chooseRemoteDesktopDevices(available);
        if (m_devices == 0) {
            LOG_WARN() << "remote desktop: the portal offers no keyboard and pointer";
            finish(NoPortal);
            return;
        }
        auto *cast = new QDBusPendingCallWatcher(getAll(kScreenCast), this);
        connect(cast, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *c) {
            c->deleteLater();
            if (m_state != State::Probing)
                return;
            const QDBusPendingReply<QVariantMap> props = *c;
            // A failed read counts as no sources, so a missing screen-cast interface ends the same
            // way as one without monitors.
            const uint sources = props.isError()
                ? 0u : unwrap(props.value().value(QStringLiteral("AvailableSourceTypes"))).toUInt();
            if (!(sources & 1u)) {
                // Absolute positions need a monitor of the session's own.
                LOG_WARN() << "remote desktop: the portal offers no monitor for the positions";
                finish(NoPortal);
                return;
            }
            m_cursorModes = unwrap(props.value().value(QStringLiteral("AvailableCursorModes"))).toUInt();
            createSession();
        });
    });
}

void RemoteDesktopPortal::createSession()
{
    // The options are built before call() runs: by then the state is Creating, which call()
    // remembers as the one its reply must find, and both Response and Closed are already listened
    // for.
    call(kRemoteDesktop, "CreateSession", {newSessionRequest()});
}

// newRequest() has to come before call() here and in the next two steps: it moves the state on and
// starts listening on a new request path.
void RemoteDesktopPortal::selectDevices()
{
    QVariantMap options = newRequest(State::SelectingDevices);
    options.insert(QStringLiteral("types"), m_devices);
    call(kRemoteDesktop, "SelectDevices", {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), options});
}

// Adds one monitor to the same session as the devices. Its stream's node is what absolute pointer
// and touch positions refer to later, and more than one stream would leave open which is meant.
void RemoteDesktopPortal::selectSources()
{
    QVariantMap options = newRequest(State::SelectingSources);
    options.insert(QStringLiteral("types"), uint(1));
    options.insert(QStringLiteral("multiple"), false);
    // Nobody reads this stream: no pointer in it.
    if (m_cursorModes & CursorHidden)
        options.insert(QStringLiteral("cursor_mode"), uint(CursorHidden));
    call(kScreenCast, "SelectSources", {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), options});
}

void RemoteDesktopPortal::startSession()
{
    QVariantMap options = newRequest(State::Starting);
    call(kRemoteDesktop, "Start", {QVariant::fromValue(QDBusObjectPath(m_sessionPath)), m_parent, options});
}

// Takes the conversation one step further for each successful Response, with m_state telling which
// question was answered. onResponse() lets four states through and three return from the switch,
// so what goes on below it is the answer to Start.
void RemoteDesktopPortal::answered(uint response, const QVariantMap &results)
{
    if (response != portal::kResponseOk) {
        LOG_INFO() << "remote desktop: the desktop answered" << response;
        finish(response == portal::kResponseCancelled ? Cancelled : Failed);
        return;
    }
    switch (m_state) {
    case State::Creating: selectDevices(); return;
    case State::SelectingDevices: selectSources(); return;
    case State::SelectingSources: startSession(); return;
    default: break;
    }
    const ScreenCastStart streams = readScreenCastStart(results);
    // What the user granted, which may be less than m_devices asked for, even nothing; the
    // receiver of started decides what that means.
    const uint devices = unwrap(results.value(QStringLiteral("devices"))).toUInt();
    if (!streams.ok) {
        LOG_WARN() << "remote desktop: Start gave no single stream";
        finish(Failed);
        return;
    }
    // Set before the signal, so a receiver that calls close() at once finds a started session to
    // close.
    m_state = State::Started;
    LOG_INFO() << "remote desktop: started, devices" << devices << "monitor node" << streams.grant.node << "size"
               << streams.grant.size << "at" << streams.grant.position;
    emit started(m_sessionPath, devices, streams.grant);
}

void RemoteDesktopPortal::close()
{
    closeByCaller();
}

// ---- the input through it ----

RemoteDesktopInput::RemoteDesktopInput(const QString &parentWindow)
    : m_parent(parentWindow), m_portal(std::make_unique<RemoteDesktopPortal>())
{
    RemoteDesktopPortal *p = m_portal.get();
    // With the portal as context these callbacks run on its thread, while ready() and the input
    // methods may be called on others. What the two sides share, such as m_state, m_session and
    // m_stream, is therefore touched under m_mutex.
    QObject::connect(p, &RemoteDesktopPortal::started, p,
                     [this](const QString &session, uint devices, const ScreenCastGrant &stream) {
                         std::function<void(int)> told;
                         {
                             QMutexLocker lock(&m_mutex);
                             if (m_state != State::Asking)
                                 return;
                             if (devices == 0) {
                                 // The user let the sharing go on without the interaction.
                                 m_state = State::Refused;
                                 // Copied under the lock and called after it is released, so the
                                 // callback may use state() or setRefusedCallback() without
                                 // locking m_mutex twice. The refusal below does the same.
                                 told = m_refused;
                             } else {
                                 m_session = session;
                                 m_devices = devices;
                                 m_stream = stream;
                                 m_state = State::Ready;
                             }
                         }
                         if (told) {
                             LOG_INFO() << "remote desktop: no devices granted";
                             told(RemoteDesktopPortal::Cancelled);
                         }
                     });
    QObject::connect(p, &RemoteDesktopPortal::refused, p, [this](int why) {
        std::function<void(int)> told;
        {
            QMutexLocker lock(&m_mutex);
            // An answer that arrives after end() changes nothing.
            if (m_state != State::Asking)
                return;
            m_state = State::Refused;
            told = m_refused;
        }
        if (told)
            told(why);
    });
    QObject::connect(p, &RemoteDesktopPortal::closed, p, [this] {
        QMutexLocker lock(&m_mutex);
        // Not asked again: the desktop's own dialog would come at every event.
        m_state = State::Ended;
        m_session.clear();
    });
}

RemoteDesktopInput::~RemoteDesktopInput()
{
    QMutexLocker lock(&m_mutex);
    // A QObject must be deleted on its own thread. From another one, ownership is given up here
    // and the deletion queued there; on the same thread the unique_ptr deletes the portal after
    // this body, when the lock is gone.
    if (m_portal && m_portal->thread() != QThread::currentThread()) {
        // Ends on its own thread.
        RemoteDesktopPortal *p = m_portal.release();
        // The callbacks hold this, which may be gone when the queued deletion runs, so they are
        // cut first. The portal is both sender and receiver of those connections, hence p twice.
        QObject::disconnect(p, nullptr, p, nullptr);
        QMetaObject::invokeMethod(p, [p] { delete p; }, Qt::QueuedConnection);
    }
}

// Tells of refusals from now on; one that has already happened is not reported again.
void RemoteDesktopInput::setRefusedCallback(std::function<void(int)> callback)
{
    QMutexLocker lock(&m_mutex);
    m_refused = std::move(callback);
}

// Final: ready() asks the desktop from Idle alone, so later input is dropped. The portal is moved
// out under the lock and destroyed after it, so m_mutex is not held while the session closes. Call
// it on the portal's thread, since the portal is deleted right here.
void RemoteDesktopInput::end()
{
    std::unique_ptr<RemoteDesktopPortal> portal;
    {
        QMutexLocker lock(&m_mutex);
        m_state = State::Ended;
        m_session.clear();
        m_refused = nullptr;
        portal = std::move(m_portal);
    }
    // Closes the session, or the dialog still open.
    portal.reset();
}

// The first call puts the question to the desktop and returns false at once. Later calls return
// false until the user has granted devices, then true with the monitor's size. After a refusal or
// the end it stays false.
bool RemoteDesktopInput::ready(QSize *area)
{
    QMutexLocker lock(&m_mutex);
    switch (m_state) {
    case State::Idle:
        m_state = State::Asking;
        if (m_portal) {
            RemoteDesktopPortal *p = m_portal.get();
            const QString parent = m_parent;
            LOG_INFO() << "remote desktop: the receiver's first input; asking the desktop";
            // Queued, so start() runs on the portal's thread whichever thread the input comes
            // from, and not under m_mutex.
            QMetaObject::invokeMethod(p, [p, parent] { p->start(parent); }, Qt::QueuedConnection);
        }
        return false;
    case State::Ready:
        // A stream may come without a size; 1920x1080 then stands in for it.
        if (area)
            *area = m_stream.size.isEmpty() ? QSize(1920, 1080) : m_stream.size;
        return true;
    default:
        return false;
    }
}

RemoteDesktopInput::State RemoteDesktopInput::state() const
{
    QMutexLocker lock(&m_mutex);
    return m_state;
}

// Gives 0 outside Ready, so the input methods that test a device bit also drop events before the
// grant and after the end.
uint RemoteDesktopInput::devices() const
{
    QMutexLocker lock(&m_mutex);
    return m_state == State::Ready ? m_devices : 0u;
}

// Sends one input call and waits for its answer. Callers hold m_sendMutex, which keeps calls from
// several threads in order. m_mutex is held just to copy the session path, so a slow portal does
// not block end() or the callbacks.
void RemoteDesktopInput::send(const char *method, const QVariantList &args)
{
    QString session;
    {
        QMutexLocker lock(&m_mutex);
        if (m_state != State::Ready)
            return;
        session = m_session;
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                          QLatin1String(kRemoteDesktop), QLatin1String(method));
    // The portal's input calls begin with the session and an options map, left empty here; the
    // method's own arguments follow.
    QVariantList all{QVariant::fromValue(QDBusObjectPath(session)), QVariantMap()};
    all += args;
    message.setArguments(all);
    // The portal may handle calls on threads of its own, out of their order
    // (a shifted character's release after the next key's press): each call
    // waits for its answer before the next one leaves. The bound keeps a
    // stuck portal from holding the input for long.
    const QDBusMessage reply = bus().call(message, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const int failures = m_sendFailures.fetch_add(1) + 1;
        // The first five failures are logged, then the 1000th, the 2000th and so on, so a portal
        // that fails at each event does not flood the log.
        if (failures <= 5 || failures % 1000 == 0)
            LOG_WARN() << "remote desktop:" << method << "failed:" << reply.errorName() << reply.errorMessage()
                       << "(failures so far:" << failures << ")";
    }
}

void RemoteDesktopInput::keyCodeEvent(int evdevCode, bool down)
{
    if (evdevCode <= 0 || !(devices() & DeviceKeyboard))
        return;
    // Lock order: m_sendMutex first, then m_mutex inside send(). devices() has released m_mutex by
    // now; taking them the other way round could deadlock.
    QMutexLocker lock(&m_sendMutex);
    send("NotifyKeyboardKeycode", {evdevCode, uint(down ? 1 : 0)});
}

// One event may carry several actions, sent in a fixed order: move, presses, releases, wheel. A
// click thus lands at the new position, and an event with both down and up of a button makes a
// full click.
void RemoteDesktopInput::mouseEvent(unsigned flags, int x, int y, int wheelData)
{
    if (!(devices() & DevicePointer))
        return;
    const quint32 node = [this] {
        QMutexLocker lock(&m_mutex);
        return m_stream.node;
    }();
    QMutexLocker lock(&m_sendMutex);
    if (flags & MouseMove)
        send("NotifyPointerMotionAbsolute", {node, double(x), double(y)});
    struct B { unsigned down, up; int code; };
    static const B buttons[] = {{MouseLeftDown, MouseLeftUp, kButtonLeft}, {MouseRightDown, MouseRightUp, kButtonRight},
                                {MouseMiddleDown, MouseMiddleUp, kButtonMiddle}};
    for (const B &b : buttons)
        if (flags & b.down)
            send("NotifyPointerButton", {b.code, uint(1)});
    for (const B &b : buttons)
        if (flags & b.up)
            send("NotifyPointerButton", {b.code, uint(0)});
    if (flags & MouseWheel) {
        // Whole notches, the rest kept; the portal's steps count downwards.
        m_wheelRest += wheelData;
        // With a kWheelDelta of 120, two events of 60 make one notch, and 180 sends one and keeps
        // 60. Division rounds towards zero, so -180 likewise gives -1 and keeps -60.
        const int notches = m_wheelRest / kWheelDelta;
        m_wheelRest -= notches * kWheelDelta;
        if (notches != 0)
            send("NotifyPointerAxisDiscrete", {uint(0), -notches});
    }
}

// Scan codes go out as key codes, leaving the layout to the desktop; virtual keys go out as
// keysyms.
void RemoteDesktopInput::keyEvent(quint8 virtualKey, quint8 scanCode, unsigned flags)
{
    if (!(devices() & DeviceKeyboard))
        return;
    const bool down = !(flags & KeyUp);
    const bool extended = flags & KeyExtended;
    if (flags & KeyScanCode) {
        // X key codes are the Linux ones plus 8: 38 goes out as 30, and 8 or less is no key.
        // keyCodeEvent() locks m_sendMutex itself, so it must not be held here.
        const int keycode = x11KeycodeForScanCode(scanCode, extended);
        if (keycode > 8)
            keyCodeEvent(keycode - 8, down);
        return;
    }
    const quint32 keysym = quint32(keysymForVirtualKey(virtualKey, extended));
    if (keysym == 0)
        return;
    QMutexLocker lock(&m_sendMutex);
    send("NotifyKeyboardKeysym", {int(keysym), uint(down ? 1 : 0)});
}

void RemoteDesktopInput::unicodeEvent(quint16 unit, bool down)
{
    const quint32 keysym = keysymForUnit(unit);
    if (keysym == 0 || !(devices() & DeviceKeyboard))
        return;
    QMutexLocker lock(&m_sendMutex);
    send("NotifyKeyboardKeysym", {int(keysym), uint(down ? 1 : 0)});
}

bool RemoteDesktopInput::touchAvailable() const
{
    // Before the answer the event asks the desktop; after it, what was granted.
    QMutexLocker lock(&m_mutex);
    return m_state != State::Ready || (m_devices & (DeviceTouchscreen | DevicePointer));
}

// Contacts become touch calls when a touchscreen was granted, else pointer events made from
// contact 0. False means neither was granted; true does not say that the portal accepted the
// calls.
bool RemoteDesktopInput::injectTouch(const QVector<TouchContact> &contacts)
{
    const uint granted = devices();
    if (!(granted & (DeviceTouchscreen | DevicePointer)))
        return false;
    const quint32 node = [this] {
        QMutexLocker lock(&m_mutex);
        return m_stream.node;
    }();
    if (!(granted & DeviceTouchscreen)) {
        // As on a desktop without touch: the first contact is the pointer.
        for (const TouchContact &c : contacts) {
            if (c.pointerId != 0)
                continue;
            unsigned flags = 0;
            {
                // Released before mouseEvent(), which takes the same mutex and would otherwise
                // deadlock.
                QMutexLocker lock(&m_sendMutex);
                if (c.pointerFlags & 0x30000)
                    flags |= MouseMove;
                // m_touchPressed makes press and release come in pairs: a contact that repeats the
                // 0x10000 bit just moves the pointer, and an up without a press sends no release.
                if ((c.pointerFlags & 0x10000) && !m_touchPressed)
                    flags |= MouseLeftDown, m_touchPressed = true;
                if ((c.pointerFlags & TouchUp) && m_touchPressed)
                    flags |= MouseLeftUp, m_touchPressed = false;
            }
            if (flags)
                mouseEvent(flags, c.x, c.y, 0);
        }
        return true;
    }
    // Held for the whole batch, so no key or mouse call gets between contacts that belong
    // together.
    QMutexLocker lock(&m_sendMutex);
    for (const TouchContact &c : contacts) {
        // The id is the index into m_touchDown, so ids other than 0 and 1 are dropped.
        if (c.pointerId < 0 || c.pointerId > 1)
            continue;
        const uint slot = uint(c.pointerId);
        // A reference, so the changes below last until the next batch. They keep each slot in
        // order: down once, motion while down, and up only after a down.
        bool &down = m_touchDown[slot];
        if (c.pointerFlags & TouchUp) {
            if (down)
                send("NotifyTouchUp", {slot});
            down = false;
        } else if ((c.pointerFlags & 0x10000) && !down) {
            send("NotifyTouchDown", {node, slot, double(c.x), double(c.y)});
            down = true;
        } else if ((c.pointerFlags & 0x30000) && down) {
            send("NotifyTouchMotion", {node, slot, double(c.x), double(c.y)});
        }
    }
    return true;
}

} // namespace platform
