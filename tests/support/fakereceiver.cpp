/*
 * A network peer for tests runs on a thread of its own, and what happens there goes into
 * mutex-guarded lists that the test's thread reads and waits on. The constructor starts the thread
 * and waits until it has an object to receive calls; from then on runOnThread hands work over and
 * blocks until it is done. On destruction the sides go first, while the event loop still runs, and
 * the thread is stopped after them.
 */
#include "tests/support/fakereceiver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fake {

bool inTwoHostNetwork() { return !qEnvironmentVariableIsEmpty("NORTAVIA_RX_NETNS"); }

QString receiverAddress()
{
    return inTwoHostNetwork() ? qEnvironmentVariable("NORTAVIA_RX_ADDR") : QStringLiteral("127.0.0.2");
}

QString pcAddress()
{
    return inTwoHostNetwork() ? qEnvironmentVariable("NORTAVIA_PC_ADDR") : QStringLiteral("127.0.0.1");
}

void Recorder::add(Record r)
{
    QMutexLocker lock(&m_mutex);
    m_records.append(std::move(r));
    m_changed.wakeAll();
}

QList<Record> Recorder::all() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

int Recorder::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_records.size();
}

void Recorder::clear()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
}

QList<Record> Recorder::take()
{
    QMutexLocker lock(&m_mutex);
    QList<Record> out;
    out.swap(m_records);
    return out;
}

// pred runs with the mutex held, so it must not call this Recorder: the mutex is not recursive and
// the thread would block itself. The list is tested before the deadline, so a time-out of 0 still
// gives one test.
bool Recorder::waitFor(const std::function<bool(const QList<Record> &)> &pred, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (!pred(m_records)) {
        if (deadline.hasExpired())
            return false;
        // Wake up now and then even without news, so a test that keeps the
        // UI thread's events flowing elsewhere is not starved.
        m_changed.wait(&m_mutex, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
    }
    return true;
}

bool Recorder::waitForCount(int n, int timeoutMs) const
{
    return waitFor([n](const QList<Record> &r) { return r.size() >= n; }, timeoutMs);
}

bool Recorder::waitForQuiet(int quietMs, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Quiet means that the wait for one more record fails. With 5 records and quietMs 200, a
        // sixth within 200 ms starts a new round. The deadline is looked at only after such a
        // record, so the call can outlast timeoutMs by about quietMs.
        const int n = count();
        if (!waitForCount(n + 1, quietMs))
            return true;
        if (deadline.hasExpired())
            return false;
    }
}

void acceptClients(QTcpServer *server, QObject *side, FakeReceiver *rx, Recorder &events,
                   const std::function<void(QTcpSocket *)> &onAccept,
                   const std::function<void(QTcpSocket *)> &onRead,
                   const std::function<void(QTcpSocket *)> &onGone)
{
    while (QTcpSocket *s = server->nextPendingConnection()) {
        s->setParent(side);
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        onAccept(s);
        events.add({QStringLiteral("connect"), QByteArray(), s->peerAddress().toString(), s->peerPort(),
                    rx->elapsedMs()});
        QObject::connect(s, &QTcpSocket::readyRead, side, [onRead, s] { onRead(s); });
        // The peer as it was: a closed socket no longer knows it.
        const QString peer = s->peerAddress().toString();
        const quint16 peerPort = s->peerPort();
        // events is held by reference and must outlive this connection. The socket is still
        // emitting its signal here, hence deleteLater and not delete.
        QObject::connect(s, &QTcpSocket::disconnected, side, [&events, rx, onGone, s, peer, peerPort] {
            events.add({QStringLiteral("disconnect"), QByteArray(), peer, peerPort, rx->elapsedMs()});
            onGone(s);
            s->deleteLater();
        });
    }
}

void writePieces(QObject *context, QTcpSocket *s, const QList<QByteArray> &pieces, int delayMs, bool closeAfter)
{
    QPointer<QTcpSocket> guard(s);
    for (int i = 0; i < pieces.size(); ++i) {
        const QByteArray piece = pieces.at(i);
        const bool close = closeAfter && i == pieces.size() - 1;
        // Delays count from this call: with delayMs 50, three pieces go at 0, 50 and 100 ms. An
        // empty piece sends nothing but keeps its place in time, so as the last one it can put off
        // the close.
        auto write = [guard, piece, close] {
            if (!guard)
                return;
            if (!piece.isEmpty()) {
                guard->write(piece);
                guard->flush();
            }
            if (close)
                guard->disconnectFromHost();
        };
        if (i == 0 || delayMs <= 0)
            write();
        else
            QTimer::singleShot(i * delayMs, context, write);
    }
}

void disconnectAll(QList<QTcpSocket *> clients)
{
    for (QTcpSocket *s : clients)
        s->disconnectFromHost();
}

namespace {
// Enters the receiver's namespace on the calling thread only.
void enterReceiverNamespace()
{
    const QByteArray name = qgetenv("NORTAVIA_RX_NETNS");
    if (name.isEmpty())
        return;
    const QByteArray path = "/run/netns/" + name;
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    // This has to come before the sides open sockets, because a socket stays in the namespace it
    // was created in. A failure aborts, since going on would test the wrong network.
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "fake receiver: cannot enter %s\n", path.constData());
        std::abort();
    }
    ::close(fd);
}

class ReceiverThread : public QThread {
public:
    QSemaphore ready;
    QObject *context = nullptr;

protected:
    void run() override
    {
        enterReceiverNamespace();
        QObject ctx;
        context = &ctx;
        // Released after context is set, so the constructor reads a valid pointer once its acquire
        // returns.
        ready.release();
        exec();
        context = nullptr;
    }
};
} // namespace

FakeReceiver::FakeReceiver(QString address)
    : m_address(address.isEmpty() ? receiverAddress() : address)
{
    m_clock.start();
    auto *t = new ReceiverThread;
    t->setObjectName(QStringLiteral("fake receiver"));
    t->start();
    t->ready.acquire();
    m_context = t->context;
    m_thread.reset(t);
}

FakeReceiver::~FakeReceiver()
{
    // Sockets and timers must be deleted on the thread they live on. The blocking call also
    // returns only once exec is handling events, so the quit that follows cannot come before the
    // loop has started.
    runOnThread([this] {
        for (auto it = m_sides.rbegin(); it != m_sides.rend(); ++it)
            delete *it;
    });
    m_sides.clear();
    m_thread->quit();
    m_thread->wait();
}

void FakeReceiver::runOnThread(const std::function<void()> &fn)
{
    // A blocking queued call to one's own thread would wait for itself for good, so a call from a
    // side runs fn directly.
    if (QThread::currentThread() == m_thread.get()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(m_context, fn, Qt::BlockingQueuedConnection);
}

} // namespace fake
