/*
 * Holds the rules that turn network checks, messenger codes and policy numbers into session states
 * or actions, without touching a window. NetworkCheck counts failures and reports changes only.
 * SessionStateMachine remembers the last state entered, which stateForCommand() needs to tell a
 * failed connect from a lost session. Its other mappings are free of stored state, so equal input
 * gives equal output.
 */
#include "mainwindow/sessionstate.h"

#include "app/startup.h"
#include "connection/MessengerCmd.h"

NetworkCheck::Result NetworkCheck::check(const QString &networkName, const QString &localIp)
{
    Result r;
    if (networkName == QLatin1String("Ethernet")) {
        r.kind = EthernetText;
    } else if (networkName != QLatin1String("NULL")) {
        // The text "NULL" stands for having no network name, so the result keeps its default kind.
        r.kind = NamedText;
        r.name = networkName;
    }
    // A missing address outranks the name: whatever was chosen above is replaced by the error
    // text.
    if (localIp.isEmpty()) {
        ++m_failures;
        r.kind = ErrorText;
        r.name.clear();
    } else {
        m_failures = 0;
    }
    // Kind and name together identify the shown text, so a renamed network of the same kind still
    // counts as a change.
    const QString key = QString::number(r.kind) + QLatin1Char(':') + r.name;
    if (key != m_lastKey) {
        m_lastKey = key;
        r.textChanged = true;
    }
    // Two failures in a row are tolerated. From a good state, the third empty address reports
    // STATUS_NETWORK_LOST, a fourth reports nothing new, and the first address found resets the
    // count and reports STATUS_NETWORK_OK.
    const bool ok = m_failures < 3;
    if (ok != m_ok) {
        m_ok = ok;
        r.state = ok ? STATUS_NETWORK_OK : STATUS_NETWORK_LOST;
    }
    return r;
}

SessionStateMachine::SessionStateMachine(QObject *parent) : QObject(parent) {}

SessionStateMachine::StateInfo SessionStateMachine::info(int state)
{
    // The row number is the state number, so rows must not be moved or dropped. The "none" rows at
    // 0 and 12 hold their places, and row 0 also answers for numbers outside 1 to 40.
    static const StateInfo table[] = {
        {"none", NoEffect},
        {"STATUS_CONNECTING", LoadingPage},
        {"STATUS_CONNECT_TIMEOUT", TimeoutThenDisconnect},
        {"STATUS_CONNECTED", ConnectedPage},
        {"STATUS_DISCONNECT", Disconnect},
        {"STATUS_START_MIRROR", StartCast},
        {"STATUS_MIRROR_SUCCESS", CastStarted},
        {"STATUS_MIRROR_ERROR", CastFailed},
        {"STATUS_MIRROR_PAUSE", PauseCast},
        {"STATUS_MIRROR_RESUME", ResumeCast},
        {"STATUS_MIRROR_STOP", StopCast},
        {"STATUS_START_TV_MIRROR", StartPreview},
        {"none", NoEffect},
        {"STATUS_NETWORK_LOST", NetworkLost},
        {"STATUS_NETWORK_OK", NetworkBack},
        {"STATUS_REQUEST_REFUSED", RequestRefused},
        {"STATUS_REQUEST_ALLOWED", RequestAllowed},
        {"STATUS_REQUEST_TIMEOUT", RequestTimedOut},
        {"STATUS_REQUEST_CANCEL", RequestCancelled},
        {"STATUS_INVITE_CAST", Invited},
        {"STATUS_INVITE_TIMEOUT", InviteTimedOut},
        {"STATUS_INVITE_CANCELLED", InviteWithdrawn},
        {"STATUS_INVITE_ACCEPT", InviteAccepted},
        {"STATUS_INVITE_DENY", InviteDenied},
        {"STATUS_CAST_MODE", NoEffect},
        {"STATUS_MIRROR_MODE", PreviewPolicy},
        {"STATUS_MULTI_SCREEN", FullScreenUi},
        {"STATUS_CAST_STATE", FullScreenUi},
        {"STATUS_CLIENT_NAME_CHANGED", ResendClientInfo},
        {"STATUS_DEVICE_NAME_CHANGED", DeviceRenamed},
        {"STATUS_REQUEST_FULLSCREEN", RequestFullScreen},
        {"STATUS_CANCEL_FULLSCREEN", CancelFullScreen},
        {"STATUS_MIRROR_RECONNECT", RestartCast},
        {"STATUS_CONNECTING_DIALOG", LoadingDialog},
        {"STATUS_RECEIVER_START", ReceiverStartsCast},
        {"STATUS_RECEIVER_STOP", StopCast},
        {"STATUS_MIRROR_STOP_RESTORE", StopCastRestore},
        {"STATUS_SUPPORT_MIRROR", SupportMirrorUi},
        {"STATUS_EXIT", Exit},
        {"STATUS_PLAY_FILE", PlayFile},
        {"STATUS_RECEIVER_FILE", ReceiverFile},
    };
    if (state < 1 || state > 40)
        return table[0];
    return table[state];
}

