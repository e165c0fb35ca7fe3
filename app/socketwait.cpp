#include "app/socketwait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace socketwait {

namespace {
// How often a wait looks at the stop.
const int kStepMs = 20;

int nextStep(const QDeadlineTimer &deadline)
{
    return int(qBound<qint64>(0, deadline.remainingTime(), kStepMs));
}
} // namespace

bool interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
}

bool connected(QAbstractSocket *socket, int ms, const Stopped &stopped)
{
    // The UI thread is never asked to stop, and a local loop there would
    // hand it the window's events in the middle of the caller.
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        return socket->waitForConnected(ms);
    // waitForConnected cannot be taken in steps: a timed-out one gives the
    // attempt up. A local loop lets the attempt go on between the looks.
    if (!stopped()
        && (socket->state() == QAbstractSocket::HostLookupState || socket->state() == QAbstractSocket::ConnectingState)) {
        QDeadlineTimer deadline(ms);
        QEventLoop loop;
        QTimer step;
        QObject::connect(socket, &QAbstractSocket::stateChanged, &loop, [&](QAbstractSocket::SocketState state) {
            if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState)
                loop.quit();
        });
        QObject::connect(&step, &QTimer::timeout, &loop, [&] {
            if (stopped() || deadline.hasExpired())
                loop.quit();
        });
        step.start(kStepMs);
        loop.exec();
    }
    if (socket->state() == QAbstractSocket::ConnectedState && !stopped())
        return true;
    // Not connected in time, or stopped: the attempt ends here.
    socket->abort();
    return false;
}

bool readyRead(QAbstractSocket *socket, int ms, const Stopped &stopped)
{
    QDeadlineTimer deadline(ms);
    while (!stopped() && socket->state() == QAbstractSocket::ConnectedState) {
        if (socket->waitForReadyRead(nextStep(deadline)))
            return true;
        if (deadline.hasExpired())
            break;
    }
    return false;
}

bool bytesWritten(QAbstractSocket *socket, int ms, const Stopped &stopped)
{
    QDeadlineTimer deadline(ms);
    while (socket->bytesToWrite() > 0) {
        if (stopped() || socket->state() != QAbstractSocket::ConnectedState)
            return false;
        socket->waitForBytesWritten(nextStep(deadline));
        if (deadline.hasExpired())
            return socket->bytesToWrite() == 0;
    }
    return true;
}

bool sleep(int ms, const Stopped &stopped)
{
    QDeadlineTimer deadline(ms);
    while (!stopped() && !deadline.hasExpired())
        QThread::msleep(ulong(qBound<qint64>(1, deadline.remainingTime(), kStepMs)));
    return !stopped();
}

} // namespace socketwait
