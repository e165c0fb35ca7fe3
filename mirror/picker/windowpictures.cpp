/*
 * Fetches pictures of X11 windows on a worker thread that owns the X connection. The public
 * methods only post calls to the Worker, and picture() then blocks on a future while thumbnails
 * come back by signal. X events drive the waiting: an Expose adds to the area a window still has
 * to draw, damage takes it away, and an empty area or a passed deadline releases the requests held
 * for that window. The worker's entries and X handles are touched on its thread alone, so they
 * need no lock.
 */
#include "mirror/picker/windowpictures.h"

#include "kits/logger.h"
#include "platform/linux/x11util.h"
#include "platform/windowcontent.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QRegion>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>
#include <memory>

namespace {
// Guards g_observer, which is set on one thread and called on the worker's.
QMutex g_observerMutex;
std::function<void(HWND)> g_observer;
// Shared by every WindowPictures object, so a ticket is unique in the process. It starts at 1, as
// picture() passes 0.
std::atomic<quint64> g_nextTicket{1};
std::atomic<int> g_settleMs{WindowPictures::kSettleMs};

void observeGrab(HWND window)
{
    // The lock is held during the call, so replacing the observer waits for a running one. An
    // observer must not set another from inside itself, as that would deadlock.
    QMutexLocker lock(&g_observerMutex);
    if (g_observer)
        g_observer(window);
}
} // namespace

// Lives on the object's thread; everything here runs there.
class WindowPictures::Worker : public QObject {
public:
    explicit Worker(WindowPictures *owner) : m_owner(owner) {}

    // Without a display this returns early and m_dpy stays null. keep() then adds nothing, and
    // every request finds no entry and is answered with a null picture.
    void start()
    {
        m_dpy = platform::x11::openDisplay();
        if (!m_dpy)
            return;
        int errorBase = 0;
        m_hasDamage = XDamageQueryExtension(m_dpy, &m_damageEvent, &errorBase);
        m_hasComposite = platform::canRedirectWindows(m_dpy);
        m_notifier = new QSocketNotifier(ConnectionNumber(m_dpy), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, [this] { settleOverdue(); });
        m_clock.start();
    }

    void stop()
    {
        // Requests still waiting get a null picture here, so no caller of picture() is left
        // blocked. The windows must be released while the display is still open.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            release(it->first, it->second);
        m_entries.clear();
        delete m_notifier;
        m_notifier = nullptr;
        delete m_timer;
        m_timer = nullptr;
        platform::x11::closeDisplay(m_dpy);
        m_dpy = nullptr;
    }

    // Drops the entries missing from the new list first, then adds the new ones. Windows already
    // kept stay untouched, since a second redirection would expose them again. Zero handles and
    // duplicates are passed over.
    void keep(const QList<HWND> &windows)
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (windows.contains(it->first)) {
                ++it;
                continue;
            }
            release(it->first, it->second);
            it = m_entries.erase(it);
        }
        for (HWND w : windows)
            if (m_dpy && w && m_entries.find(w) == m_entries.end())
                add(w);
        // Xlib may already have read the new events into its own queue during the calls above. The
        // socket then has nothing left to read and the notifier would not fire, so they are
        // fetched here.
        drain();
    }

    // A null promise marks a thumbnail request. Each request is answered exactly once, at once or
    // from the waiting list.
    void want(HWND window, const std::shared_ptr<std::promise<QImage>> &promise, quint64 ticket, const QSize &box)
    {
        Request r;
        r.promise = promise;
        r.ticket = ticket;
        r.box = box;
        // Brings the awaiting area up to date before it is tested below.
        drain();
        auto it = m_entries.find(window);
        if (it == m_entries.end()) {
            serve(window, r, QImage());
            return;
        }
        // Thumbnails show the window as it is; its first picture waits for it to draw.
        if (!promise || it->second.awaiting.isEmpty()) {
            serve(window, r, grab(window, it->second));
            return;
        }
        it->second.waiting.append(r);
    }

