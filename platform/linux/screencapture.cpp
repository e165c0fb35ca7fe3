/*
 * Captures an X11 screen: it opens a connection, lists the outputs, copies pixels of the root or
 * another window, and reports damaged areas and pointer changes. Pixels travel from the server
 * into a shared memory image where that works, otherwise through XGetImage into a heap buffer, and
 * read() copies them on to the caller's rows. Damage and cursor events share one queue, drained by
 * handleEvents, which sorts them into the damage result and the shapeChanged flag. X errors arrive
 * through a process-wide handler and are looked up per display after a request. ScreenConnection's
 * own state has no lock, so one thread at a time should use a connection.
 */
#include "platform/screencapture.h"

#include "platform/clock.h"
#include "platform/linux/x11util.h"

#include <QHash>
#include <QMutex>
#include <QSet>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Xlib has one error handler per process: ours records errors on our own
// connections and hands everything else to the handler that was there.
QMutex gErrorMutex;
QSet<Display *> gOurDisplays;
// Only the latest error of a display is kept. Code 0 means no error, which is also what
// QHash::take returns for a display without an entry.
struct RecordedError {
    int code = 0;
    unsigned long serial = 0;
};
QHash<Display *, RecordedError> gLastError;
XErrorHandler gPreviousHandler = nullptr;
bool gHandlerInstalled = false;

// Xlib calls this while it reads from the connection, so no code may hold gErrorMutex across a
// call that can read replies or errors: the mutex is not recursive and would deadlock here. The
// return value is ignored by Xlib.
int recordError(Display *dpy, XErrorEvent *event)
{
    XErrorHandler previous = nullptr;
    {
        QMutexLocker lock(&gErrorMutex);
        if (gOurDisplays.contains(dpy)) {
            gLastError[dpy] = RecordedError{event->error_code, event->serial};
            return 0;
        }
        // Copied under the lock but called after it is released, so a handler that leads back here
        // does not block on the mutex.
        previous = gPreviousHandler;
    }
    return previous ? previous(dpy, event) : 0;
}

void registerDisplay(Display *dpy)
{
    QMutexLocker lock(&gErrorMutex);
    // Installed once per process and left in place when displays go. A second installation would
    // get recordError back as the previous handler, and errors of foreign displays would then
    // recurse without end.
    if (!gHandlerInstalled) {
        gPreviousHandler = XSetErrorHandler(recordError);
        gHandlerInstalled = true;
    }
    gOurDisplays.insert(dpy);
}

// Must run before the display is closed: a later Display may be allocated at the same address and
// would inherit the entry.
void unregisterDisplay(Display *dpy)
{
    QMutexLocker lock(&gErrorMutex);
    gOurDisplays.remove(dpy);
    gLastError.remove(dpy);
}

// Syncs and tells whether an X error arrived since the last call.
bool failedSinceLast(Display *dpy)
{
    XSync(dpy, False);
    QMutexLocker lock(&gErrorMutex);
    return gLastError.take(dpy).code != 0;
}

// After a request that waits for its reply: whether it, or anything sent
// after firstSerial, failed. Errors of requests before it have been read by
// then too, so no extra round trip is needed.
bool failedAfter(Display *dpy, unsigned long firstSerial)
{
    QMutexLocker lock(&gErrorMutex);
    // The record is removed whether or not it counts. With firstSerial 120, an error with serial
    // 118 is dropped and gives false, while one with serial 121 gives true.
    const RecordedError e = gLastError.take(dpy);
    return e.code != 0 && e.serial >= firstSerial;
}

class HeapImage : public ScreenImage {
public:
    // The sizes are widened before multiplying, so large images do not overflow int. A 1920x1080
    // image takes 8294400 bytes, with rows packed at four bytes per pixel.
    HeapImage(int w, int h) : m_w(w), m_h(h), m_data(size_t(w) * size_t(h) * 4) {}
    unsigned char *data() override { return m_data.data(); }
    int width() const override { return m_w; }
    int height() const override { return m_h; }

private:
    int m_w, m_h;
    std::vector<unsigned char> m_data;
};

