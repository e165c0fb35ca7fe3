/*
 * Reads the receiver's 8-byte events from a TCP connection on a thread of its own and turns them
 * into local mouse, touch, key and text input. dataReceived2 cuts the stream into events and
 * handleEvent drops, injects or forwards each one to the local service. Local injection goes
 * through injector(), which picks the desktop's session or the process's injector, and toPixels
 * maps reference coordinates to the target screen. Touch contacts, the cached monitor area and the
 * current event are used on this thread without a lock; the pause flag is atomic and the cursor
 * sender's pointer has a mutex.
 */
#include "mirror/input/pointercontrl.h"

#include "app/settings.h"
#include "connection/socketPortTool.h"
#include "kits/logger.h"
#include "kits/servicecontroller.h"
#include "mirror/input/desktop_mouse.h"
#include "mirror/input/inputkeys.h"
#include "platform/display.h"
#include "platform/displaygeometry.h"
#include "platform/input_osk.h"
#include "platform/remotedesktop.h"
#include "platform/socketowner.h"
#include "platform/threadstack.h"

#include <QDebug>
#include <QGuiApplication>
#include <QHostAddress>
#include <QScreen>
#include <QSet>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include <cstdio>
#include <iterator>

std::atomic<bool> gTouchAble{true};

namespace {

constexpr char kServiceName[] = "DAdidazAdezozErirede";
constexpr quint16 kServicePorts[] = {51060, 51050};
constexpr quint32 kKeysymF7 = 0xFFC4;
constexpr quint32 kKeysymBackSpace = 0xFF08;

struct KeyEntry {
    quint32 keysym;
    quint8 vk;
    bool extended;
};

// keysym -> virtual key, and whether it is sent as an extended key.
const KeyEntry kKeyTable[] = {
    {0xFF08, 0x08, false}, {0xFF09, 0x09, false}, {0xFF0B, 0x0C, false}, {0xFF0D, 0x0D, false},
    {0xFF13, 0x13, false}, {0xFF1B, 0x1B, false}, {0xFFFF, 0x2E, true},  {0xFF21, 0x19, false},
    {0xFF2E, 0x15, false}, {0xFF50, 0x24, true},  {0xFF51, 0x25, true},  {0xFF52, 0x26, true},
    {0xFF53, 0x27, true},  {0xFF54, 0x28, true},  {0xFF55, 0x21, true},  {0xFF56, 0x22, true},
    {0xFF57, 0x23, true},  {0xFFEB, 0x5B, false}, {0xFF60, 0x29, false}, {0xFF61, 0x2C, false},
    {0xFF62, 0x2B, false}, {0xFF63, 0x2D, true},  {0xFF6A, 0x2F, false}, {0xFF6B, 0x03, true},
    {0xFF80, 0x20, false}, {0xFF89, 0x09, false}, {0xFF8D, 0x0D, true},  {0xFF95, 0x24, false},
    {0xFF96, 0x25, false}, {0xFF97, 0x26, false}, {0xFF98, 0x27, false}, {0xFF99, 0x28, false},
    {0xFF9A, 0x21, false}, {0xFF9B, 0x22, false}, {0xFF9C, 0x23, false}, {0xFF9D, 0x0C, false},
    {0xFF9E, 0x2D, false}, {0xFF9F, 0x2E, false}, {0xFFAF, 0x6F, true},  {0xFFE1, 0x10, false},
    {0xFFE2, 0xA1, false}, {0xFFE3, 0x11, false}, {0xFFE4, 0x11, true},  {0xFFE9, 0x12, false},
    {0xFFEA, 0xA5, true},
};

} // namespace

