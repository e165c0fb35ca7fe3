#pragma once
// Base of the thread subclasses whose run() is one polling loop that checks
// a stop request (discovery, the local stop listener): the start, the stop
// request and the wait for the loop's end are written once, here.
//
//   startLoop()   clears the stop request, sets running, starts the thread
//   keepLooping() the loop's condition: running and no stop requested
//   loopEnded()   the loop's last step: clears both flags
//   stopLoop()    when running: requests the end and waits in 20 ms steps
//                 until the loop has ended (blocks its caller that long)
//   quitOnStopRequest(timer)  for a run() that runs an event loop: the
//                 timer, this thread's, quits that loop at the stop request
//
// The thread carries the name given here (Linux keeps 15 bytes), so top -H
// and gdb show whose it is.

#include <QThread>

class QTimer;

#include <atomic>

class LoopThread : public QThread {
    Q_OBJECT
protected:
    explicit LoopThread(const char *threadName);

    void startLoop();
    void stopLoop();
    bool keepLooping() const { return running.load() && !stopRequested.load(); }
    void loopEnded();
    void quitOnStopRequest(QTimer &check);

private:
    std::atomic<int> running{0};
    std::atomic<int> stopRequested{0};
};
