/*
 * Keeps the display from blanking while at least one hold is out. The first hold tries the desktop
 * portal (Wayland only), then the session's screen-saver service, then the X server itself (not on
 * Wayland), and the first that works is recorded as the backing. The last release undoes just that
 * one. All of it shares one State under a mutex that stays locked during the D-Bus calls, so each
 * hold must be paired with one release, and a caller can wait for another's call to end.
 */
#include "platform/displayawake.h"

#include "kits/logger.h"
#include "platform/screencapture.h"
#include "platform/threadstack.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include "platform/linux/x11util.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <pthread.h>

// Xlib's macros clash with Qt's names: after the Qt headers.
#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace platform {

namespace {

const char kPortalService[] = "org.freedesktop.portal.Desktop";
const char kPortalPath[] = "/org/freedesktop/portal/desktop";
const char kPortalInhibit[] = "org.freedesktop.portal.Inhibit";
const char kPortalRequest[] = "org.freedesktop.portal.Request";
const uint kInhibitIdle = 8;
const char kService[] = "org.freedesktop.ScreenSaver";
const char kPath[] = "/org/freedesktop/ScreenSaver";
// Portal and screen-saver service share this one name, since at most one of them holds at a time.
// A connection apart from Qt's default session bus can be dropped without disturbing other D-Bus
// users in the process.
const char kConnectionName[] = "nortavia-display-awake";
const int kCallTimeoutMs = 3000;

// An empty result means no bus was found; both inhibit functions then give up before connecting.
QString sessionBusAddress()
{
    const QByteArray env = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    // Where systemd's user manager puts the bus when nobody says so.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        // With XDG_RUNTIME_DIR=/run/user/1000 this gives unix:path=/run/user/1000/bus, provided
        // the socket exists.
        const QString socket = QString::fromLocal8Bit(runtime) + QStringLiteral("/bus");
        if (QFileInfo(socket).exists())
            return QStringLiteral("unix:path=") + socket;
    }
    return QString();
}

// The X side: a thread resets the screen saver before it can start, while
// DPMS stays off.
class XAwake {
public:
    // Null when there is no X display.
    static XAwake *take()
    {
        Display *dpy = x11::openDisplay();
        if (!dpy)
            return nullptr;
        auto *x = new XAwake(dpy);
        int eventBase = 0, errorBase = 0;
        // DPMS is switched off only if it was on, and that is remembered, so release does not
        // enable power saving the user had turned off.
        if (DPMSQueryExtension(dpy, &eventBase, &errorBase) && DPMSCapable(dpy)) {
            CARD16 level = 0;
            BOOL enabled = False;
            if (DPMSInfo(dpy, &level, &enabled) && enabled) {
                DPMSDisable(dpy);
                x->m_dpmsWasEnabled = true;
            }
        }
        // Restarts the idle count at once, as the thread sends its first reset only after a full
        // period. XSync waits until the server has handled these requests.
        XResetScreenSaver(dpy);
        XSync(dpy, False);
        // From here on only the thread touches the connection, until release joins it.
        x->m_thread = std::thread([x] { x->run(); });
        return x;
    }

