#pragma once
// The execution-state call: a program tells the system that it needs the
// display (or the machine) to stay on. Flags and results as the Windows call
// gives them. The state is kept per process; the screen saver and power
// management of the session are not driven from here.

#include <QtGlobal>

namespace platform {

constexpr quint32 kEsSystemRequired = 0x00000001;
constexpr quint32 kEsDisplayRequired = 0x00000002;
constexpr quint32 kEsContinuous = 0x80000000;

// With kEsContinuous the flags become the lasting state (kEsContinuous alone
// ends every requirement); without it the state is left as it is. Returns the
// state before the call (kEsContinuous alone at the start).
quint32 setThreadExecutionState(quint32 flags);

} // namespace platform
