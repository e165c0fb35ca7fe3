/*
 * Keeps one flag word for the whole process and returns the previous one; flags without
 * kEsContinuous change nothing.
 */
#include "platform/executionstate.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<quint32> g_state{kEsContinuous};
}

quint32 setThreadExecutionState(quint32 flags)
{
    if (!(flags & kEsContinuous))
        return g_state.load();
    return g_state.exchange(flags);
}

} // namespace platform
