#pragma once
// One connected receiver's live objects, owned in one place: the heart-beat,
// the JSON control session (a receiver that speaks it) or the keep-alive of a
// legacy one, the cast (its state channel and the mirroring session), the
// goodbye and the file push. The main window and the local control API each
// hold one and keep their own policies; this class only starts, ends and
// reports. UI thread only.
//
// What it reports, each from the current object only (a report still queued
// from one that has been replaced or ended is dropped):
//   heartbeatState(int)   the heart-beat's LayoutState numbers
//   keepAliveState(int)   the keep-alive's codes
//   report(ReceiverReport) the control session, decoded
//   castStatus(int)       the cast's MirrorStatus codes

#include "app/threadkit.h"
#include "platform/types.h"
#include "session/receiverreport.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class Messenger;
class MirrorStateManager;
class QTcpSocket;
class SingleFileServer;
class desktop_connect_manager_old;
class desktop_heartbeat;
class desktop_rtsp;
namespace platform {
class RemoteDesktopInput;
struct ScreenCastGrant;
class ScreenCastPortal;
class ScreenCastStream;
}

// The eight values of a connect result (ConnectServerHelper::connect_device_signal).
struct ConnectResult {
    QString ip;
    bool isPro = false;
    QString name;
    bool havePassword = false;
    bool byIp = false;
    bool isPreviewV2Version = false;
    QString pincode;
    bool byCmd = false;
};

class ReceiverSession : public QObject {
    Q_OBJECT
public:
    explicit ReceiverSession(QObject *parent = nullptr);
    // Ends every object; waits for the goodbyes still on their way.
    ~ReceiverSession() override;

    // The session of a connect result: the heart-beat, then heartbeatStarted
    // (when given), then the control session or the keep-alive. What ran
    // before ends first.
    void open(const ConnectResult &result, const std::function<void()> &heartbeatStarted = {});
    // Ends the control session, the keep-alive, the heart-beat and the file
    // push, in this order (the window ends them one by one, with its own
    // steps between).
    void close();

    void startHeartbeat(const QString &ip);
    // With no cast running, the connection ends with it: so does the
    // receiver's input session of a Wayland desktop.
    void endHeartbeat();
    // Tells the heart-beat whether a cast runs.
    void setHeartbeatCasting(bool casting);
    desktop_heartbeat *heartbeat() const { return m_heartbeat; }

    void startControlSession(const QString &ip);
    void endControlSession();
    // Null when none; a reference, so that a holder always reads the current one.
    Messenger *const &messenger() const { return m_messenger; }
    // Whether a report comes from the control session that runs now.
    bool isCurrent(const ReceiverReport &report) const { return m_messenger && report.session == m_controlGeneration; }

    void startKeepAlive(const QString &ip);
    void endKeepAlive();
    desktop_connect_manager_old *keepAlive() const { return m_keepAlive; }

