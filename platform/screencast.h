#pragma once
// The screen of a Wayland desktop, which lets no program read it directly:
// asked of the desktop's screen-cast portal (org.freedesktop.portal.ScreenCast
// on the session bus), which shows the desktop's own dialog where it has one,
// and read from the PipeWire stream the portal then hands over.
//
//   ScreenCastPortal portal;                       // UI thread
//   connect(&portal, &ScreenCastPortal::started, ...);  // or refused / closed
//   portal.start("x11:1e00004", storedToken);      // returns at once
//   ... started(grant): keep portal.restoreToken(); then
//   auto stream = std::make_shared<ScreenCastStream>(portal.takePipeWireFd(), grant);
//   portal.close();                                // ends the desktop's sharing
//
// The stream's pictures are the producer's own buffers, held while they are
// read: no copy on the way.

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QVector>
#include <QtGlobal>

#include "platform/portalsession.h"
#include "platform/types.h"

#include <functional>
#include <memory>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace platform {

// Source types of the portal.
enum ScreenCastSourceType : uint { SourceMonitor = 1, SourceWindow = 2, SourceVirtual = 4 };

// The portal's AvailableSourceTypes, asked once and kept (0: no portal, or
// it did not answer within two seconds). UI thread.
uint screenCastSourceTypes();

// The shared window's stand-in for one window picked in the desktop's own
// picker: never an X window id (those have their top three bits clear).
constexpr HWND kWindowPickedOnDesktop = HWND(0xFFFFFFFFu);

// Cursor modes of the portal.
enum ScreenCastCursorMode : uint { CursorHidden = 1, CursorEmbedded = 2, CursorMetadata = 4 };

// One monitor's stream as the desktop granted it.
struct ScreenCastGrant {
    quint32 node = 0;        // the PipeWire node
    QPoint position;         // where the monitor is on the desktop (0, 0 when not said)
    QSize size;              // the monitor's size as the portal said it (may be empty)
    uint cursorMode = CursorEmbedded;
};

// The portal's dialog and session. Every answer comes as a signal; nothing
// here waits for the desktop.
class ScreenCastPortal : public PortalSession {
    Q_OBJECT
public:
    enum Refusal {
        Cancelled = 1, // the user said no
        NoPortal = 2,  // no portal, or one without a monitor source
        Failed = 3,    // the portal or its backend failed
    };

    explicit ScreenCastPortal(QObject *parent = nullptr);
    // Closes whatever is still open.
    ~ScreenCastPortal() override;

    // Asks for one monitor, the pointer as metadata where the portal offers
    // it (else in the picture), the grant kept by the desktop (persist mode
    // 2) and restoreToken (may be empty) offered for it. parentWindow is
    // "x11:<window id in hex>" or empty. A token the desktop cannot use is
    // dropped and the dialog asked once without it. Ends in started() or
    // refused(), once; one start per object.
    void start(const QString &parentWindow, const QString &restoreToken);
    // Before start: the source asked for (SourceMonitor unless set; with
    // SourceWindow the desktop's picker offers its windows), and whether a
    // kept grant the desktop refuses is followed by its dialog (true unless
    // set; false: refused as it is, and with no token the dialog is not
    // asked at all; a desktop that shows its dialog for a grant it no
    // longer knows, as GNOME's does, still shows it).
    void setSource(uint type) { m_source = type; }
    void setAskWithoutToken(bool ask) { m_askWithoutToken = ask; }
    // Ends the session, also a dialog still open; nothing is signalled after it.
    void close();
    // Before start: asks for a virtual monitor the desktop adds (an extended
    // screen) where its portal offers one, else for a monitor as without
    // this. A virtual monitor is made anew each time: no token is offered
    // for it. usedVirtual() says which was asked, once started.
    void preferVirtual() { m_preferVirtual = true; }
    bool usedVirtual() const { return m_usedVirtual; }

    bool isStarted() const { return m_state == State::Started; }
    // The token to keep after the answer: the one the last Start gave, or
    // empty when it gave none or the offered one was refused.
    QString restoreToken() const { return m_token; }
    // The PipeWire connection of a started session; -1 when there is none
    // or it was taken already. The caller owns it.
    int takePipeWireFd();

signals:
    void started(const platform::ScreenCastGrant &grant);
    void refused(int why);
    // The desktop ended a started session (its indicator, the portal gone).
    void closed();

private:
    void probe();
    void createSession();
    void selectSources();
    void startSession();
    void openRemote();
    void answered(uint response, const QVariantMap &results) override;
    void signalRefused(int why) override { emit refused(why); }
    void signalClosed() override { emit closed(); }
    void sessionClosed() override;

    QString m_parent;
    QString m_token;
    QString m_offeredToken;
    bool m_triedWithoutToken = false;
    bool m_preferVirtual = false;
    bool m_usedVirtual = false;
    uint m_cursorMode = CursorEmbedded;
    uint m_source = SourceMonitor;
    bool m_askWithoutToken = true;
    ScreenCastGrant m_grant;
    int m_fd = -1;
};

