#pragma once
// The kernel's socket tables in /proc/net (tcp, udp and their "6" twins), of
// this process's network namespace. They print every socket of the
// namespace, which any account can make large: a reader asks for the rows
// on some ports only, and the others are passed over without being taken
// apart.

#include "platform/socketowner.h"

#include <QSet>
#include <QString>

#include <functional>

namespace platform {

struct ProcSocketRow {
    SocketEnd local, remote; // IPv4 rows with IPv4-mapped addresses
    long uid = -1; // as listed (a socket no process holds shows root's), -1 unreadable
    quint64 inode = 0; // 0: no process holds the socket
};

// Calls visit for each row of the table at path whose local port is one of
// ports, until visit returns false (then so does this, and the rest is not read).
bool readProcSocketTable(const QString &path, const QSet<quint16> &ports,
                         const std::function<bool(const ProcSocketRow &)> &visit);
// The same for both tables of a protocol ("tcp" or "udp": that one, then its
// "6" twin, unless visit had enough in the first).
void readProcSocketTables(const char *protocol, const QSet<quint16> &ports,
                          const std::function<bool(const ProcSocketRow &, bool ipv6Table)> &visit);

} // namespace platform
