#include "app/desktop_thread.h"

#include "kits/logger.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
// How often a wait looks at the stop request.
const int kStopPollMs = 20;
} // namespace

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
            if (QThread *t = workerThread.thread())
                t->wait();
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
    // The socket's own waitForConnected cannot be taken in steps: a timed-out
    // one abandons the attempt. A local loop lets the attempt go on.
    if (socket->state() == QAbstractSocket::HostLookupState || socket->state() == QAbstractSocket::ConnectingState) {
        QDeadlineTimer deadline(ms);
        QEventLoop loop;
        QTimer step;
        connect(socket, &QAbstractSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState)
                loop.quit();
        });
        connect(&step, &QTimer::timeout, &loop, [&] {
            if (!isWorking() || deadline.hasExpired())
                loop.quit();
        });
        step.start(kStopPollMs);
        loop.exec();
    }
    if (socket->state() == QAbstractSocket::ConnectedState)
        return true;
    // Not connected in time, or stopped: the attempt ends here.
    socket->abort();
    return false;
}

bool desktop_thread::waitReadyRead(QAbstractSocket *socket, int ms)
{
    QDeadlineTimer deadline(ms);
    while (isWorking() && socket->state() == QAbstractSocket::ConnectedState) {
        const int step = int(qBound<qint64>(0, deadline.remainingTime(), kStopPollMs));
        if (socket->waitForReadyRead(step))
            return true;
        if (deadline.hasExpired())
            break;
    }
    return socket->bytesAvailable() > 0;
}

bool desktop_thread::sleepUnlessStopped(int ms)
{
    QDeadlineTimer deadline(ms);
    while (isWorking() && !deadline.hasExpired())
        QThread::msleep(ulong(qBound<qint64>(1, deadline.remainingTime(), kStopPollMs)));
    return isWorking();
}
