#pragma once
// The session with one receiver as the main window runs it: every event that
// changes what the window shows or does becomes one LayoutState number, fed
// to VimblyClientMain::updateLayoutStatus. This file holds the part of that
// road that needs no widget, so that it is tested on its own:
//
//   SessionStateMachine  the current state, the table of the 40 states (name
//                        and which effect runs), and the rules that turn the
//                        control session's, the keep-alive's and the network
//                        check's reports into states;
//   ReceiverSessionInfo  the connected receiver as the window keeps it;
//   StartCommandState    what the command line (or a later start) asks for,
//                        with its argument parser;
//   NetworkCheck         the three-strikes network watch.
//
// The window owns one SessionStateMachine; its updateLayoutStatus calls
// enter() and then carries out effectOf(state).

#include "app/sessioninfo.h"
#include "platform/types.h"

#include <QObject>
#include <QString>

enum LayoutState : int {
    STATUS_CONNECTING = 1,
    STATUS_CONNECT_TIMEOUT = 2,
    STATUS_CONNECTED = 3,
    STATUS_DISCONNECT = 4,
    STATUS_START_MIRROR = 5,
    STATUS_MIRROR_SUCCESS = 6,
    STATUS_MIRROR_ERROR = 7,
    STATUS_MIRROR_PAUSE = 8,
    STATUS_MIRROR_RESUME = 9,
    STATUS_MIRROR_STOP = 10,
    STATUS_START_TV_MIRROR = 11,
    STATUS_UNUSED_12 = 12,
    STATUS_NETWORK_LOST = 13,
    STATUS_NETWORK_OK = 14,
    STATUS_REQUEST_REFUSED = 15,
    STATUS_REQUEST_ALLOWED = 16,
    STATUS_REQUEST_TIMEOUT = 17,
    STATUS_REQUEST_CANCEL = 18,
    STATUS_INVITE_CAST = 19,
    STATUS_INVITE_TIMEOUT = 20,
    STATUS_INVITE_CANCELLED = 21,
    STATUS_INVITE_ACCEPT = 22,
    STATUS_INVITE_DENY = 23,
    STATUS_CAST_MODE = 24,
    STATUS_MIRROR_MODE = 25,
    STATUS_MULTI_SCREEN = 26,
    STATUS_CAST_STATE = 27,
    STATUS_CLIENT_NAME_CHANGED = 28,
    STATUS_DEVICE_NAME_CHANGED = 29,
    STATUS_REQUEST_FULLSCREEN = 30,
    STATUS_CANCEL_FULLSCREEN = 31,
    STATUS_MIRROR_RECONNECT = 32,
    STATUS_CONNECTING_DIALOG = 33,
    STATUS_RECEIVER_START = 34,
    STATUS_RECEIVER_STOP = 35,
    STATUS_MIRROR_STOP_RESTORE = 36,
    STATUS_SUPPORT_MIRROR = 37,
    STATUS_EXIT = 38,
    STATUS_PLAY_FILE = 39,
    STATUS_RECEIVER_FILE = 40,
};

// The network check, every 3000 ms: three checks in a row without a local
// address report the loss, the first good one its return.
class NetworkCheck {
public:
    enum TextKind { EthernetText, NamedText, ErrorText };
    struct Result {
        TextKind kind = ErrorText;
        QString name;            // for NamedText
        bool textChanged = false;
        int state = 0;           // STATUS_NETWORK_LOST, STATUS_NETWORK_OK or 0
    };
    // One check with what the machine answers now.
    Result check(const QString &networkName, const QString &localIp);
    bool isOk() const { return m_ok; }
    int failures() const { return m_failures; }

private:
    QString m_lastKey; // the last text shown, as kind and name
    bool m_ok = true;
    int m_failures = 0;
};

class SessionStateMachine : public QObject {
    Q_OBJECT
public:
    // How updateLayoutStatus carries out a state.
    enum Effect {
        NoEffect,        // stored only
        LoadingPage,     // 1: page 3 with "Connecting..."
        TimeoutThenDisconnect, // 2: the time-out message, then as 4
        ConnectedPage,   // 3
        Disconnect,      // 4: disconnectServer
        NetworkLost,     // 13
        NetworkBack,     // 14
        ResendClientInfo, // 28
        DeviceRenamed,   // 29
        LoadingDialog,   // 33
        SupportMirrorUi, // 37
        Exit,            // 38
        StartCast,       // 5
        CastStarted,     // 6
        CastFailed,      // 7
        StopCast,        // 10, 35
        StopCastRestore, // 36
        ReceiverStartsCast, // 34
        PauseCast,       // 8
        ResumeCast,      // 9
        RestartCast,     // 32
        RequestRefused,  // 15
        RequestAllowed,  // 16
        RequestTimedOut, // 17
        RequestCancelled, // 18
        RequestFullScreen, // 30
        CancelFullScreen, // 31
        FullScreenUi,    // 26, 27
        PlayFile,        // 39
        Invited,         // 19
        InviteTimedOut,  // 20
        InviteWithdrawn, // 21
        InviteAccepted,  // 22
        InviteDenied,    // 23
        ReceiverFile,    // 40
        StartPreview,    // 11: the receiver's screen
        PreviewPolicy,   // 25: the receiver changed its preview policy
    };
    struct StateInfo {
        const char *name;
        Effect effect;
    };

    explicit SessionStateMachine(QObject *parent = nullptr);

    // The last state handed to enter (-1 before the first).
    int current() const { return m_current; }
    // Stores state as the current one, even out of range; true when it is
    // within 1 to 40 and its effect is to run.
    bool enter(int state);

    static StateInfo info(int state);
    static Effect effectOf(int state) { return info(state).effect; }

    // The state for a code of the control session that carries no value
    // (0, 1, 8, 10, 13, 14), or 0 for none. Code 10 while casting or
    // reconnecting gives none and sets *raiseLimit (the session's heart-beat
    // limit grows instead).
    int stateForCommand(short code, bool casting, bool reconnecting, bool *raiseLimit = nullptr) const;
    // The keep-alive's status (0 connecting, 1 connected, 2 lost, 3 failed)
    // as a state, 0 for any other value.
    static int stateForKeepAlive(int status);

    // State 11 once no preview is open: what the receiver's preview policy
    // (mirrorMode: 0 off, 1 with control, 2 view only, 3 ask first) allows.
    // A legacy receiver has no policy and always starts.
    enum PreviewStart { PreviewRefused, PreviewWithControl, PreviewViewOnly, PreviewAskFirst, PreviewPlain, PreviewNothing };
    static PreviewStart previewStartFor(bool isPro, int mirrorMode);
    // State 25: what a new policy does to the preview.
    enum PreviewChange { PreviewStopRefused, PreviewUnchanged, PreviewControlOn, PreviewControlOffCloseDraw };
    static PreviewChange previewChangeFor(int mirrorMode, bool previewing);

signals:
    void entered(int state);

private:
    int m_current = -1;
};