// Fills the key tables, settles whether the service takes part, then starts the thread. The order
// matters: run() uses m_control and the tables without a lock, so both must be complete before
// start().
pointercontrl::pointercontrl(const QString &receiverAddress, std::shared_ptr<platform::RemoteDesktopInput> desktop)
    : m_receiverAddress(receiverAddress), m_desktop(std::move(desktop))
{
    for (const KeyEntry &e : kKeyTable) {
        m_keyMap.insert(e.keysym, e.vk);
        m_extendedMap.insert(e.keysym, e.extended);
    }
    // The keypad, function and digit keysyms run in step with their virtual keys, so loops fill
    // them: KP_5 is 0xFFB5, i = 5, and gives 0x65. The comma joins both inserts into one loop
    // body, which keeps the two maps holding the same keys.
    for (quint32 i = 0; i < 4; ++i) // KP_F1..KP_F4
        m_keyMap.insert(0xFF91 + i, quint8(0x70 + i)), m_extendedMap.insert(0xFF91 + i, false);
    for (quint32 i = 0; i < 5; ++i) // KP_Multiply..KP_Decimal
        m_keyMap.insert(0xFFAA + i, quint8(0x6A + i)), m_extendedMap.insert(0xFFAA + i, false);
    for (quint32 i = 0; i < 10; ++i) // KP_0..KP_9
        m_keyMap.insert(0xFFB0 + i, quint8(0x60 + i)), m_extendedMap.insert(0xFFB0 + i, false);
    for (quint32 i = 0; i < 24; ++i) // F1..F24
        m_keyMap.insert(0xFFBE + i, quint8(0x70 + i)), m_extendedMap.insert(0xFFBE + i, false);

    if (!injector()->touchAvailable())
        qDebug() << "Touch Injection API unavailable!";

    // Asked before the thread starts, which reads the answer.
    ServiceController service(QString::fromLatin1(kServiceName));
    // A negative uid means the service is not running. This is asked once, so a service started
    // later gets no events from this object.
    m_serviceUid = service.runningUid();
    m_serviceRunning = m_serviceUid >= 0;
    LOG_DEBUG() << "RemoteControlService is running..." << (m_serviceRunning ? "true" : "false");

    // Created without a parent, because Qt does not move an object that has one to another thread.
    m_control = new QTcpSocket;
    // A QThread object belongs to the thread that created it. Moving it to itself makes its slots,
    // dataReceived2 among them, run in the event loop of run() instead of the creator's.
    moveToThread(this);
    m_control->moveToThread(this);
    start(QThread::InheritPriority);

    // A changed screen layout makes the next event read the virtual monitor again.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // With this object as the connection's context, the lambda runs on the input thread, so
        // the cached area needs no lock. Zero sizes are the mark on which toPixels reads the
        // monitor again.
        auto forget = [this] {
            LOG_DEBUG() << Q_FUNC_INFO;
            m_monitorWidth = 0;
            m_monitorHeight = 0;
        };
        for (QScreen *s : app->screens())
            connect(s, &QScreen::geometryChanged, this, forget);
        // A screen added later needs its own geometry connection; its arrival alone also changes
        // the layout, so the cache is dropped at once.
        connect(app, &QGuiApplication::screenAdded, this, [this, forget](QScreen *s) {
            connect(s, &QScreen::geometryChanged, this, forget);
            forget();
        });
        connect(app, &QGuiApplication::screenRemoved, this, forget);
    }
}

// Ends the event loop and waits until run() has deleted both sockets on their own thread. It must
// therefore be called from another thread, since a thread cannot wait for itself.
pointercontrl::~pointercontrl()
{
    quit();
    wait();
    qDebug() << "pointercontrl::~pointercontrl";
}

// The lock is also held while injectPointer calls the cursor sender. Once setMouse(nullptr) has
// returned, no such call is still under way and the sender can be deleted.
void pointercontrl::setMouse(desktop_mouse *mouse)
{
    QMutexLocker lock(&m_mouseLock);
    m_mouse = mouse;
}