// What a portal's Start results say, read apart (tested on its own).
struct ScreenCastStart {
    bool ok = false;           // exactly one stream came
    ScreenCastGrant grant;     // its node, position and size
    QString restoreToken;      // empty when none came
};
ScreenCastStart readScreenCastStart(const QVariantMap &results);
// The cursor mode to ask for given AvailableCursorModes: metadata where it is
// offered, else embedded, else hidden (0 when none at all is offered).
uint chooseScreenCastCursorMode(uint available);

// Byte orders of a picture's 32-bit pixels, in memory order.
enum class PixelOrder { BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, ABGR };

// The rectangles of a picture that changed since the picture read before it;
// all when nothing is known. Fixed room: collecting them allocates nothing.
struct PictureDamage {
    static constexpr int kMaxRects = 32;
    bool all = true;
    int count = 0;
    QRect rects[kMaxRects];
    void setAll()
    {
        all = true;
        count = 0;
    }
    void clear()
    {
        all = false;
        count = 0;
    }
    // Past the room every row counts as changed.
    void add(const QRect &r);
};

// One picture held for reading.
struct ScreenCastPicture {
    const unsigned char *data = nullptr; // first row
    int width = 0;
    int height = 0;
    int stride = 0;                      // bytes from one row to the next
    PixelOrder order = PixelOrder::BGRx;
    quint64 sequence = 0;                // counts the pictures of the stream
};

// The pointer as the stream's metadata gives it (cursor mode metadata).
struct ScreenCastPointer {
    bool known = false;   // metadata arrived at all
    bool visible = false; // over the monitor, with a shape
    int x = 0;            // hot-spot position in the stream's pixels
    int y = 0;
    int hotX = 0;
    int hotY = 0;
    quint64 shapeSerial = 0; // changes with every new shape
    quint64 moveSerial = 0;  // changes with every position or shape update
    int width = 0;
    int height = 0;
    // width * height values, 0xAARRGGBB with premultiplied alpha, rows top-down.
    QVector<quint32> pixels;
};

// The PipeWire stream of a granted monitor, read on a thread of its own.
// Thread-safe; one reader of pictures at a time (the capture loop), any
// number of readers of the pointer. From the moment it streams until its
// first picture it redraws the screen (DesktopRedraw below), so that a still
// screen's first picture does not wait for its reader.
class ScreenCastStream {
public:
    // Takes over fd (the portal's PipeWire connection). Announces shared-memory
    // and memory-pointer buffers only, in the 32-bit byte orders above.
    ScreenCastStream(int fd, const ScreenCastGrant &grant);
    ~ScreenCastStream();
    ScreenCastStream(const ScreenCastStream &) = delete;
    ScreenCastStream &operator=(const ScreenCastStream &) = delete;

    // Connected to PipeWire (false after a failed connect).
    bool isOpen() const;
    // The producer left (the desktop ended the cast) or the stream failed.
    bool hasEnded() const;
    // Called once, on the stream's thread, when it ends.
    void setEndedCallback(std::function<void()> callback);
    const ScreenCastGrant &grant() const { return m_grant; }
    // The negotiated size; before that the portal's.
    QSize size() const;
    uint cursorMode() const { return m_grant.cursorMode; }

    // Waits up to timeoutMs for a picture not yet taken (pointerCounts: or
    // a pointer update): 1 there is one, 0 none within the time, -1 ended.
    int waitForPicture(int timeoutMs, bool pointerCounts);
    // The newest picture, held until the next takePicture or release; with
    // none new, the one held before again (repeat true: none new came). False
    // when no picture has come yet. damage (may be null) gets the rectangles
    // changed since the picture taken before.
    bool takePicture(ScreenCastPicture *out, PictureDamage *damage, bool *repeat);
    // Whether the held picture can be read in place (else the taker copies it
    // before the next call: its memory is the producer's process's own).
    bool heldInPlace() const;
    // Gives the held picture back to the producer.
    void release();
    // Pictures delivered so far (the first picture's wait).
    quint64 pictures() const;
    // Hands the newest picture (one not yet taken, else the one held) to
    // reader, which runs with the stream locked and must not keep it; a
    // second reader beside the capture loop, which it leaves as it was.
    // False when there is none.
    bool readNewest(const std::function<void(const ScreenCastPicture &)> &reader) const;

    // A copy of the pointer; its pixels only when its shape serial differs
    // from knownShape (then pixels stay as they were in *out otherwise).
    void pointer(ScreenCastPointer *out, quint64 knownShape) const;

    struct Private;

private:
    ScreenCastGrant m_grant;
    std::unique_ptr<Private> d;
};

// Makes a still screen hand out its picture: on a desktop whose screen cast
// sends frames only when something is drawn, a window of one pixel, fully
// transparent, is shown at the top-left corner of every output while this
// lives. Nothing shows on the screen. Uses the X server (the desktop's Xwayland).
class DesktopRedraw {
public:
    DesktopRedraw();
    ~DesktopRedraw();
    DesktopRedraw(const DesktopRedraw &) = delete;
    DesktopRedraw &operator=(const DesktopRedraw &) = delete;
    bool isShown() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::ScreenCastGrant)