    // Ends the hold and deletes the object, so the pointer from take must not be used afterwards.
    // It must be called once: destroying a std::thread that was not joined terminates the process.
    void release()
    {
        {
            // Set under the mutex so that the change cannot fall between the thread's test of
            // m_stop and its going to sleep, where the wake-up would be lost.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        // Only after the join may this thread use the connection again, for restoring DPMS and
        // closing.
        m_thread.join();
        if (m_dpmsWasEnabled)
            DPMSEnable(m_dpy);
        XSync(m_dpy, False);
        x11::closeDisplay(m_dpy);
        delete this;
    }

private:
    explicit XAwake(Display *dpy) : m_dpy(dpy) {}

    // Half the server's time-out, so the saver never comes on between two resets.
    int periodMs()
    {
        int timeout = 0, interval = 0, blanking = 0, exposures = 0;
        XGetScreenSaver(m_dpy, &timeout, &interval, &blanking, &exposures);
        // Zero means the saver is off. The thread keeps running at a slow pace, because the
        // setting can be changed during the hold.
        if (timeout <= 0)
            return 30000;
        // The time-out is in seconds, so times 500 is half of it in milliseconds: 10 s gives 5000
        // ms, while 600 s gives 300000, cut to 30000.
        return std::clamp(timeout * 500, 250, 30000);
    }

    void run()
    {
        // Linux takes thread names of at most 15 characters; this one has 13.
        pthread_setname_np(pthread_self(), "display-awake");
        ensureAlternateSignalStack();
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stop) {
            // Read anew on each turn, so a time-out shortened during the hold is followed from the
            // next turn on.
            const int period = periodMs();
            // The wait gives up the mutex while it sleeps, which lets release set m_stop. The
            // predicate filters out spurious wake-ups.
            m_wake.wait_for(lock, std::chrono::milliseconds(period), [this] { return m_stop; });
            if (m_stop)
                break;
            XResetScreenSaver(m_dpy);
            XFlush(m_dpy);
        }
    }

    Display *m_dpy;
    bool m_dpmsWasEnabled = false;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
};

// The backing tells which of the other fields counts: portalHandle for the portal, cookie for the
// screen-saver service, x for the X server.
struct State {
    QMutex mutex;
    int holds = 0;
    DisplayAwakeBacking backing = DisplayAwakeBacking::Nothing;
    uint cookie = 0;
    QString portalHandle;
    XAwake *x = nullptr;
    bool toldNothing = false;
};

State &state()
{
    // Built on the first call, whichever thread makes it; C++ guarantees that this happens once.
    static State s;
    return s;
}

// The request handle of an inhibit the portal took, or false without the
// portal (or its Inhibit). The connection stays while it holds: the portal
// drops an inhibit whose owner leaves the bus.
bool inhibitThroughPortal(QString *handle)
{
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(address, QLatin1String(kConnectionName));
    bool taken = false;
    if (bus.isConnected() && bus.interface()->isServiceRegistered(QLatin1String(kPortalService))) {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), QLatin1String(kPortalPath),
                                                           QLatin1String(kPortalInhibit), QStringLiteral("Inhibit"));
        QVariantMap options;
        options.insert(QStringLiteral("reason"), QStringLiteral("Casting the screen"));
        // A request path of its own each time (the portal's default is one
        // name for every call without a token).
        static std::atomic<unsigned> requests{0};
        options.insert(QStringLiteral("handle_token"), QStringLiteral("nortavia_awake_%1").arg(++requests));
        // D-Bus matches arguments by exact type and order: the window identifier as a string, the
        // flags as an unsigned 32-bit number (hence the uint constant), then the options map.
        call << QString() << kInhibitIdle << options;
        const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.isValid()) {
            *handle = reply.value().path();
            taken = true;
        } else {
            LOG_INFO() << "display awake: the inhibit portal refused: " << reply.error().message();
        }
    }
    // The name has to be freed on failure: connectToBus returns an existing connection of that
    // name, so inhibitOnBus would otherwise get this one back instead of a fresh one.
    if (!taken)
        QDBusConnection::disconnectFromBus(QLatin1String(kConnectionName));
    return taken;
}

// The inhibit lives as long as its request object, so it is ended by Close on the handle's path
// rather than by a call to the portal's own path.
void releasePortalInhibit(const QString &handle)
{
    // Looks up the connection opened for the inhibit by its name; it does not open a new one.
    QDBusConnection bus{QLatin1String(kConnectionName)};
    const QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kPortalService), handle,
                                                             QLatin1String(kPortalRequest), QStringLiteral("Close"));
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        LOG_WARN() << "display awake: the inhibit's Close failed: " << reply.errorMessage();
    }
    QDBusConnection::disconnectFromBus(QLatin1String(kConnectionName));
}