void pointercontrl::run()
{
    platform::ensureAlternateSignalStack();
    LOG_DEBUG() << "pointcontrl run ....\n";
    // Created here rather than in the constructor so that the socket belongs to the thread that
    // writes to it.
    m_forward = new QUdpSocket;
    // The options are set once connected, because they apply to an open socket descriptor. Low
    // delay turns off the collecting of small packets, which would hold back these 8-byte events.
    connect(m_control, &QTcpSocket::connected, m_control, [this] {
        m_control->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_control->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    });
    connect(m_control, SIGNAL(readyRead()), this, SLOT(dataReceived2()));
    // Returns at once; the connection is made and data arrives only while exec() below runs. The
    // signals are connected first so that none is missed.
    m_control->connectToHost(m_receiverAddress, quint16(socketPortTool::instance()->getControlPort()),
                             QIODevice::ReadWrite);
    exec();
    // The loop has ended, so no slot can run any more, and the sockets are deleted on the thread
    // they belong to.
    m_control->close();
    delete m_control;
    m_control = nullptr;
    delete m_forward;
    m_forward = nullptr;
    LOG_DEBUG() << "pointercontrl thread ended" << static_cast<void *>(this);
}

// Handles all whole events that have arrived: of 20 waiting bytes it takes two events and leaves 4
// in the socket until the next readyRead. The event stays in m_event while it is handled, so that
// the deeper methods can log it without having it passed to them. Exceptions end here because Qt
// does not support them leaving a slot.
void pointercontrl::dataReceived2()
{
    try {
        // The stream has no framing: take whole events only, the rest waits for more data.
        while (m_control && m_control->bytesAvailable() >= RemoteInputEvent::kSize) {
            if (m_control->read(reinterpret_cast<char *>(m_event), RemoteInputEvent::kSize) < RemoteInputEvent::kSize)
                return;
            handleEvent(m_event);
            // Counted after handling whatever the outcome, so events dropped by handleEvent are
            // included.
            m_eventsRead.fetch_add(1);
        }
    } catch (...) {
        qDebug() << "dataReceived2 error";
    }
}

// Decides where one event goes. Events that arrive while input is switched off or paused are read
// and dropped, not kept: the stream stays aligned on 8 bytes and nothing old is replayed on
// resume.
void pointercontrl::handleEvent(const unsigned char *ev)
{
    if (!gTouchAble.load()) {
        LOG_DEBUG() << "touch event the gTouchAble is false";
        return;
    }
    if (m_paused.load()) {
        LOG_DEBUG() << "touch event have pause mirror";
        return;
    }
    ++m_eventCount;
    if (m_eventCount % 10 == 0) {
        LOG_DEBUG() << "count " << m_eventCount << "touch event msg.pe.type  :" << int(ev[0]) << " button mask "
                    << int(ev[1]);
    }

    const quint8 type = ev[0];
    // Both keysyms are settled before the choice between service and local injection, so neither
    // is ever forwarded. F7 toggles the keyboard here, and BackSpace as a keysym is dropped.
    if (type == RemoteInputEvent::KeySym) {
        const quint32 keysym = qFromBigEndian<quint32>(ev + 4);
        if (keysym == kKeysymF7) { // the on-screen keyboard toggle stays on this PC
            injectKeySym(keysym, ev[1] != 0);
            return;
        }
        if (keysym == kKeysymBackSpace)
            return;
    }
    // Key codes do not go to the service either. Without a desktop session sendKey injects them;
    // with one they are translated to evdev codes, and dropped until the session is ready.
    if (type == RemoteInputEvent::KeyCode) {
        const int code = int(qFromBigEndian<quint32>(ev + 4));
        if (!m_desktop)
            sendKey(code, ev[1] != 0);
        else if (desktopReady())
            m_desktop->keyCodeEvent(evdevKeyCode(code), ev[1] != 0);
        return;
    }
    // The setting and the port owners are read again for each event, so a change of either applies
    // from the next event on. An empty list, for whichever reason, means local injection.
    const QList<quint16> ports =
        (readExtendScreenEnable() || !m_serviceRunning) ? QList<quint16>() : trustedServicePorts();
    if (ports.isEmpty())
        injectLocally(ev);
    else
        forwardToService(ev, ports);
}

