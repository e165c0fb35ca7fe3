/*
 * Sends on a socket without blocking and waits until it takes more; a signal restarts either call.
 */
#include "platform/socketwrite.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace platform {

qint64 socketWriteSome(qintptr descriptor, const void *data, qint64 length)
{
    if (descriptor < 0)
        return -1;
    for (;;) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a process-killing SIGPIPE.
        const ssize_t n = ::send(int(descriptor), data, size_t(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return qint64(n);
        if (errno == EINTR)
            continue;
        // A full send buffer is 0, not an error: wait, then send the rest.
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int socketWaitWritable(qintptr descriptor, int timeoutMs)
{
    if (descriptor < 0)
        return -1;
    pollfd pfd{int(descriptor), POLLOUT, 0};
    for (;;) {
        const int r = ::poll(&pfd, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || (r > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))))
            return -1;
        return r > 0 ? 1 : 0;
    }
}

} // namespace platform