// The cookie of a taken inhibit, or false when the bus or the service is missing.
bool inhibitOnBus(uint *cookie)
{
    const QString address = sessionBusAddress();
    if (address.isEmpty())
        return false;
    // As with the portal, the connection is left open on success, since the service ties the
    // inhibit to the caller's presence on the bus.
    QDBusConnection bus = QDBusConnection::connectToBus(address, QLatin1String(kConnectionName));
    bool taken = false;
    if (bus.isConnected() && bus.interface()->isServiceRegistered(QLatin1String(kService))) {
        QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                           QLatin1String(kService), QStringLiteral("Inhibit"));
        call << QStringLiteral("nortaviaClient") << QStringLiteral("Casting the screen");
        const QDBusReply<uint> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.isValid()) {
            *cookie = reply.value();
            taken = true;
        } else {
            LOG_WARN() << "display awake: the screen-saver service refused: " << reply.error().message();
        }
    }
    if (!taken)
        QDBusConnection::disconnectFromBus(QLatin1String(kConnectionName));
    return taken;
}

void uninhibitOnBus(uint cookie)
{
    QDBusConnection bus{QLatin1String(kConnectionName)};
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                                       QLatin1String(kService), QStringLiteral("UnInhibit"));
    call << cookie;
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        LOG_WARN() << "display awake: UnInhibit failed: " << reply.errorMessage();
    }
    // Leaving the bus ends the inhibit in any case.
    QDBusConnection::disconnectFromBus(QLatin1String(kConnectionName));
}

} // namespace

// Counts the hold even when no backing could be had, so the matching release is still due. Later
// holds do not try again until the count has gone back to zero.
void holdDisplayAwake()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // Two holds and two releases take the count 0, 1, 2, 1, 0: only the step from 0 to 1 takes an
    // inhibit and only the step from 1 to 0 gives it back.
    if (s.holds++ > 0)
        return;
    const bool wayland = screenThroughDesktop();
    if (wayland && inhibitThroughPortal(&s.portalHandle)) {
        s.backing = DisplayAwakeBacking::InhibitPortal;
        LOG_INFO() << "display awake: inhibit taken from the desktop's portal";
        return;
    }
    if (inhibitOnBus(&s.cookie)) {
        s.backing = DisplayAwakeBacking::ScreenSaverService;
        LOG_INFO() << "display awake: inhibit taken from the screen-saver service";
        return;
    }
    // Xwayland's screen saver and DPMS hold nothing of a Wayland desktop.
    s.x = wayland ? nullptr : XAwake::take();
    if (s.x) {
        s.backing = DisplayAwakeBacking::XScreenSaver;
        LOG_INFO() << "display awake: X screen saver held off, DPMS suspended";
        return;
    }
    s.backing = DisplayAwakeBacking::Nothing;
    // The warning appears once per process, however often holds come and go.
    if (!s.toldNothing) {
        s.toldNothing = true;
        LOG_WARN() << "display awake: no screen-saver service and no X display; nothing keeps the display on";
    }
}

void releaseDisplayAwake()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    // A release without a hold is ignored; the count never drops below zero.
    if (s.holds == 0)
        return;
    if (--s.holds > 0)
        return;
    switch (s.backing) {
    case DisplayAwakeBacking::InhibitPortal:
        releasePortalInhibit(s.portalHandle);
        s.portalHandle.clear();
        break;
    case DisplayAwakeBacking::ScreenSaverService:
        uninhibitOnBus(s.cookie);
        s.cookie = 0;
        break;
    case DisplayAwakeBacking::XScreenSaver:
        s.x->release();
        s.x = nullptr;
        break;
    case DisplayAwakeBacking::Nothing:
        break;
    }
    s.backing = DisplayAwakeBacking::Nothing;
    LOG_INFO() << "display awake: released";
}

// Waits for a hold or release in progress, so it does not see a half-made change.
DisplayAwakeBacking displayAwakeBacking()
{
    State &s = state();
    QMutexLocker lock(&s.mutex);
    return s.backing;
}

} // namespace platform