QList<quint16> pointercontrl::trustedServicePorts() const
{
    // Keys and typed text go to the service in clear: only to a port that the
    // service's own user holds, never to one that someone else bound first.
    QList<quint16> ports;
    // One reading of the socket table answers for both ports.
    const platform::UdpSocketTable sockets =
        platform::UdpSocketTable::read(QSet<quint16>(std::begin(kServicePorts), std::end(kServicePorts)));
    for (quint16 port : kServicePorts) {
        const platform::SocketOwners owners = sockets.loopbackReceiverOwners(port);
        if (!owners.uids.isEmpty() && owners.sole() == m_serviceUid)
            ports << port;
    }
    return ports;
}

// Sends the 8 bytes unchanged over loopback, one copy to each listed port.
void pointercontrl::forwardToService(const unsigned char *ev, const QList<quint16> &ports)
{
    const QHostAddress local(QHostAddress::LocalHost);
    for (quint16 port : ports) {
        m_forward->writeDatagram(reinterpret_cast<const char *>(ev), RemoteInputEvent::kSize, local, port);
        m_forward->flush();
    }
}

void pointercontrl::logIgnored(const char *why, const unsigned char *ev)
{
    // Bounded: a peer sending garbage must not flood the log.
    ++m_ignoredCount;
    // Logs the first 20 ignored events, then only numbers 1000, 2000 and so on, with the running
    // count showing how many were left out.
    if (m_ignoredCount <= 20 || m_ignoredCount % 1000 == 0) {
        LOG_DEBUG() << "reverse input event ignored:" << why << "type" << int(ev[0]) << "action" << int(ev[1])
                    << "(ignored so far:" << m_ignoredCount << ")";
    }
}

platform::InputInjector *pointercontrl::injector() const
{
    if (m_desktop)
        return m_desktop.get();
    return platform::inputInjector();
}

// Also refreshes m_desktopArea, which toPixels scales to, so with a desktop session it has to
// succeed before any position is converted.
bool pointercontrl::desktopReady()
{
    if (m_desktop->ready(&m_desktopArea))
        return true;
    logIgnored("no input session of the desktop (yet)", m_event);
    return false;
}

// Decodes the fields by type and injects them. The layout depends on the type: positions start at
// byte 2, a keysym at byte 4, and the text unit is at byte 6.
void pointercontrl::injectLocally(const unsigned char *ev)
{
    const quint8 type = ev[0];
    const quint8 action = ev[1];
    // Types 2 to 6 need the desktop's session. Others skip this check and reach the default
    // branch, so they are logged as unknown rather than as a missing session.
    if (m_desktop && type >= RemoteInputEvent::Touch && type <= RemoteInputEvent::PointerLittleEndian
        && !desktopReady())
        return;
    switch (type) {
    case RemoteInputEvent::Touch:
        injectTouch(action, qFromBigEndian<quint16>(ev + 2), qFromBigEndian<quint16>(ev + 4));
        break;
    case RemoteInputEvent::Text: {
        std::fputs("unicode\n", stdout);
        // One event carries a single 16-bit unit and no down flag, so press and release are both
        // made here.
        const quint16 unit = qFromBigEndian<quint16>(ev + 6);
        injector()->unicodeEvent(unit, true);
        injector()->unicodeEvent(unit, false);
        break;
    }
    case RemoteInputEvent::KeySym:
        std::fputs("keyboard\n", stdout);
        injectKeySym(qFromBigEndian<quint32>(ev + 4), action != 0);
        break;
    case RemoteInputEvent::Pointer:
        injectPointer(type, action, qFromBigEndian<quint16>(ev + 2), qFromBigEndian<quint16>(ev + 4),
                      qFromBigEndian<quint16>(ev + 6));
        break;
    // Same field positions as Pointer but in the other byte order, and injectPointer reads the
    // action numbers by a different table.
    case RemoteInputEvent::PointerLittleEndian:
        injectPointer(type, action, qFromLittleEndian<quint16>(ev + 2), qFromLittleEndian<quint16>(ev + 4),
                      qFromLittleEndian<quint16>(ev + 6));
        break;
    default:
        logIgnored("unknown type", ev);
        break;
    }
}

