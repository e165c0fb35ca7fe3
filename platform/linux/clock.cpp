#include "platform/clock.h"

#include <ctime>

namespace platform {

namespace {
qint64 clockMs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
} // namespace

// Time spent suspended counts since system start.
quint32 tickCount() { return quint32(clockMs(CLOCK_BOOTTIME)); }

qint64 monotonicMs() { return clockMs(CLOCK_MONOTONIC); }

} // namespace platform