// Owns the XImage and the attached segment, and borrows the display, so it must be destroyed while
// that connection is still open. Since obdata points into this object, a copied or moved instance
// would leave the image referring to the old one.
class ShmImage : public ScreenImage {
public:
    ShmImage(Display *dpy, XImage *image, const XShmSegmentInfo &info)
        : m_dpy(dpy), m_image(image), m_info(info)
    {
        // The image refers to its segment through obdata: point it at our copy.
        m_image->obdata = reinterpret_cast<char *>(&m_info);
    }
    ~ShmImage() override
    {
        XShmDetach(m_dpy, &m_info);
        // Waits until the server has handled the detach before the mapping is dropped on this
        // side.
        XSync(m_dpy, False);
        // With data cleared, XDestroyImage has only the image structure to release; the pixels
        // belong to the segment, which shmdt lets go.
        m_image->data = nullptr;
        XDestroyImage(m_image);
        shmdt(m_info.shmaddr);
    }
    unsigned char *data() override { return reinterpret_cast<unsigned char *>(m_image->data); }
    int width() const override { return m_image->width; }
    int height() const override { return m_image->height; }
    XImage *image() const { return m_image; }

private:
    Display *m_dpy;
    XImage *m_image;
    XShmSegmentInfo m_info;
};

} // namespace

// A null dpy means the connection did not open, and the other fields then keep their defaults. A
// zero damage means that no damage watch is running.
struct ScreenConnection::Private {
    Display *dpy = nullptr;
    Window root = 0;
    Visual *visual = nullptr;
    int depth = 0;
    int bpp = 0;
    bool frameFormat = false;
    bool shm = false;
    int damageEvent = 0, damageError = 0;
    int fixesEvent = 0, fixesError = 0;
    bool fixes = false;
    Damage damage = 0;
    XserverRegion parts = 0;
    // Starts true so that the first query reports a shape to fetch; only a successful
    // pointerImage() clears it.
    bool shapeChanged = true;
    std::unique_ptr<ScreenImage> scratch;

    // Drains the queue without blocking. The caller sets *gotDamage to false beforehand;
    // rectangles are appended to damaged, in root coordinates, and earlier entries stay. With a
    // null damaged the area is still subtracted, so it is lost to later calls.
    void handleEvents(QVector<QRect> *damaged, bool *gotDamage)
    {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (damage && ev.type == damageEvent + XDamageNotify) {
                *gotDamage = true;
            } else if (fixes && ev.type == fixesEvent + XFixesCursorNotify) {
                shapeChanged = true;
            }
        }
        // Done once after the whole queue is read, however many notifications it held. The watch
        // reports only when the damage goes from empty to non-empty, so without the subtract no
        // further event would come.
        if (*gotDamage && damage) {
            // Take what is damaged so far; the next drawing reports anew.
            XDamageSubtract(dpy, damage, None, parts);
            if (damaged) {
                int count = 0;
                XRectangle *rects = XFixesFetchRegion(dpy, parts, &count);
                for (int i = 0; i < count; ++i)
                    damaged->append(QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height));
                if (rects)
                    XFree(rects);
            }
        }
    }
};

ScreenConnection::ScreenConnection() : d(new Private)
{
    d->dpy = x11::openDisplay();
    if (!d->dpy)
        return;
    registerDisplay(d->dpy);
    const int screen = DefaultScreen(d->dpy);
    d->root = RootWindow(d->dpy, screen);
    d->visual = DefaultVisual(d->dpy, screen);
    d->depth = DefaultDepth(d->dpy, screen);
    int count = 0;
    XPixmapFormatValues *formats = XListPixmapFormats(d->dpy, &count);
    // Depth counts the significant bits and bits_per_pixel the storage: a depth of 24 is commonly
    // stored in 32 bits, which is why both are looked at.
    for (int i = 0; i < count; ++i) {
        if (formats[i].depth == d->depth)
            d->bpp = formats[i].bits_per_pixel;
    }
    if (formats)
        XFree(formats);
    // True when a pixel lies in memory as blue, green, red and a fourth byte. For example,
    // 0x112233 is stored as 33 22 11 followed by that byte. readInto() refuses other layouts,
    // since it copies without converting.
    d->frameFormat = d->bpp == 32 && (d->depth == 24 || d->depth == 32) && d->visual->red_mask == 0xff0000
                     && d->visual->green_mask == 0xff00 && d->visual->blue_mask == 0xff
                     && ImageByteOrder(d->dpy) == LSBFirst;
    d->shm = XShmQueryExtension(d->dpy);
    d->fixes = XFixesQueryExtension(d->dpy, &d->fixesEvent, &d->fixesError);
    if (d->fixes)
        XFixesSelectCursorInput(d->dpy, d->root, XFixesDisplayCursorNotifyMask);
}