private:
    struct Request {
        std::shared_ptr<std::promise<QImage>> promise; // a picture for picture()
        quint64 ticket = 0;                            // else a thumbnail
        QSize box;
    };
    // What is held for one kept window, from add() until release() or the window's destruction.
    struct Entry {
        Damage damage = 0;
        bool redirected = false;
        QRegion awaiting; // exposed and not drawn since
        // In m_clock milliseconds; it has meaning only while awaiting is not empty.
        qint64 deadline = 0;
        QList<Request> waiting;
    };

    // Selects the events before redirecting, so that the Expose events caused by the redirection
    // are reported. A window that has vanished gets no entry, and requests for it are answered
    // with a null picture.
    void add(HWND w)
    {
        Entry e;
        {
            platform::x11::ErrorTrap trap(m_dpy);
            XSelectInput(m_dpy, Window(w), ExposureMask | StructureNotifyMask);
            if (m_hasDamage)
                e.damage = XDamageCreate(m_dpy, Window(w), XDamageReportRawRectangles);
            if (trap.failed()) {
                LOG_DEBUG() << "window pictures: window gone" << w;
                return;
            }
        }
        // Refused (another client's manual redirection): its picture is there all the same.
        if (m_hasComposite)
            e.redirected = platform::redirectWindow(m_dpy, w);
        m_entries.emplace(w, e);
        // The synchronisations above have read what the redirection exposed.
    }

    // The caller removes the entry from the map afterwards.
    void release(HWND w, Entry &e)
    {
        for (const Request &r : qAsConst(e.waiting))
            serve(w, r, QImage());
        e.waiting.clear();
        if (e.redirected)
            platform::releaseWindow(m_dpy, w);
        platform::x11::ErrorTrap trap(m_dpy);
        if (e.damage)
            XDamageDestroy(m_dpy, e.damage);
        XSelectInput(m_dpy, Window(w), 0);
        // The window may be gone already, so errors are caught and the result is ignored.
        trap.failed();
    }

    // Reads every queued event and only then serves the windows that finished drawing, so a grab
    // does not run while events already queued are still unread.
    void drain()
    {
        if (!m_dpy)
            return;
        QList<HWND> drawn;
        while (XPending(m_dpy)) {
            XEvent ev;
            XNextEvent(m_dpy, &ev);
            if (m_hasDamage && ev.type == m_damageEvent + XDamageNotify) {
                const auto *d = reinterpret_cast<const XDamageNotifyEvent *>(&ev);
                auto it = m_entries.find(HWND(d->drawable));
                if (it == m_entries.end())
                    continue;
                Entry &e = it->second;
                if (!e.awaiting.isEmpty()) {
                    // For example, with 100x100 exposed at 0,0, damage of 100x60 at 0,0 leaves the
                    // lower 100x40. Damage covering that part empties the region and the window
                    // counts as drawn.
                    e.awaiting -= QRect(d->area.x, d->area.y, d->area.width, d->area.height);
                    if (e.awaiting.isEmpty())
                        drawn.append(it->first);
                }
                continue;
            }
            const HWND w = HWND(ev.xany.window);
            auto it = m_entries.find(w);
            if (it == m_entries.end())
                continue;
            Entry &e = it->second;
            switch (ev.type) {
            case Expose:
                // Only the first exposure sets the deadline. Further ones enlarge the area without
                // extending the wait, so a window exposed again and again cannot hold its requests
                // for ever.
                if (e.awaiting.isEmpty())
                    e.deadline = m_clock.elapsed() + g_settleMs;
                e.awaiting += QRect(ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height);
                break;
            case UnmapNotify:
                // Nothing to draw or grab until it shows again.
                e.awaiting = QRegion();
                // The waiting requests are served too: the grab finds the window not viewable and
                // gives a null picture.
                drawn.append(w);
                break;
            case DestroyNotify:
                // The server has dropped the window, so the entry is erased without release().
                for (const Request &r : qAsConst(e.waiting))
                    serve(w, r, QImage());
                m_entries.erase(it);
                break;
            default:
                break;
            }
        }
        // Empties the damage region that the server accumulates for each window; the rectangles
        // needed were already taken from the events.
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
            if (it->second.damage)
                XDamageSubtract(m_dpy, it->second.damage, None, None);
        XFlush(m_dpy);
        for (HWND w : drawn)
            serveWaiting(w);
        scheduleOverdue();
    }

    void serveWaiting(HWND w)
    {
        // Looked up anew, because a DestroyNotify later in the same drain may have erased the
        // entry.
        auto it = m_entries.find(w);
        if (it == m_entries.end() || it->second.waiting.isEmpty())
            return;
        const QList<Request> waiting = it->second.waiting;
        // Emptied before serving, so that no promise can be set twice, which would throw.
        it->second.waiting.clear();
        // One grab answers all the requests that waited for this window.
        const QImage picture = grab(w, it->second);
        for (const Request &r : waiting)
            serve(w, r, picture);
    }

    // Stops waiting for windows whose deadline has passed and grabs them as they are. An exposure
    // at 1000 ms with a settle time of 2000 ms falls due at 3000 ms.
    void settleOverdue()
    {
        const qint64 now = m_clock.elapsed();
        QList<HWND> due;
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            Entry &e = it->second;
            if (!e.awaiting.isEmpty() && e.deadline <= now) {
                LOG_DEBUG() << "window pictures: drew nothing in" << g_settleMs << "ms" << it->first;
                e.awaiting = QRegion();
                due.append(it->first);
            }
        }
        for (HWND w : due)
            serveWaiting(w);
        scheduleOverdue();
    }

    void scheduleOverdue()
    {
        if (!m_timer)
            return;
        // One timer serves all windows: it is set to the earliest deadline, and -1 means that
        // nothing is awaited. A deadline already passed gives 0, which fires on the next turn of
        // the event loop.
        qint64 next = -1;
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
            if (!it->second.awaiting.isEmpty() && (next < 0 || it->second.deadline < next))
                next = it->second.deadline;
        if (next < 0) {
            m_timer->stop();
            return;
        }
        m_timer->start(int(qMax<qint64>(0, next - m_clock.elapsed())));
    }

    QImage grab(HWND w, const Entry &e)
    {
        observeGrab(w);
        XWindowAttributes attrs;
        {
            platform::x11::ErrorTrap trap(m_dpy);
            const bool read = XGetWindowAttributes(m_dpy, Window(w), &attrs);
            // Only a viewable window with a real size can be grabbed. The size is read anew each
            // time, so a resized window gets an image that fits.
            if (trap.failed() || !read || attrs.map_state != IsViewable || attrs.width <= 0 || attrs.height <= 0)
                return QImage();
        }
        QImage out(attrs.width, attrs.height, QImage::Format_RGB32);
        if (platform::grabWindowContent(m_dpy, w, e.redirected, attrs.width, attrs.height, out.bits(),
                                        int(out.bytesPerLine()))
            != platform::WindowGrab::Ok)
            return QImage();
        return out;
    }

    void serve(HWND w, const Request &r, const QImage &picture)
    {
        if (r.promise) {
            r.promise->set_value(picture);
            return;
        }
        // Stays null when the grab failed or the box is empty, but the signal is still sent so
        // that the ticket gets its answer.
        QImage scaled;
        if (!picture.isNull() && !r.box.isEmpty())
            scaled = picture.scaled(r.box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        emit m_owner->thumbnailReady(w, r.ticket, scaled);
    }

    WindowPictures *m_owner;
    Display *m_dpy = nullptr;
    bool m_hasDamage = false;
    bool m_hasComposite = false;
    int m_damageEvent = 0;
    QSocketNotifier *m_notifier = nullptr;
    QTimer *m_timer = nullptr;
    QElapsedTimer m_clock;
    std::map<HWND, Entry> m_entries;
};

