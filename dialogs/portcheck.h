#pragma once
// The local port probe and the ending of local receiver programs that may
// hold the client's ports (read from /proc: no shell, no helper program).

#include <QString>

// True when this process may use the local TCP port: no other running
// process holds a socket on it (in any state, IPv4 or IPv6), or only this
// process does. Logs which program holds it.
bool isPortAvailable(int port, quint32 ownPid);

// Ends (SIGTERM, then waits up to 2000 ms) the first running process of this
// user whose program file name is exactly name, other than this process.
// Always returns false.
bool killProcessByName(const QString &name);
