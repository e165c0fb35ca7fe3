#pragma once
// Taking connections off a listening socket by hand, for a listener that
// accepts on a worker of its own instead of the framework's server.

#include "platform/socketowner.h"

#include <QVector>
#include <QtGlobal>

namespace platform {

struct AcceptedConnection {
    qintptr descriptor = -1; // non-blocking, closed on exec
    TcpConnectionEnds ends;
    bool endsKnown = false; // false: the connection broke before its ends could be read
    // The peer had ended it (closed or reset) before sending a byte: there
    // is nothing to serve on it, and it was closed at once (descriptor -1).
    bool peerEnded = false;
};

// Accepts up to max connections waiting on a non-blocking listening socket,
// without waiting. Fewer when no more wait, or when the process has no
// descriptor left (then outOfDescriptors is set, and the rest stay queued).
// Connections their peers already ended come along as well, closed, and
// hold no descriptor; with them, 5 * max connections at most in one call.
QVector<AcceptedConnection> acceptWaitingConnections(qintptr listening, int max, bool *outOfDescriptors = nullptr);

// How many more descriptors the process may open (its limit less those open).
int descriptorsLeft();

// Raises the process's soft limit of descriptors to at least wanted, as far
// as its hard limit lets it; a higher soft limit stays.
void allowDescriptors(int wanted);

// Whether the peer has ended the connection (closed or reset it) with
// nothing it sent left to read: such a connection has nothing to serve.
bool endedWithoutData(qintptr descriptor);

// Lets the kernel queue as many finished connections as it allows for a
// listener (the framework asks for 50): a queue that overflows drops the
// next connection's first packet, which the client sends again only a
// second later.
void widenListenQueue(qintptr listening);

// Closes a connection nobody will serve.
void closeConnection(qintptr descriptor);

} // namespace platform
