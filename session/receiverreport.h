#pragma once
// What the control session reports, decoded once: Messenger's three signalCmd
// forms (a bare code, a code with a number, a code with a text) become one
// named event. A code that comes in a form it does not have is Unknown.

#include "connection/MessengerCmd.h"

#include <QMetaType>
#include <QString>

struct ReceiverReport {
    enum Kind {
        Unknown,
        Connected,          // the session is up
        Disconnected,       // the receiver ends the session
        InviteWithdrawn,    // the receiver's invitation is cancelled
        HeartbeatTimeout,   // heart-beats go unanswered
        ConnectTimeout,     // no session in time
        LeftFullScreen,     // this client is no longer shown full screen
        CastMode,           // number: 0 disabled, 1 free, 2 ask first
        MirrorMode,         // number
        MultiScreen,        // number
        CastState,          // number
        CastRequestAnswer,  // number: 0 refused, 1 allowed, 2 timed out
        Rotation,           // number: 0 to 360
        SupportMirror,      // number: 0 or 1
        DeviceName,         // text
        Invitation,         // text: the inviting receiver's name
        FileOffer,          // text: the address of the offered file
    };
    Kind kind = Unknown;
    // The signalCmd form it came in.
    enum Form { Bare, Number, Text };
    Form form = Bare;
    short code = -1;
    short value = 0;
    QString text;
    // The control session it came from (ReceiverSession::isCurrent).
    quint64 session = 0;

    static ReceiverReport decode(short code);
    static ReceiverReport decode(short code, short value);
    static ReceiverReport decode(short code, const QString &text);
};

Q_DECLARE_METATYPE(ReceiverReport)
