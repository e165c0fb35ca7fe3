#pragma once
// The codes the JSON control session reports to the main window through the
// three signalCmd overloads of Messenger.

enum MessengerCmd : short {
    MessengerConnected = 0,         // (code) the first replyClientInfo of the session
    MessengerDisconnectClient = 1,  // (code) the receiver ends the session
    MessengerCastMode = 2,          // (code, value) changed
    MessengerMirrorMode = 3,        // (code, value) changed
    MessengerMultiScreen = 4,       // (code, value) changed
    MessengerCastState = 5,         // (code, value) changed
    MessengerReplyCastRequest = 6,  // (code, value) 0 refused, 1 allowed, 2 timed out
    MessengerInviteCast = 7,        // (code, text) the inviting receiver's name
    MessengerCancelCastInvite = 8,  // (code)
    MessengerDeviceName = 9,        // (code, text) changed, not empty
    MessengerHeartbeatTimeout = 10, // (code) heart-beats go unanswered
    MessengerRotation = 11,         // (code, value) 0 to 360
    MessengerSupportMirror = 12,    // (code, value) 0 or 1
    MessengerConnectTimeout = 13,   // (code) no session within 9000 ms
    MessengerExitFullscreen = 14,   // (code)
    MessengerRequestShareFile = 15  // (code, text) the file offered
};