    // A new cast to ip sharing window (the state channel first); the
    // heart-beat hears that a cast runs. False when one runs already.
    //
    // On a Wayland desktop the whole desktop is the desktop's screen cast:
    // its portal is asked first, without waiting for it (the desktop's
    // dialog where it has one), and the cast's session starts only once the
    // portal has answered; a refusal ends the cast with MirrorScreenRefused.
    // The granted screen belongs to the cast, kept across its restarts: a
    // restart (restart true) uses the kept one and never asks the portal;
    // with none kept it is refused at once. The desktop ending the screen's
    // sharing during a cast ends it with MirrorScreenEnded. The extended
    // screen there is a virtual monitor the desktop adds; where it adds none
    // the whole screen is cast, the setting is given up, and
    // MirrorExtendedScreenUnavailable follows the start.
    //
    // window platform::kWindowPickedOnDesktop: one window picked in the
    // desktop's own picker, asked of the portal as the screen is (with a
    // grant of its own) and kept the same way; the desktop ending its stream
    // (the window closed, the sharing stopped) ends the cast with
    // MirrorSharedWindowClosed. storedGrantOnly: the portal is asked only
    // with the stored grant, never with its dialog (none stored, or refused:
    // MirrorScreenRefused).
    bool startCast(const QString &ip, HWND window, bool noCursorChannel, bool restart = false,
                   bool storedGrantOnly = false);
    // Ends the cast, if any (also one whose portal is still asked); whatever
    // a cast still has queued no longer acts. The state channel stays until
    // the next cast (stoppedByReceiver). keepScreen: the desktop's granted
    // screen stays for a restart of the cast.
    void stopCast(bool keepScreen = false);
    // Gives a screen kept for a restart back to the desktop (none runs).
    void releaseScreen();
    // On a Wayland desktop the receiver's input of the whole desktop's casts
    // goes through the desktop's remote-desktop portal: its session is asked
    // for at the first event of the connection (the desktop's dialog where it
    // has one) and kept by the connection, its casts and their restarts too.
    // Where the desktop offers no input, or it failed, receiverInputUnavailable
    // is emitted once per connection and the events are dropped.
    bool hasReceiverInput() const { return m_desktopInput != nullptr; }
    void endReceiverInput();
    // The main window named to the desktop's dialog ("x11:<id in hex>"; empty: none).
    void setScreenCastParent(const QString &parent) { m_screenCastParent = parent; }
    // A cast runs, or its portal is being asked.
    bool isCasting() const { return m_cast != nullptr || m_askingScreen; }
    // Whether the desktop's screen is granted and kept (a Wayland desktop).
    bool hasScreen() const { return m_screen != nullptr; }
    // Whether the cast (running, or being asked) is a window picked on the desktop.
    bool castsPickedWindow() const { return isCasting() && m_screenIsWindow; }
    // False without a cast.
    bool pauseCast();
    bool resumeCast();
    bool isPaused() const;
    // Counts every start and stop of a cast.
    quint64 castGeneration() const { return m_castGeneration; }
    // The receiver's user ended the last cast (its state channel said so).
    bool stoppedByReceiver() const;
    desktop_rtsp *cast() const { return m_cast; }
    const MirrorStateManager *castState() const { return m_castState; }

    // Tells a legacy receiver that this client leaves ("sayByebye" on its
    // command port), on a short thread of its own: 3000 ms to connect at most.
    void sayGoodbye(const QString &ip, const QString &clientName);
    int pendingGoodbyes() const { return m_goodbyes.pending(); }

    // Offers a file to the receiver at ip: its command port hears where to
    // fetch it, and the single-file server serves it on the address that
    // reaches the receiver, from this push to the next or to close(). Waits
    // up to 4000 ms for the command port. False when nothing was offered.
    bool pushFile(const QString &ip, const QString &path, const QString &type);
    void endFilePush();
    // The server's port: the first free one from 8989 up.
    int webServerPort() const { return m_webServerPort; }

signals:
    void heartbeatState(int state);
    void keepAliveState(int code);
    void report(ReceiverReport report);
    void castStatus(int code);
    void receiverInputUnavailable();

private:
    bool startWebServer(const QString &host);
    void createCast(const QString &ip, HWND window, bool noCursorChannel);
    void screenGranted(const platform::ScreenCastGrant &grant);
    void screenRefused(int why);
    void screenEnded();
    void closeScreen();
    // The token of the portal's last Start, as the screen's or the window's.
    void keepToken(const QString &token);
    // A status of the cast of that generation, delivered from the event loop.
    void postCastStatus(quint64 generation, int code);

    desktop_heartbeat *m_heartbeat = nullptr;
    quint64 m_heartbeatGeneration = 0;
    Messenger *m_messenger = nullptr;
    quint64 m_controlGeneration = 0;
    desktop_connect_manager_old *m_keepAlive = nullptr;
    quint64 m_keepAliveGeneration = 0;
    desktop_rtsp *m_cast = nullptr;
    MirrorStateManager *m_castState = nullptr;
    quint64 m_castGeneration = 0;
    // The desktop's screen on a Wayland desktop: its portal (while asked,
    // and once granted) and its stream.
    std::unique_ptr<platform::ScreenCastPortal> m_portal;
    std::shared_ptr<platform::ScreenCastStream> m_screen;
    QString m_screenCastParent;
    std::shared_ptr<platform::RemoteDesktopInput> m_desktopInput;
    bool m_askingScreen = false;
    // m_portal and m_screen are a window picked on the desktop, not the screen.
    bool m_screenIsWindow = false;
    struct AskedCast {
        QString ip;
        HWND window = 0;
        bool noCursorChannel = false;
    } m_askedCast;
    OneShotThreads m_goodbyes;
    std::unique_ptr<SingleFileServer> m_webServer;
    int m_webServerPort = 8989;
    QTcpSocket *m_filePushSocket = nullptr;
};
