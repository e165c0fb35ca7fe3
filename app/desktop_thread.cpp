#include "app/desktop_thread.h"

#include "kits/logger.h"
#include "platform/threadstack.h"

#include <QElapsedTimer>

desktop_thread::desktop_thread(QObject *) : QThread(nullptr) {}

desktop_thread::~desktop_thread()
{
    if (workerThread) {
        workerThread->wait();
        delete workerThread;
    }
}

void desktop_thread::startWork()
{
    QMutexLocker lock(&mutex);
    workerThread = new QThread;
    // Named after the worker (its object name, else its class).
    workerThread->setObjectName(objectName().isEmpty() ? QString::fromLatin1(metaObject()->className())
                                                       : objectName());
    platform::giveAlternateSignalStack(workerThread);
    moveToThread(workerThread);
    connect(workerThread, SIGNAL(started()), this, SLOT(doWork()));
    workerThread->start(QThread::InheritPriority);
    while (!running.load())
        QThread::msleep(20);
}

void desktop_thread::doWork()
{
    LOG_DEBUG() << QThread::currentThread();
    stopRequested.store(0);
    running.store(1);
    QElapsedTimer elapsed;
    elapsed.start();
    run();
    // Lasting at least 100 ms lets startWork's 20 ms polling see running set.
    if (elapsed.elapsed() < 100)
        QThread::msleep(100);
    stopRequested.store(0);
    running.store(0);
    LOG_DEBUG() << running.load();
    QThread::currentThread()->quit();
}

void desktop_thread::stopWork()
{
    LOG_DEBUG() << "desktop_thread stop begin\n";
    {
        QMutexLocker lock(&mutex);
        if (running.load()) {
            stopRequested.store(1);
            // Also watch running: the loop may have ended just before the request.
            while (stopRequested.load() && running.load())
                QThread::msleep(20);
        }
    }
    LOG_DEBUG() << "desktop_thread stop over\n";
}

bool desktop_thread::isWorking() const
{
    return running.load() != 0 && stopRequested.load() == 0;
}