// Adding 0.5 before the cut rounds to the nearest pixel: 2 of 1920 on 2560 pixels is 2.67, then
// 3.17, and gives 3. The full 1920 gives 2560, one past the last pixel, which is why toPixels
// limits the result.
int pointercontrl::scaleAxis(int value, int extent, int ref)
{
    return quint16(int(double(float(value) * float(extent) / float(ref)) + 0.5));
}

// Converts a reference position to pixels of the target: the desktop session's monitor, else the
// virtual monitor while the extended screen is on, else the primary screen. On false the outputs
// are not set and the caller must drop the event.
bool pointercontrl::toPixels(int x, int y, int *px, int *py)
{
    // The limits themselves are let through: x = 1920 is accepted here and brought back to the
    // last column below.
    if (x < 0 || y < 0 || x > RemoteInputEvent::kRefWidth || y > RemoteInputEvent::kRefHeight) {
        logIgnored("coordinates outside 1920 x 1080", m_event);
        return false;
    }
    if (m_desktop) {
        // The desktop's session takes positions on its own monitor.
        const int w = m_desktopArea.width(), h = m_desktopArea.height();
        if (w <= 0 || h <= 0)
            return false;
        *px = qMin(scaleAxis(x, w, RemoteInputEvent::kRefWidth), w - 1);
        *py = qMin(scaleAxis(y, h, RemoteInputEvent::kRefHeight), h - 1);
        return true;
    }
    if (readExtendScreenEnable()) {
        // The lookup is made only while the cache is empty. If it finds no virtual monitor the
        // sizes stay 0, the primary screen is used for this event, and the next event looks again.
        if (m_monitorWidth == 0 || m_monitorHeight == 0)
            getVirtualMonitorRect(&m_monitorWidth, &m_monitorHeight, &m_monitorX, &m_monitorY);
        if (m_monitorWidth > 0 && m_monitorHeight > 0) {
            // The far edge of the reference lies one pixel beyond the area: keep it inside.
            *px = qMin(scaleAxis(x, m_monitorWidth, RemoteInputEvent::kRefWidth), m_monitorWidth - 1) + m_monitorX;
            *py = qMin(scaleAxis(y, m_monitorHeight, RemoteInputEvent::kRefHeight), m_monitorHeight - 1) + m_monitorY;
            return true;
        }
    }
    // The screen's origin is added after the limit: on a 1920-wide screen at x = 1920, the
    // reference 1920 becomes 1919 and then 3839.
    const QRect screen = platform::primaryScreenRect();
    if (screen.isEmpty())
        return false;
    *px = qMin(scaleAxis(x, screen.width(), RemoteInputEvent::kRefWidth), screen.width() - 1) + screen.x();
    *py = qMin(scaleAxis(y, screen.height(), RemoteInputEvent::kRefHeight), screen.height() - 1) + screen.y();
    return true;
}

