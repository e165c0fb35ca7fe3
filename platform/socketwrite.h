#pragma once
// Writes straight to a connected stream socket's descriptor, without the
// framework's write buffer: a sender that hands over a few hundred bytes at a
// time and waits for each gains nothing from a buffer but its allocations.

#include <QtGlobal>

namespace platform {

// Hands up to length bytes to the socket without blocking: the count taken
// (0 when its send buffer is full), or -1 when the connection is broken.
// Never raises SIGPIPE.
qint64 socketWriteSome(qintptr descriptor, const void *data, qint64 length);

// Waits up to timeoutMs until the socket takes more bytes: 1 it does, 0 not
// within the time, -1 the connection is broken.
int socketWaitWritable(qintptr descriptor, int timeoutMs);

} // namespace platform
