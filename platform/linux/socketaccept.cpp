#include "platform/socketaccept.h"

#include <QDir>

#include <cerrno>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

QVector<qintptr> acceptWaitingConnections(qintptr listening, int max, bool *outOfDescriptors)
{
    QVector<qintptr> accepted;
    if (outOfDescriptors)
        *outOfDescriptors = false;
    while (accepted.size() < max) {
        const int fd = ::accept4(int(listening), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0) {
            accepted << fd;
            continue;
        }
        // A connection that broke while it waited is gone from the queue: go on.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (outOfDescriptors)
            *outOfDescriptors = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        break; // none left (EAGAIN), or nothing to take it with: it stays queued
    }
    return accepted;
}

int descriptorsLeft()
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    const int open = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    const qint64 limit = files.rlim_cur == RLIM_INFINITY ? qint64(1) << 20 : qint64(files.rlim_cur);
    return int(qBound<qint64>(0, limit - open, 1 << 20));
}

void widenListenQueue(qintptr listening)
{
    ::listen(int(listening), SOMAXCONN);
}

void closeSocket(qintptr descriptor)
{
    ::close(int(descriptor));
}

} // namespace platform
