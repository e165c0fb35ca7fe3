#pragma once
// Freed memory goes back to the system. Each cast, and each restart after a
// lost receiver, builds megabytes of pictures and encoder buffers on threads
// of its own and frees them as it ends. Left alone, the C library raises its
// bar for blocks mapped on their own to the largest one freed, so that later
// casts' buffers come from their threads' arenas, and each arena keeps up to
// twice that bar: the program grew with every thread that had carried a cast.

namespace platform {

// Large blocks are mapped on their own, at the library's starting bar, and
// give their pages back as they are freed. Call once at start, before other
// threads run.
void returnLargeBlocksWhenFreed();

} // namespace platform
