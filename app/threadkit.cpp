/*
 * Moves work onto QThreads in two ways. A long-lived worker goes to a fresh thread whose started
 * signal calls its entry there, and a flag under a mutex with a condition variable tells a waiting
 * starter that the entry runs. That thread's pointer stays set, and refuses another start, until
 * join clears it. One-shot functions are a thread's whole body, kept in a list of guarded pointers
 * that the finished handler or stopAll empties.
 */
#include "app/threadkit.h"

#include "platform/threadstack.h"

#include <utility>

namespace {
// A thread that runs one function and no event loop after it.
class FunctionThread : public QThread {
public:
    explicit FunctionThread(std::function<void()> fn) : m_fn(std::move(fn)) {}

protected:
    void run() override { m_fn(); }

private:
    std::function<void()> m_fn;
};
} // namespace

OwnedThread::OwnedThread(QString name) : m_name(std::move(name)) {}

OwnedThread::~OwnedThread() { join(); }

bool OwnedThread::start(QObject *worker, std::function<void()> entry, bool waitRunning, QThread::Priority priority)
{
    if (m_thread)
        return false;
    {
        // Clears the true left by a run before the last join, or the wait below would return
        // before the new entry has begun.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_running = false;
    }
    m_home = QThread::currentThread();
    m_thread = new QThread;
    m_thread->setObjectName(m_name);
    platform::giveAlternateSignalStack(m_thread);
    worker->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::started, worker, [this, entry = std::move(entry)] {
        entry();
        // An entry that never said so has run all the same.
        markRunning();
    }, Qt::DirectConnection);
    m_thread->start(priority);
    if (waitRunning) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate also covers an entry that called markRunning before this wait began.
        m_runningChanged.wait(lock, [this] { return m_running; });
    }
    return true;
}

void OwnedThread::markRunning()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = true;
    m_runningChanged.notify_all();
}

void OwnedThread::handBack(QObject *worker)
{
    if (m_home && worker->thread() == QThread::currentThread())
        worker->moveToThread(m_home);
    QThread::currentThread()->quit();
}

void OwnedThread::join()
{
    if (!m_thread)
        return;
    if (m_thread != QThread::currentThread()) {
        // quit ends only the event loop. An entry still in a loop of its own must have been told
        // to stop first, or wait blocks.
        m_thread->quit();
        m_thread->wait();
    }
    delete m_thread;
    m_thread = nullptr;
}

OneShotThreads::OneShotThreads(QObject *parent) : QObject(parent) {}

OneShotThreads::~OneShotThreads() { stopAll(); }

QThread *OneShotThreads::start(const QString &name, std::function<void()> fn)
{
    auto *thread = new FunctionThread(std::move(fn));
    thread->setObjectName(name);
    platform::giveAlternateSignalStack(thread);
    m_running.append(thread);
    // Queued: it may still come after stopAll has deleted the thread.
    connect(thread, &QThread::finished, this, [this, guard = QPointer<QThread>(thread)] {
        if (!guard)
            return;
        m_running.removeAll(guard);
        guard->deleteLater();
    });
    thread->start(QThread::InheritPriority);
    return thread;
}

int OneShotThreads::pending() const
{
    // An ended thread stays listed until its queued handler runs, so isFinished filters it out
    // here.
    int n = 0;
    for (const QPointer<QThread> &t : m_running)
        if (t && !t->isFinished())
            ++n;
    return n;
}

void OneShotThreads::stopAll()
{
    // All are asked before the first wait, so they wind down side by side.
    const QList<QPointer<QThread>> running = m_running;
    for (const QPointer<QThread> &t : running)
        if (t)
            t->requestInterruption();
    for (const QPointer<QThread> &t : running) {
        if (!t)
            continue;
        t->wait();
        disconnect(t, nullptr, this, nullptr);
        delete t.data();
    }
    m_running.clear();
}
