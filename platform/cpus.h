#pragma once
// How many processors this process may run on (its affinity mask, so that a
// run under `taskset` counts only the cores it was given). At least 1.

namespace platform {

int usableCpuCount();

} // namespace platform
