#include "dialogs/portcheck.h"

#include "kits/logger.h"
#include "platform/processes.h"

bool isPortAvailable(int port, quint32 ownPid)
{
    if (port < 0 || port > 0xFFFF)
        return true;
    const QList<platform::PortSocket> sockets = platform::tcpSocketsOnPort(quint16(port));
    qint64 other = 0;
    bool unseenOwner = false;
    bool ownSocket = false;
    for (const platform::PortSocket &s : sockets) {
        if (s.owners.isEmpty())
            unseenOwner = true;
        for (qint64 pid : s.owners) {
            if (pid == qint64(ownPid))
                ownSocket = true;
            else if (!other)
                other = pid;
        }
    }
    if (other) {
        LOG_DEBUG() << "itself pid" << ownPid << " cmd " << other;
        const QString name = platform::processImageName(other);
        if (!name.isEmpty()) {
            LOG_DEBUG().noquote() << "port" << port << "is used by" << name;
            return false;
        }
        // Ended since the sockets were read: judge what is left.
    }
    if (unseenOwner) {
        // A socket of a process this user may not look into.
        LOG_DEBUG().noquote() << "port" << port << "is used by" << "a program of another user";
        return false;
    }
    if (ownSocket) {
        LOG_DEBUG() << "port" << port << "is used by itself!";
        return true;
    }
    LOG_DEBUG() << "port" << port << "is ready to listen";
    return true;
}

bool killProcessByName(const QString &name)
{
    const qint64 own = platform::currentProcessId();
    const long ownUid = platform::processUid(own);
    for (qint64 pid : platform::runningProcesses()) {
        if (pid == own || platform::processImageName(pid) != name)
            continue;
        // Only a program of this user: another user's is not ours to end.
        if (platform::processUid(pid) != ownUid)
            continue;
        bool signalled = false;
        const bool ended = platform::terminateProcess(pid, 2000, &signalled);
        LOG_DEBUG().noquote() << "killProcessByName" << name << pid << (ended ? "ended" : "still running");
        // One that refused the request does not hide a second of that name.
        if (signalled)
            break;
    }
    return false;
}
