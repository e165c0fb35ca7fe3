#pragma once
// A worker's blocking socket waits, ended at once by a stop request. The
// socket's own waitFor* calls run to their time-out whatever happens, so
// these take the wait in short steps and look at the stop between them.
//
// The stop is the calling thread's interruption (QThread::requestInterruption,
// which OneShotThreads::stopAll and desktop_thread::stopWork ask for), or a
// test of the caller's own.
//
//   if (!socketwait::connected(&socket, 3000))
//       return; // no connection in time, or stopped: socketwait::interrupted() says which

#include <QAbstractSocket>

#include <functional>

namespace socketwait {

using Stopped = std::function<bool()>;

// Whether the calling thread has been asked to end.
bool interrupted();

// Waits up to ms for the connection begun by connectToHost. On a time-out or
// a stop the attempt is aborted. True when connected. (On the UI thread,
// which nobody stops, it is the socket's own wait.)
bool connected(QAbstractSocket *socket, int ms, const Stopped &stopped = interrupted);
// Waits up to ms for bytes to read. True when some are there; false on a
// time-out, a stop or a lost connection.
bool readyRead(QAbstractSocket *socket, int ms, const Stopped &stopped = interrupted);
// Waits up to ms until everything written has left. False when bytes still
// wait (time-out, stop) or the connection is lost.
bool bytesWritten(QAbstractSocket *socket, int ms, const Stopped &stopped = interrupted);
// Sleeps up to ms; false when a stop cut it short.
bool sleep(int ms, const Stopped &stopped = interrupted);

} // namespace socketwait
