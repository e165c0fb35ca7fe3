#pragma once
// The codes a cast reports (desktop_rtsp::notifyStatus); the engine ends its
// loop on the same codes.

enum MirrorStatus {
    MirrorFirstFrameSent = 0,
    MirrorControlConnectFailed = 256,
    MirrorConnectionLost = 259,
    MirrorVideoConnectFailed = 260,
    MirrorSharedWindowClosed = -261,
};
