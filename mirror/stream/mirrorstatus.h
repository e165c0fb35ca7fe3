#pragma once
// The codes a cast reports (desktop_rtsp::notifyStatus); the engine ends its
// loop on the same codes.

enum MirrorStatus {
    MirrorFirstFrameSent = 0,
    MirrorControlConnectFailed = 256,
    MirrorConnectionLost = 259,
    MirrorVideoConnectFailed = 260,
    MirrorSharedWindowClosed = -261,
    // The cast's own, on a Wayland desktop (the desktop's screen cast):
    // the desktop did not let the screen be shared (its dialog cancelled,
    // no portal, a failing one), or it ended the sharing during the cast.
    MirrorScreenRefused = -270,
    MirrorScreenEnded = -271,
    // The extended screen asked of a desktop that adds no monitor: the
    // whole screen is cast instead (a notice; the cast goes on).
    MirrorExtendedScreenUnavailable = -272,
};
