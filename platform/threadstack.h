#pragma once
// Alternate signal stacks for the program's threads. A stack overflow raises
// SIGSEGV on the thread whose stack is used up; the kernel can run the crash
// handler only on a stack of its own, and that stack is set per thread. The
// main thread gets one from the crash filter; every other long-lived thread
// takes one as it starts, so its overflow too leaves a dump, a crash log and
// a restart.

class QThread;

namespace platform {

// Gives the calling thread an alternate signal stack, once; it is freed as
// the thread ends. Harmless where the thread already has one.
void ensureAlternateSignalStack();

// Makes the thread take one as it starts (before anything connected to its
// started signal later, and before run). Call before start.
void giveAlternateSignalStack(QThread *thread);

} // namespace platform