WindowPictures::WindowPictures()
{
    m_worker = new Worker(this);
    Worker *worker = m_worker;
    m_thread.start(m_worker, [worker] { worker->start(); }, false);
}

WindowPictures::~WindowPictures()
{
    // Blocks until stop() has run, so it must not be called on the worker's own thread. The worker
    // is deleted only after its thread has ended.
    Worker *worker = m_worker;
    // Releases every window (and answers what waits) on the worker's own thread.
    QMetaObject::invokeMethod(m_worker, [worker] { worker->stop(); }, Qt::BlockingQueuedConnection);
    m_thread.join();
    delete m_worker;
}

void WindowPictures::keep(const QList<HWND> &windows)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(m_worker, [worker, windows] { worker->keep(windows); }, Qt::QueuedConnection);
}

QImage WindowPictures::picture(HWND window)
{
    // Shared with the posted call, so an answer that comes after the time-out still has a valid
    // promise to set.
    auto promise = std::make_shared<std::promise<QImage>>();
    std::future<QImage> result = promise->get_future();
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker, window, promise] { worker->want(window, promise, 0, QSize()); }, Qt::QueuedConnection);
    // A hang bound only: the worker answers within kSettleMs of the redirection.
    if (result.wait_for(std::chrono::milliseconds(g_settleMs + 8000)) != std::future_status::ready) {
        LOG_WARN() << "window pictures: no picture of" << window;
        return QImage();
    }
    return result.get();
}

quint64 WindowPictures::requestThumbnail(HWND window, const QSize &box)
{
    // The worker may emit the answer before this returns; with a queued connection to the caller's
    // thread the slot still runs after the ticket is known.
    const quint64 ticket = g_nextTicket++;
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        m_worker, [worker, window, ticket, box] { worker->want(window, nullptr, ticket, box); },
        Qt::QueuedConnection);
    return ticket;
}

void WindowPictures::setGrabObserverForTests(std::function<void(HWND)> observer)
{
    QMutexLocker lock(&g_observerMutex);
    g_observer = std::move(observer);
}

void WindowPictures::setSettleMsForTests(int ms) { g_settleMs = ms > 0 ? ms : kSettleMs; }
