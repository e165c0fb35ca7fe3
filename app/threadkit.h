#pragma once
// The program's two shapes of thread, written once.
//
// OwnedThread: a worker object's own thread. start() moves the worker onto a
// new named thread, runs its entry there and (optionally) waits until the
// entry says it runs; the worker's loop ends on its own stop request, hands
// the worker back with handBack(), and join() waits for the thread's end.
//
//   m_thread.start(this, [this] { doWork(); });      // doWork calls markRunning()
//   ... stop request ...; m_thread.join();
//
// OneShotThreads: threads that each run one function once and are deleted
// after. The owner keeps the set; stopAll() (and the destructor) ask the
// running ones to end (QThread::isInterruptionRequested) and wait for them,
// so none outlives its owner.
//
//   m_checks.start(QStringLiteral("PasswordCheck"), [=] { ... });
//
// Both give each thread an alternate signal stack and its name (Linux keeps
// 15 bytes), so a crash leaves a dump and top -H shows whose thread it is.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <condition_variable>
#include <functional>
#include <mutex>

class OwnedThread {
public:
    explicit OwnedThread(QString name);
    ~OwnedThread();
    OwnedThread(const OwnedThread &) = delete;
    OwnedThread &operator=(const OwnedThread &) = delete;

    void setName(const QString &name) { m_name = name; }

    // Moves worker (which must live on the calling thread and have no parent)
    // onto a new thread and calls entry there once it has started. With
    // waitRunning, returns only after entry has called markRunning() or
    // returned. False when a thread is already started.
    bool start(QObject *worker, std::function<void()> entry, bool waitRunning = true,
               QThread::Priority priority = QThread::InheritPriority);
    // From the entry: the loop has begun; start() may return.
    void markRunning();
    // From the thread, as its loop ends: the worker goes back to the thread
    // that started it and the thread's event loop ends after the entry.
    void handBack(QObject *worker);
    // Ends the thread's event loop (if the entry left it running), waits for
    // the thread and deletes it. Safe when none was started.
    void join();

    bool started() const { return m_thread != nullptr; }
    QThread *thread() const { return m_thread; }

private:
    QString m_name;
    QThread *m_thread = nullptr;
    QThread *m_home = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_runningChanged;
    bool m_running = false;
};

class OneShotThreads : public QObject {
    Q_OBJECT
public:
    explicit OneShotThreads(QObject *parent = nullptr);
    ~OneShotThreads() override;

    // Runs fn once on a new thread called name; the thread is deleted after
    // fn returns. Call from the owner's thread.
    QThread *start(const QString &name, std::function<void()> fn);
    // Threads started and not yet ended.
    int pending() const;
    // Asks every running thread to end and waits for each.
    void stopAll();

private:
    QList<QPointer<QThread>> m_running;
};
