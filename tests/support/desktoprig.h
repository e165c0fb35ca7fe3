#pragma once
// What the tests of a Wayland desktop (run-with --desktop=gnome|sway, see
// tests/support/desktop-session) need beside the product, called in-process:
//   - the compositor's own picture of a monitor (GNOME: a screen cast of
//     mutter's own API read with gstreamer's pipewiresrc; sway: grim), and a
//     frame of any PipeWire stream (a portal's, through its remote's fd)
//   - the pointer, as the desktop's own input (GNOME: mutter's remote desktop;
//     sway: one wlroots virtual pointer kept for the object's life, since sway
//     1.7 crashed when short-lived ones were destroyed over Xwayland windows)
//   - GNOME's portal dialogs answered or cancelled as a user would, with that
//     pointer, their controls found in the compositor's picture
//   - sway's output resized
//   - what is left: PipeWire's video streams, the portal's session objects
//   - a native Wayland window showing a known picture (and recording the input
//     it gets), and a portal screen-cast client for the rig's own checks.
// Every wait is bounded; failures say what was seen (desk::lastError()).
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "tests/support/knownpicture.h"

#include <functional>
#include <memory>

namespace desk {

enum class Desktop { NoDesktop, Gnome, Sway };

// NORTAVIA_DESKTOP as run-with set it (GNOME for gnome and gnome-shell).
Desktop current();
// GNOME's shell over mutter (run-with --desktop=gnome-shell), not mutter alone.
bool gnomeShell();
QString name(Desktop d);

// Why the last call that failed did (for QVERIFY2).
QString lastError();

// The desktop's monitors, in the layout's pixels, in the compositor's order.
QList<QRect> monitors();

// The compositor's picture of monitor n (RGB32), or a null image. On GNOME
// without the pointer painted in; sway's grim paints none either.
QImage monitorPicture(int n = 0, int timeoutMs = 30000);
// The part of the layout given, from the pictures of the monitors it lies on.
QImage areaPicture(const QRect &area, int timeoutMs = 30000);

// One frame of a PipeWire video node (RGB32) as gstreamer's pipewiresrc reads
// it: through fd (a portal's OpenPipeWireRemote) or, with fd -1, the
// session's own PipeWire.
// nudge, when given, is called about every 500 ms while no frame has come
// (sway's portal sends a later cast of a still screen none until it changes).
// Compare pictures with fake::psnr (tests/support/h264_tools.h).
QImage pipewireFrame(int fd, quint32 node, int timeoutMs = 30000, const std::function<void()> &nudge = {});

// A program given one descriptor as its fd 3 (gstreamer's pipewiresrc fd=3
// on a portal's PipeWire connection).
class FdProcess : public QProcess {
public:
    int fd = -1;

protected:
    void setupChildProcess() override;
};

// The desktop's pointer, for a row. Positions are in the layout's pixels.
class Pointer {
public:
    Pointer();
    ~Pointer();
    bool ok() const;
    bool move(const QPoint &p);
    // Linux input button codes: 0x110 left, 0x111 right, 0x112 middle.
    bool button(int code, bool pressed);
    bool click(const QPoint &p, int code = 0x110);
    // Wheel steps, vertical (positive: down) or horizontal.
    bool wheel(int steps, bool horizontal = false);
    // GNOME only: an X keysym, pressed and released.
    bool key(quint32 keysym);
    // GNOME only: X keysyms pressed in order, then released the other way (a chord).
    bool chord(const QList<quint32> &keysyms);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// GNOME's "Screen Share" dialog (the portal's ScreenCast Start): monitor n
// picked, then Share; or Cancel. Returns once the dialog is gone.
bool answerScreenCastDialog(int monitor = 0, int timeoutMs = 60000);
bool cancelScreenCastDialog(int timeoutMs = 60000);
// GNOME's "Remote desktop" dialog: "Allow remote interaction" switched on,
// monitor n picked where it asks for one, then Share.
bool answerRemoteDesktopDialog(int monitor = 0, int timeoutMs = 60000);
// GNOME's window picker (the portal's ScreenCast Start for a window, with
// GNOME's shell): the row of the longest title picked, then Share. The row
// is told by how far its label reaches, so the window wanted must have the
// session's longest title.
bool answerWindowDialog(int timeoutMs = 60000);
// Whether a portal dialog shows (its Share button seen in the picture).
bool dialogShowing();
// What the rig sees of a dialog in a picture (its edges, Share, its rows).
QString describeDialog(const QImage &picture);

// sway: swaymsg output NAME resolution WxH (HEADLESS-1 by default).
bool setOutputSize(const QSize &size, const QString &output = QStringLiteral("HEADLESS-1"));

// PipeWire's video streams and sources (pw-dump): "id:media.class:node.name".
// Those of this process's own Pointer and pictures are left out.
QStringList videoNodes();
// The portal's session objects now on the bus (their object paths).
QStringList portalSessions();

// The native Wayland test window (QT_QPA_PLATFORM=wayland), full screen on
// the desktop, showing knownPicture(its size, seed). With a record file, the
// input it gets is written there, a line each ("press X Y BUTTON", "release
// ...", "wheel DX DY", "key CODE TEXT", "touch ...").
class WaylandWindow {
public:
    explicit WaylandWindow(int seed, const QString &recordFile = QString());
    ~WaylandWindow();
    // Up once it has drawn; false when it did not come or died.
    bool waitShown(int timeoutMs = 30000);
    QSize size() const { return m_size; }
    // Shows knownPicture(size, seed) from now on.
    bool setSeed(int seed);
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QSize m_size;
    QByteArray m_out;
};

// A portal ScreenCast session of the test's own (org.freedesktop.portal.ScreenCast),
// for the rig's checks: CreateSession, SelectSources, Start, OpenPipeWireRemote.
// With remoteDesktop, a RemoteDesktop session (org.freedesktop.portal.RemoteDesktop:
// its CreateSession and Start, SelectDevices, and the screen cast's
// SelectSources on it).
class PortalCast : public QObject {
    Q_OBJECT
public:
    explicit PortalCast(bool remoteDesktop = false);
    ~PortalCast() override;
    // Each returns the Response code (0 granted, 1 cancelled, 2 failed; -1
    // no answer within the bound or a D-Bus error, see lastError()).
    int createSession(int timeoutMs = 30000);
    int selectSources(const QVariantMap &options, int timeoutMs = 30000);
    int selectDevices(const QVariantMap &options, int timeoutMs = 30000);
    // Start answers once the dialog is answered: call answer() meanwhile, or
    // give a callback that answers it.
    int start(const std::function<void()> &whileWaiting = {}, int timeoutMs = 120000);
    int openPipeWireRemote(); // the fd (owned by this object), -1 on failure
    void close();
    QString sessionPath() const { return m_session; }
    QVariantMap results() const { return m_results; }
    QList<quint32> nodes() const;
    QString restoreToken() const;
    // Properties of the interface (AvailableSourceTypes, AvailableCursorModes, version).
    static QVariant property(const QString &name);

private slots:
    void onResponse(uint code, const QVariantMap &results);

private:
    int request(const QString &iface, const QString &method, const QList<QVariant> &args, int timeoutMs,
                const std::function<void()> &whileWaiting);
    QString mainInterface() const;
    bool m_remote = false;
    QString m_session;
    QVariantMap m_results;
    int m_code = -1;
    bool m_answered = false;
    int m_fd = -1;
    int m_counter = 0;
};

} // namespace desk
