/*
 * Two atomic flags carry the handshake between the thread that starts and stops a loop and the
 * loop itself.
 */
#include "app/loopthread.h"
#include "platform/threadstack.h"

#include <QTimer>

LoopThread::LoopThread(const char *threadName) : QThread(nullptr)
{
    setObjectName(QString::fromLatin1(threadName));
    platform::giveAlternateSignalStack(this);
}

void LoopThread::startLoop()
{
    stopRequested.store(0);
    running.store(1);
    start(QThread::InheritPriority);
}

void LoopThread::stopLoop()
{
    if (!running.load())
        return;
    stopRequested.store(1);
    // Either loopEnded clearing the request or the thread finishing ends this wait, so a run()
    // that returns without loopEnded cannot hang it.
    while (stopRequested.load() && isRunning())
        QThread::msleep(20);
}

void LoopThread::loopEnded()
{
    stopRequested.store(0);
    running.store(0);
}

void LoopThread::quitOnStopRequest(QTimer &check)
{
    check.setInterval(20);
    connect(&check, &QTimer::timeout, &check, [this] {
        if (!keepLooping())
            quit();
    });
    check.start();
}