bool SessionStateMachine::enter(int state)
{
    // Remembered before the range check: a stray number still counts as the
    // current state for the next connection-lost report.
    m_current = state;
    // Directly connected listeners run here, before apply() in SessionReactions carries out the
    // state's effect.
    emit entered(state);
    return state >= 1 && state <= 40;
}

int SessionStateMachine::stateForCommand(short code, bool casting, bool reconnecting, bool *raiseLimit) const
{
    // The pointer may be null; otherwise it is always written, so callers need not preset it.
    if (raiseLimit)
        *raiseLimit = false;
    switch (code) {
    case MessengerConnected:
        return STATUS_CONNECTED;
    case MessengerHeartbeatTimeout:
        // A busy receiver may miss heartbeats during a cast, and a reconnect is already dealing
        // with the loss, so neither ends the session.
        if (casting || reconnecting) {
            if (raiseLimit)
                *raiseLimit = true;
            return 0;
        }
        // otherwise the session is over, as for code 1
        Q_FALLTHROUGH();
    case MessengerDisconnectClient:
    case MessengerConnectTimeout:
        // The same code means two things: while STATUS_CONNECTING is the last state entered, the
        // connection never came about and it is a timeout; after any other state it is a
        // disconnect.
        return m_current == STATUS_CONNECTING ? STATUS_CONNECT_TIMEOUT : STATUS_DISCONNECT;
    case MessengerCancelCastInvite:
        return STATUS_INVITE_CANCELLED;
    default:
        return 0;
    }
}

// Unlike stateForCommand(), this ignores the current state, because the status already separates a
// disconnect (2) from a timeout (3).
int SessionStateMachine::stateForKeepAlive(int status)
{
    switch (status) {
    case 0:
        return STATUS_CONNECTING;
    case 1:
        return STATUS_CONNECTED;
    case 2:
        return STATUS_DISCONNECT;
    case 3:
        return STATUS_CONNECT_TIMEOUT;
    default:
        return 0;
    }
}

SessionStateMachine::PreviewStart SessionStateMachine::previewStartFor(bool isPro, int mirrorMode)
{
    // Without isPro the policy number is ignored, even 0.
    if (!isPro)
        return PreviewPlain;
    switch (mirrorMode) {
    case 0:
        return PreviewRefused;
    case 1:
        return PreviewWithControl;
    case 2:
        return PreviewViewOnly;
    case 3:
        return PreviewAskFirst;
    // An unknown policy neither starts a preview nor shows a refusal.
    default:
        return PreviewNothing;
    }
}

// Only policy 0 looks at previewing; the others give the same result with no preview open.
SessionStateMachine::PreviewChange SessionStateMachine::previewChangeFor(int mirrorMode, bool previewing)
{
    switch (mirrorMode) {
    case 0:
        // Nothing to stop, nothing to say.
        return previewing ? PreviewStopRefused : PreviewUnchanged;
    case 1:
    // Policy 3 asks before a start only, so a preview already open gets control just as under
    // policy 1.
    case 3:
        return PreviewControlOn;
    case 2:
        return PreviewControlOffCloseDraw;
    default:
        return PreviewUnchanged;
    }
}