// Translates an action into mouse flags by one of two tables, as the types number their actions
// differently: 0 releases the left button for Pointer but presses it for the little-endian type.
// Nothing is sent for an unknown action or a position that toPixels refuses.
void pointercontrl::injectPointer(quint8 type, quint8 action, int x, int y, quint16 amount)
{
    using namespace platform;
    unsigned flags = 0;
    int wheel = 0;
    if (type == RemoteInputEvent::Pointer) {
        switch (action) {
        case 0: flags = MouseAbsolute | MouseMove | MouseLeftUp; break;
        case 1: flags = MouseAbsolute | MouseLeftDown; break;
        // Pointer has no separate press and release for the middle and right buttons, so one event
        // makes the whole click; action 5 does the same for the left button.
        case 2: flags = MouseAbsolute | MouseMiddleDown | MouseMiddleUp; break;
        case 3: flags = MouseAbsolute | MouseMove; break;
        case 4: flags = MouseAbsolute | MouseRightDown | MouseRightUp; break;
        case 5: flags = MouseAbsolute | MouseLeftDown | MouseLeftUp; break;
        // Pointer counts wheel steps of 25, so an amount of 4 turns the wheel by 100. The
        // little-endian type sends the amount as it is, with only the sign taken from the action.
        case 8: flags = MouseAbsolute | MouseWheel; wheel = 25 * amount; break;
        case 16: flags = MouseAbsolute | MouseWheel; wheel = -25 * amount; break;
        default: logIgnored("unknown pointer action", m_event); return;
        }
    } else {
        switch (action) {
        case 0: flags = MouseAbsolute | MouseMove | MouseLeftDown; break;
        case 1: flags = MouseAbsolute | MouseMove | MouseLeftUp; break;
        case 2: flags = MouseAbsolute | MouseMove; break;
        case 3: flags = MouseAbsolute | MouseWheel | MouseMove; wheel = -int(amount); break;
        case 4: flags = MouseAbsolute | MouseMove | MouseRightDown; break;
        case 8: flags = MouseAbsolute | MouseMove | MouseRightUp; break;
        case 16: flags = MouseAbsolute | MouseWheel | MouseMove; wheel = int(amount); break;
        default: logIgnored("unknown pointer action", m_event); return;
        }
    }
    // Converted before the cursor sender is touched, so a refused position cannot leave it paused.
    int px = 0, py = 0;
    if (!toPixels(x, y, &px, &py))
        return;
    {
        // The receiver draws no pointer of its own while a button is held.
        QMutexLocker lock(&m_mouseLock);
        if (m_mouse) {
            // Press is tested before release on purpose: a click carries both flags, so it pauses
            // and then resumes, and the sender ends up running.
            if (flags & (MouseLeftDown | MouseRightDown | MouseMiddleDown))
                m_mouse->pauseSendMouse(true);
            if (flags & (MouseLeftUp | MouseRightUp | MouseMiddleUp))
                m_mouse->pauseSendMouse(false);
        }
    }
    injector()->mouseEvent(flags, px, py, wheel);
}

// Starts a contact from defaults, so nothing of an earlier touch stays in it; the caller sets the
// flags. QRect counts both corners, so the contact area is 5 x 5 pixels around the point.
void pointercontrl::setUpContact(platform::TouchContact *c, int id, int x, int y)
{
    *c = platform::TouchContact();
    c->pointerId = id;
    c->x = x;
    c->y = y;
    c->contactArea = QRect(QPoint(x - 2, y - 2), QPoint(x + 2, y + 2));
    c->touchMask = 7;
    c->orientation = 90;
    c->pressure = 320;
}

