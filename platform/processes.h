#pragma once
// Processes and the local TCP ports they hold, read from /proc without a
// shell or a helper program. Sockets are those of this process's network
// namespace.

#include <QList>
#include <QString>

namespace platform {

// This process's identifier.
qint64 currentProcessId();

// A local TCP or UDP socket (IPv4 or IPv6, any state) bound to a port.
struct PortSocket {
    quint64 inode = 0;
    uint uid = 0;
    // The processes that hold the socket open; empty when none could be seen
    // (another user's process, when this one may not look into it).
    QList<qint64> owners;
};
// Every socket whose local port is port. Sockets no process holds any more
// (time-wait) are left out.
QList<PortSocket> tcpSocketsOnPort(quint16 port);
QList<PortSocket> udpSocketsOnPort(quint16 port);

// The program file name of a process ("VimblyPro.exe"), or empty when it has
// ended or cannot be read. Unlike the kernel's short name it is never cut.
QString processImageName(qint64 pid);
// The user id a process runs as, or -1.
long processUid(qint64 pid);
// The running processes, lowest identifier first.
QList<qint64> runningProcesses();

// Asks the process to end (SIGTERM) and waits up to waitMs for it to go;
// true when it has ended. signalled tells whether the request was sent at all.
bool terminateProcess(qint64 pid, int waitMs, bool *signalled = nullptr);

} // namespace platform