ScreenConnection::~ScreenConnection()
{
    if (!d->dpy)
        return;
    // The scratch image may be a shared memory one whose destructor talks to the server, so it
    // goes first.
    d->scratch.reset();
    if (d->damage)
        XDamageDestroy(d->dpy, d->damage);
    if (d->parts)
        XFixesDestroyRegion(d->dpy, d->parts);
    // Errors from the destroy requests arrive during this sync, while the display is still
    // registered; after unregistering they would go to the previous handler.
    XSync(d->dpy, False);
    unregisterDisplay(d->dpy);
    x11::closeDisplay(d->dpy);
}

bool ScreenConnection::isOpen() const { return d->dpy != nullptr; }
int ScreenConnection::depth() const { return d->depth; }
int ScreenConnection::bitsPerPixel() const { return d->bpp; }
bool ScreenConnection::hasFrameFormat() const { return d->frameFormat; }
bool ScreenConnection::hasShm() const { return d->shm; }
HWND ScreenConnection::root() const { return HWND(d->root); }

QRect ScreenConnection::rootRect() const
{
    if (!d->dpy)
        return QRect();
    const int screen = DefaultScreen(d->dpy);
    return QRect(0, 0, DisplayWidth(d->dpy, screen), DisplayHeight(d->dpy, screen));
}

// Gives an empty list only when the connection is closed. Otherwise there is at least one entry,
// and one is marked primary, falling back to the whole root window when RandR yields nothing
// usable.
QList<ScreenOutput> ScreenConnection::outputs()
{
    QList<ScreenOutput> list;
    if (!d->dpy)
        return list;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(d->dpy, &eventBase, &errorBase)) {
        // The Current variant returns what the server already knows, without making it probe the
        // hardware for monitors.
        XRRScreenResources *res = XRRGetScreenResourcesCurrent(d->dpy, d->root);
        if (res) {
            const RROutput primary = XRRGetOutputPrimary(d->dpy, d->root);
            for (int i = 0; i < res->noutput; ++i) {
                XRROutputInfo *info = XRRGetOutputInfo(d->dpy, res, res->outputs[i]);
                if (!info)
                    continue;
                // A connected output without a CRTC is switched off and has no place on the
                // screen, so it is left out.
                if (info->connection == RR_Connected && info->crtc) {
                    XRRCrtcInfo *crtc = XRRGetCrtcInfo(d->dpy, res, info->crtc);
                    if (crtc && crtc->mode != None && crtc->width > 0 && crtc->height > 0) {
                        ScreenOutput out;
                        out.name = QString::fromLocal8Bit(info->name, info->nameLen);
                        out.rect = QRect(crtc->x, crtc->y, int(crtc->width), int(crtc->height));
                        out.primary = res->outputs[i] == primary;
                        // The low four bits hold the rotation and the higher ones reflection.
                        // RR_Rotate_90 with RR_Reflect_X is 2 | 16 = 18; masked it is 2, which
                        // gives 90.
                        switch (crtc->rotation & 0xf) {
                        case RR_Rotate_90: out.rotation = 90; break;
                        case RR_Rotate_180: out.rotation = 180; break;
                        case RR_Rotate_270: out.rotation = 270; break;
                        default: out.rotation = 0; break;
                        }
                        list.append(out);
                    }
                    if (crtc)
                        XRRFreeCrtcInfo(crtc);
                }
                XRRFreeOutputInfo(info);
            }
            XRRFreeScreenResources(res);
        }
    }
    if (list.isEmpty()) {
        ScreenOutput whole;
        whole.name = QStringLiteral("screen");
        whole.rect = rootRect();
        whole.primary = true;
        list.append(whole);
        return list;
    }
    choosePrimaryOutput(list);
    return list;
}

void choosePrimaryOutput(QList<ScreenOutput> &outputs)
{
    for (const ScreenOutput &o : outputs) {
        if (o.primary)
            return;
    }
    // The same pick as the display list's, whose primary screen gives the
    // capture source size: another one would never match that size.
    if (!outputs.isEmpty())
        outputs.first().primary = true;
}

