#pragma once
// Input into a Wayland desktop, which takes none from a program directly (an
// X11 program's XTest reaches the Xwayland windows alone): asked of the
// desktop's remote-desktop portal (org.freedesktop.portal.RemoteDesktop on
// the session bus), which shows the desktop's own dialog where it has one.
//
// The portal takes absolute positions only against a screen-cast stream of
// the same session, so the session selects a monitor of its own; its node
// names the positions' monitor and is never read.
//
//   auto input = std::make_shared<RemoteDesktopInput>("x11:1e00004"); // UI thread
//   input->setRefusedCallback(...);          // told on the UI thread
//   // any thread, for each event:
//   QSize area;
//   if (input->ready(&area))                 // the first call asks the desktop
//       input->mouseEvent(MouseMove, x, y, 0);  // x, y in area's pixels
//   input->end();                            // UI thread: the session ends

#include "platform/input.h"
#include "platform/screencast.h"

#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QDBusMessage;

namespace platform {

// Device types of the portal.
enum RemoteDesktopDevice : uint { DeviceKeyboard = 1, DevicePointer = 2, DeviceTouchscreen = 4 };

// The devices to ask for given AvailableDeviceTypes: keyboard and pointer,
// and the touchscreen where it is offered; 0 unless keyboard and pointer
// are both offered.
uint chooseRemoteDesktopDevices(uint available);
// The keysym of one typed UTF-16 unit (the X11 keysym rule: Latin-1 as is,
// others 0x01000000 + the unit; BackSpace, Tab, Return, Escape for their
// control characters), 0 for other control characters and half surrogates.
quint32 keysymForUnit(quint16 unit);

// The portal's session: probe, CreateSession, SelectDevices, SelectSources
// (one monitor), Start. Every answer comes as a signal; nothing here waits
// for the desktop. Lives on the thread that made it.
class RemoteDesktopPortal : public PortalSession {
    Q_OBJECT
public:
    enum Refusal {
        Cancelled = 1, // the user said no
        NoPortal = 2,  // no portal, or one without keyboard and pointer
        Failed = 3,    // the portal or its backend failed
    };

    explicit RemoteDesktopPortal(QObject *parent = nullptr);
    ~RemoteDesktopPortal() override;

    // parentWindow: "x11:<window id in hex>" or empty. Ends in started() or
    // refused(), once; one start per object.
    void start(const QString &parentWindow);
    // Ends the session, also a dialog still open; nothing is signalled after it.
    void close();

signals:
    // devices: what the desktop granted; stream: the session's monitor.
    void started(const QString &sessionPath, uint devices, const platform::ScreenCastGrant &stream);
    void refused(int why);
    // The desktop ended a started session.
    void closed();

private:
    void probe();
    void createSession();
    void selectDevices();
    void selectSources();
    void startSession();
    void answered(uint response, const QVariantMap &results) override;
    void signalRefused(int why) override { emit refused(why); }
    void signalClosed() override { emit closed(); }

    QString m_parent;
    uint m_devices = 0;
    uint m_cursorModes = 0;
};

// The receiver's input through one remote-desktop session, asked of the
// desktop at the first event and kept until end(). Its injection calls are
// those of InputInjector, positions in the pixels of the session's monitor
// (ready's area); they may come from any thread and reach the desktop in
// their order (each waits for the portal's answer).
class RemoteDesktopInput : public InputInjector {
public:
    enum class State { Idle, Asking, Ready, Refused, Ended };

    // On the UI thread (the portal's answers come there).
    explicit RemoteDesktopInput(const QString &parentWindow);
    ~RemoteDesktopInput() override;
    RemoteDesktopInput(const RemoteDesktopInput &) = delete;
    RemoteDesktopInput &operator=(const RemoteDesktopInput &) = delete;

    // Called on the UI thread when the desktop refused or offers no input
    // (RemoteDesktopPortal::Refusal), once; before the first event.
    void setRefusedCallback(std::function<void(int why)> callback);
    // UI thread: the session ends; nothing is sent or asked after it.
    void end();

    // Any thread. True while the session runs, area then its monitor's size;
    // the first call asks the desktop (false meanwhile: the event is dropped).
    bool ready(QSize *area);
    State state() const;
    uint devices() const;

    // One key by its evdev code (the keyboard's own numbers).
    void keyCodeEvent(int evdevCode, bool down);

    void mouseEvent(unsigned flags, int x, int y, int wheelData) override;
    // KeyScanCode: the scan byte's evdev code; otherwise the virtual key's keysym.
    void keyEvent(quint8 virtualKey, quint8 scanCode, unsigned flags) override;
    void unicodeEvent(quint16 unit, bool down) override;
    bool touchAvailable() const override;
    // Touch where the session has the touchscreen; else the first contact
    // drives the pointer and its left button.
    bool injectTouch(const QVector<TouchContact> &contacts) override;

private:
    void ask();
    void send(const char *method, const QVariantList &args);

    mutable QMutex m_mutex;
    State m_state = State::Idle;
    QString m_parent;
    QString m_session;
    uint m_devices = 0;
    ScreenCastGrant m_stream;
    std::function<void(int)> m_refused;
    // Made and ended on the UI thread; the asking is queued to it.
    std::unique_ptr<RemoteDesktopPortal> m_portal;
    // Sending side, under m_sendMutex (one event's calls stay together).
    QMutex m_sendMutex;
    int m_wheelRest = 0;
    bool m_touchDown[2] = {false, false};
    bool m_touchPressed = false;
    std::atomic<int> m_sendFailures{0};
};

} // namespace platform
