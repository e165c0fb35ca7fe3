#pragma once
// The program's one clock, in milliseconds, with its two uses. Both calls
// are cheap and async-signal-safe (the crash handler reads the clock).

#include <QtGlobal>

namespace platform {

// Milliseconds since the machine started, in 32 bits (wraps after 49.7
// days), as the receivers expect it: the timestamps of the video and audio
// packets, and loops that pace themselves in 32-bit differences.
quint32 tickCount();

// A monotonic millisecond clock that never wraps and never follows the wall
// clock: time-outs and intervals. Its zero is arbitrary.
qint64 monotonicMs();

} // namespace platform