// Returns null only for an empty or negative size. Any failure on the shared memory path ends in a
// heap image, which readInto() fills as well, only with an extra copy.
std::unique_ptr<ScreenImage> ScreenConnection::createImage(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    if (d->dpy && d->shm && d->frameFormat) {
        XShmSegmentInfo info;
        std::memset(&info, 0, sizeof info);
        XImage *image = XShmCreateImage(d->dpy, d->visual, unsigned(d->depth), ZPixmap, nullptr, &info,
                                        unsigned(width), unsigned(height));
        // read() copies rows of exactly width * 4 bytes, so an image with padded rows cannot be
        // used.
        if (image && image->bytes_per_line == width * 4) {
            info.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
            if (info.shmid >= 0) {
                info.shmaddr = static_cast<char *>(shmat(info.shmid, nullptr, 0));
                if (info.shmaddr != reinterpret_cast<char *>(-1)) {
                    image->data = info.shmaddr;
                    info.readOnly = False;
                    // Discards older errors, so that the check after the attach sees only its own.
                    failedSinceLast(d->dpy);
                    // The sync inside failedSinceLast also makes the server finish attaching
                    // before the segment is marked for removal below; an attach that came after
                    // that could fail.
                    const bool attached = XShmAttach(d->dpy, &info) && !failedSinceLast(d->dpy);
                    // Removed now, freed when both sides have let go.
                    shmctl(info.shmid, IPC_RMID, nullptr);
                    if (attached)
                        return std::unique_ptr<ScreenImage>(new ShmImage(d->dpy, image, info));
                    shmdt(info.shmaddr);
                } else {
                    shmctl(info.shmid, IPC_RMID, nullptr);
                }
            }
            image->data = nullptr;
        }
        if (image)
            XDestroyImage(image);
        // The server refused shared memory (another host, another IPC namespace).
        d->shm = false;
    }
    return std::unique_ptr<ScreenImage>(new HeapImage(width, height));
}

// x and y are relative to the window, or to the root when window is 0. The image's size decides
// how much is read, and the server rejects an area that reaches outside the drawable, which gives
// false here.
bool ScreenConnection::readInto(ScreenImage *image, int x, int y, HWND window)
{
    if (!d->dpy || !image || !d->frameFormat)
        return false;
    const Drawable drawable = window ? Drawable(window) : d->root;
    // Both reads wait for their reply: no XSync around them.
    const unsigned long first = NextRequest(d->dpy);
    if (auto *shmImage = dynamic_cast<ShmImage *>(image)) {
        const Bool ok = XShmGetImage(d->dpy, drawable, shmImage->image(), x, y, AllPlanes);
        // failedAfter comes first so that it takes the recorded error away even when ok is false.
        return !failedAfter(d->dpy, first) && ok;
    }
    XImage *got = XGetImage(d->dpy, drawable, x, y, unsigned(image->width()), unsigned(image->height()),
                            AllPlanes, ZPixmap);
    if (failedAfter(d->dpy, first) || !got) {
        if (got)
            XDestroyImage(got);
        return false;
    }
    const int rowBytes = image->width() * 4;
    // Copied row by row because Xlib chooses bytes_per_line itself and it may exceed width * 4.
    for (int r = 0; r < image->height(); ++r)
        std::memcpy(image->data() + size_t(r) * size_t(rowBytes), got->data + size_t(r) * size_t(got->bytes_per_line),
                    size_t(rowBytes));
    XDestroyImage(got);
    return true;
}

// dst must have room for area.height() rows that start dstStride bytes apart. The scratch image is
// kept between calls, so reading the same size repeatedly allocates nothing new.
bool ScreenConnection::read(const QRect &area, unsigned char *dst, int dstStride, HWND window)
{
    if (area.isEmpty() || !dst)
        return false;
    if (!d->scratch || d->scratch->width() != area.width() || d->scratch->height() != area.height())
        d->scratch = createImage(area.width(), area.height());
    if (!d->scratch || !readInto(d->scratch.get(), area.x(), area.y(), window))
        return false;
    const size_t rowBytes = size_t(area.width()) * 4;
    const unsigned char *src = d->scratch->data();
    // For a width of 100 a row has 400 bytes: with a stride of 400 one copy does it, with 512 each
    // row is placed separately and the 112 bytes after it stay untouched.
    if (size_t(dstStride) == rowBytes) {
        std::memcpy(dst, src, rowBytes * size_t(area.height()));
    } else {
        for (int r = 0; r < area.height(); ++r)
            std::memcpy(dst + size_t(r) * size_t(dstStride), src + size_t(r) * rowBytes, rowBytes);
    }
    return true;
}

QSize ScreenConnection::windowSize(HWND window)
{
    if (!d->dpy || !window)
        return QSize();
    XWindowAttributes attrs;
    // Clears old errors first, so that only a failure of this query, such as a window that has
    // just been closed, gives an invalid size.
    failedSinceLast(d->dpy);
    const Status ok = XGetWindowAttributes(d->dpy, Window(window), &attrs);
    if (!ok || failedSinceLast(d->dpy))
        return QSize();
    return QSize(attrs.width, attrs.height);
}

