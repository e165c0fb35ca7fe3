#include "app/desktop_thread.h"

#include "app/socketwait.h"
#include "kits/logger.h"

#include <QElapsedTimer>

desktop_thread::desktop_thread(QObject *) : QThread(nullptr), workerThread(QString()) {}

desktop_thread::~desktop_thread()
{
    // Only after stopWork (or before startWork): the thread has ended or is ending.
    workerThread.join();
}

void desktop_thread::startWork()
{
    QMutexLocker lock(&mutex);
    // Named after the worker (its object name, else its class).
    workerThread.setName(objectName().isEmpty() ? QString::fromLatin1(metaObject()->className()) : objectName());
    // Returns once doWork has set running.
    workerThread.start(this, [this] { doWork(); });
}

void desktop_thread::doWork()
{
    LOG_DEBUG() << QThread::currentThread();
    stopRequested.store(0);
    running.store(1);
    workerThread.markRunning();
    QElapsedTimer elapsed;
    elapsed.start();
    run();
    // Every run lasts at least 100 ms, a quick one included.
    if (elapsed.elapsed() < 100)
        QThread::msleep(100);
    stopRequested.store(0);
    running.store(0);
    LOG_DEBUG() << running.load();
    // The object stays on the ended thread: slots queued to it after the
    // loop are never delivered, as while the loop ran.
    QThread::currentThread()->quit();
}

void desktop_thread::stopWork()
{
    LOG_DEBUG() << "desktop_thread stop begin" << objectName();
    {
        QMutexLocker lock(&mutex);
        if (running.load()) {
            stopRequested.store(1);
            // The thread ends right after doWork; the destructor deletes it.
            if (QThread *t = workerThread.thread()) {
                // Code on the worker that waits through socketwait ends its wait too.
                t->requestInterruption();
                t->wait();
            }
        }
    }
    LOG_DEBUG() << "desktop_thread stop over\n";
}

bool desktop_thread::isWorking() const
{
    return running.load() != 0 && stopRequested.load() == 0;
}

bool desktop_thread::waitConnected(QAbstractSocket *socket, int ms)
{
    return socketwait::connected(socket, ms, [this] { return !isWorking(); });
}

bool desktop_thread::waitReadyRead(QAbstractSocket *socket, int ms)
{
    socketwait::readyRead(socket, ms, [this] { return !isWorking(); });
    return socket->bytesAvailable() > 0;
}

bool desktop_thread::sleepUnlessStopped(int ms)
{
    return socketwait::sleep(ms, [this] { return !isWorking(); });
}