// Follows up to two fingers across events. m_contacts keeps the last state of both, because a
// two-finger frame has to list both contacts even when one finger changed, and m_secondContact
// says whether the two-finger state is on.
void pointercontrl::injectTouch(quint8 action, int x, int y)
{
    using namespace platform;
    InputInjector *in = injector();
    if (!in->touchAvailable())
        return;
    if (action > 5) {
        logIgnored("unknown touch action", m_event);
        return;
    }
    int px = 0, py = 0;
    if (!toPixels(x, y, &px, &py))
        return;
    TouchContact &c0 = m_contacts[0];
    TouchContact &c1 = m_contacts[1];
    switch (action) {
    case 0: // first finger down: lift whatever is still down first
        c0.pointerFlags = TouchUp;
        if (m_secondContact) {
            c1.pointerFlags = TouchUp;
            in->injectTouch({c0, c1});
            m_secondContact = false;
        } else {
            in->injectTouch({c0});
        }
        setUpContact(&c0, 0, px, py);
        c0.pointerFlags = TouchDown;
        in->injectTouch({c0});
        // The flag stays at update after this frame, so when the second finger comes down the
        // first is reported as still held, not as pressed again.
        c0.pointerFlags = TouchUpdate;
        in->injectTouch({c0});
        break;
    case 1: // first finger up
        // Action 3 lifts both contacts but leaves m_secondContact set. The action 1 that follows
        // it only clears the mark and does not lift the first finger twice.
        if (m_secondContact) {
            m_secondContact = false;
        } else {
            c0.pointerFlags = TouchUp;
            in->injectTouch({c0});
        }
        break;
    case 4: // first finger moves
        c0.x = px;
        c0.y = py;
        // With two fingers down the new position is only stored; the next move of the second
        // finger sends both in one frame.
        if (!m_secondContact) {
            c0.pointerFlags = TouchUpdate;
            in->injectTouch({c0});
        }
        break;
    case 2: // second finger down
        setUpContact(&c1, 1, px, py);
        c1.pointerFlags = TouchDown;
        in->injectTouch({c0, c1});
        m_secondContact = true;
        break;
    case 3: // fingers up
        c0.pointerFlags = TouchUp;
        c1.pointerFlags = TouchUp;
        in->injectTouch({c0, c1});
        break;
    case 5: // second finger moves
        c1.x = px;
        c1.y = py;
        c0.pointerFlags = TouchUpdate;
        c1.pointerFlags = TouchUpdate;
        in->injectTouch({c0, c1});
        break;
    }
}

// Injects a key given by its X keysym. Printable Latin-1 keysyms equal their character codes and
// are looked up by character; the rest go through the tables, so 0xFF51 becomes virtual key 0x25
// with the extended flag. A keysym without a key is dropped silently.
void pointercontrl::injectKeySym(quint32 k, bool down)
{
    using namespace platform;
    // Tested before the tables, which hold F7 too (0xFFC4 is 0xFFBE + 6, giving 0x76), so F7 is
    // never injected as a key.
    if (k == kKeysymF7) {
        LOG_DEBUG() << "Show os keyboard.";
        OnScreenKeyboard *osk = onScreenKeyboard();
        if (osk->windowExists())
            osk->closeWindow();
        else
            openOSKeyboard();
        return;
    }
    quint8 vk = 0;
    unsigned flags = 0;
    if ((k >= 32 && k <= 126) || (k >= 160 && k <= 255)) {
        vk = virtualKeyForChar(k);
        if (vk == 0xFF) // no key types this character
            return;
        flags = down ? 0 : unsigned(KeyUp);
    } else {
        auto it = m_keyMap.constFind(k);
        if (it == m_keyMap.cend())
            return;
        vk = it.value();
        flags = (m_extendedMap.value(k) ? unsigned(KeyExtended) : 0u) | (down ? 0u : unsigned(KeyUp));
    }
    injector()->keyEvent(vk, scanCodeForVirtualKey(vk), flags);
}

// Starts the on-screen keyboard unless it was launched within the last 2000 ms or its process
// already runs. The time limit covers the gap in which a new process may not be visible yet.
void pointercontrl::openOSKeyboard()
{
    if (m_lastKeyboardLaunch.isValid() && m_lastKeyboardLaunch.elapsed() <= 2000)
        return;
    platform::OnScreenKeyboard *osk = platform::onScreenKeyboard();
    if (isProcessRunning(osk->processName())) {
        LOG_DEBUG() << "the osk is running return running osk";
        return;
    }
    // Started before the launch, so a failed attempt also holds off the next one for two seconds.
    m_lastKeyboardLaunch.start();
    if (!osk->launch()) {
        // Started as a program, never through a shell: there is no fallback.
        LOG_DEBUG() << "openOSKeyboard result:" << "not started (" << osk->processName() << "missing?)";
    }
}

bool pointercontrl::isProcessRunning(const QString &name) { return platform::isProcessRunning(name); }