// Can be called again while a watch is running. XFixes is needed too, because the damaged area is
// fetched through one of its regions.
bool ScreenConnection::startDamageWatch()
{
    if (!d->dpy)
        return false;
    if (d->damage)
        return true;
    if (!XDamageQueryExtension(d->dpy, &d->damageEvent, &d->damageError) || !d->fixes)
        return false;
    failedSinceLast(d->dpy);
    d->damage = XDamageCreate(d->dpy, d->root, XDamageReportNonEmpty);
    d->parts = XFixesCreateRegion(d->dpy, nullptr, 0);
    if (failedSinceLast(d->dpy)) {
        d->damage = 0;
        d->parts = 0;
        return false;
    }
    return true;
}

bool ScreenConnection::hasDamageWatch() const { return d->damage != 0; }

// Returns 1 when damage was found, 0 on timeout and -1 when there is no watch or the connection
// fails. Events already queued are handled even with a timeout of 0.
int ScreenConnection::waitForDamage(int timeoutMs, QVector<QRect> *damaged)
{
    if (!d->dpy || !d->damage)
        return -1;
    const qint64 deadline = monotonicMs() + timeoutMs;
    for (;;) {
        bool got = false;
        // Comes before poll because Xlib may already have read events into its queue, where the
        // socket no longer shows them.
        d->handleEvents(damaged, &got);
        if (got)
            return 1;
        // Recomputed on each round, so other events do not extend the wait. With a timeout of 100
        // and a cursor event after 30 ms, the next poll waits about 70 ms.
        const qint64 left = deadline - monotonicMs();
        if (left <= 0)
            return 0;
        XFlush(d->dpy);
        pollfd pfd{ConnectionNumber(d->dpy), POLLIN, 0};
        const int r = poll(&pfd, 1, int(left));
        // An interrupted poll is no failure; the loop goes round with the time that is left.
        if (r < 0 && errno != EINTR)
            return -1;
        if (r > 0 && (pfd.revents & (POLLERR | POLLHUP)))
            return -1;
    }
}

void ScreenConnection::pollDamage(QVector<QRect> *damaged)
{
    if (!d->dpy)
        return;
    bool got = false;
    d->handleEvents(damaged, &got);
}

// Gives false, and leaves x and y as they were, also when the pointer is on another X screen.
bool ScreenConnection::pointerPosition(int *x, int *y)
{
    if (!d->dpy)
        return false;
    Window rootRet = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(d->dpy, d->root, &rootRet, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    *x = rx;
    *y = ry;
    return true;
}

// While a damage watch runs, this only returns the flag, and cursor events are picked up by
// waitForDamage() or pollDamage(), so one of those must be called regularly.
bool ScreenConnection::pointerShapeChanged()
{
    if (!d->dpy)
        return false;
    bool got = false;
    // Damage seen here is kept by the server until the next subtract only
    // when nobody asked for it; keep the damage watch's view intact.
    if (!d->damage)
        d->handleEvents(nullptr, &got);
    return d->shapeChanged;
}

bool ScreenConnection::pointerImage(PointerImage *out)
{
    if (!d->dpy || !d->fixes || !out)
        return false;
    x11::FixesCursor c;
    if (!x11::readFixesCursor(d->dpy, &c, true))
        return false;
    // Cleared only after a successful read, so a failed one is tried again. A cursor event that
    // arrives meanwhile is still in the queue and sets the flag anew.
    d->shapeChanged = false;
    out->width = c.width;
    out->height = c.height;
    out->hotX = c.hotX;
    out->hotY = c.hotY;
    out->x = c.x;
    out->y = c.y;
    out->serial = c.serial;
    out->pixels = std::move(c.pixels);
    return true;
}

bool sessionIsWayland()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool xServerIsXwayland()
{
    // Worked out once per process, on the first call, and kept; that includes the false given when
    // no display could be opened. The connection lives only as long as the test.
    static const bool xwayland = [] {
        ScreenConnection connection;
        if (!connection.isOpen())
            return false;
        const QList<ScreenOutput> outputs = connection.outputs();
        for (const ScreenOutput &output : outputs) {
            if (output.name.startsWith(QLatin1String("XWAYLAND")))
                return true;
        }
        return false;
    }();
    return xwayland;
}

bool screenThroughDesktop()
{
    // The environment is checked first, so the X connection is opened only when the variables do
    // not already point to Wayland.
    return sessionIsWayland() || xServerIsXwayland();
}

} // namespace platform
