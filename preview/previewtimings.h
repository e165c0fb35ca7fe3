#pragma once
// The preview's time-outs in one place, so that a test can shorten them
// instead of waiting tens of seconds. Read when a timer is started.

namespace preview {

struct Timings {
    int loadingTimeoutMs = 10000;     // no first frame after a start: status 0
    int cameraCheckMs = 11000;        // the hub's camera watchdog period
    int cameraSilenceMs = 10000;      // a camera or microphone silent this long is asked for again
    int cameraNoFrameMs = 15000;      // camera packets without a picture this long: the no-camera picture
    int logSettingRefreshMs = 3000;   // "VEZELogOut" re-read
    int logEveryMs = 2000;            // at most one stream and one audio log line this often
};

// The timings in use (the defaults unless a test changed them).
Timings &timings();

} // namespace preview
