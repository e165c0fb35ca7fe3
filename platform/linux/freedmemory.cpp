#include "platform/freedmemory.h"

#include <malloc.h>

namespace platform {

void returnLargeBlocksWhenFreed()
{
#ifdef M_MMAP_THRESHOLD
    // glibc's own starting value; set by hand it no longer moves, and the
    // arenas' trim bar stays at its starting value too.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace platform
