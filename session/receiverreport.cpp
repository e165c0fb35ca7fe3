/*
 * Three overloads, one per signal form, each fill a fresh report and give a kind to the codes that
 * belong to their form. None of them sets session, so it stays 0 and the caller has to fill it in
 * before ReceiverSession::isCurrent can match it.
 */
#include "session/receiverreport.h"

ReceiverReport ReceiverReport::decode(short code)
{
    ReceiverReport r;
    r.code = code;
    switch (code) {
    case MessengerConnected: r.kind = Connected; break;
    case MessengerDisconnectClient: r.kind = Disconnected; break;
    case MessengerCancelCastInvite: r.kind = InviteWithdrawn; break;
    case MessengerHeartbeatTimeout: r.kind = HeartbeatTimeout; break;
    case MessengerConnectTimeout: r.kind = ConnectTimeout; break;
    case MessengerExitFullscreen: r.kind = LeftFullScreen; break;
    // The kind stays Unknown, but the code is kept for whoever handles the report.
    default: break;
    }
    return r;
}

ReceiverReport ReceiverReport::decode(short code, short value)
{
    ReceiverReport r;
    r.code = code;
    r.form = Number;
    // Passed on as it came, with no range check.
    r.value = value;
    switch (code) {
    case MessengerCastMode: r.kind = CastMode; break;
    case MessengerMirrorMode: r.kind = MirrorMode; break;
    case MessengerMultiScreen: r.kind = MultiScreen; break;
    case MessengerCastState: r.kind = CastState; break;
    case MessengerReplyCastRequest: r.kind = CastRequestAnswer; break;
    case MessengerRotation: r.kind = Rotation; break;
    case MessengerSupportMirror: r.kind = SupportMirror; break;
    // MessengerDeviceName with a number ends here: Unknown, form Number.
    default: break;
    }
    return r;
}

ReceiverReport ReceiverReport::decode(short code, const QString &text)
{
    ReceiverReport r;
    r.code = code;
    r.form = Text;
    r.text = text;
    switch (code) {
    case MessengerDeviceName: r.kind = DeviceName; break;
    case MessengerInviteCast: r.kind = Invitation; break;
    case MessengerRequestShareFile: r.kind = FileOffer; break;
    default: break;
    }
    return r;
}
