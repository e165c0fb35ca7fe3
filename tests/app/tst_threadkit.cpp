// The two thread shapes: an owned worker thread starts, runs its entry on the
// new thread, hands the worker back and is joined; one-shot threads run once,
// are deleted after, and are stopped and joined by their owner.
#include "app/threadkit.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

class tst_threadkit : public QObject {
    Q_OBJECT
private slots:
    void ownedThreadRunsEntryOnItsThreadAndHandsBack()
    {
        QObject worker;
        OwnedThread thread(QStringLiteral("kitworker"));
        std::atomic<bool> stop{false};
        std::atomic<bool> ranAfterMark{false};
        QThread *seen = nullptr;
        QString name;
        QVERIFY(thread.start(&worker, [&] {
            seen = QThread::currentThread();
            name = seen->objectName();
            // Slow to begin: start() must still wait for the mark.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            thread.markRunning();
            ranAfterMark = true;
            while (!stop.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            thread.handBack(&worker);
        }));
        QVERIFY(seen != nullptr);
        QVERIFY(seen != QThread::currentThread());
        QCOMPARE(name, QStringLiteral("kitworker"));
        QVERIFY(thread.started());
        QVERIFY(!thread.start(&worker, [] {}));  // one at a time
        stop = true;
        thread.join();
        QVERIFY(ranAfterMark.load());
        QVERIFY(!thread.started());
        QCOMPARE(worker.thread(), QThread::currentThread());
        thread.join();  // harmless twice
    }

    void ownedThreadEntryThatReturnsAtOnceStillLetsStartReturn()
    {
        QObject *worker = new QObject;
        OwnedThread thread(QStringLiteral("quick"));
        QVERIFY(thread.start(worker, [&] { thread.handBack(worker); }));
        thread.join();
        QCOMPARE(worker->thread(), QThread::currentThread());
        delete worker;
    }

    void oneShotThreadsRunOnceAndAreDeleted()
    {
        OneShotThreads threads;
        std::atomic<int> runs{0};
        QPointer<QThread> t = threads.start(QStringLiteral("once"), [&] { ++runs; });
        QVERIFY(t);
        QTRY_VERIFY_WITH_TIMEOUT(t.isNull(), 30000);
        QCOMPARE(runs.load(), 1);
        QCOMPARE(threads.pending(), 0);
    }

    void stopAllInterruptsAndJoinsEveryRunningThread()
    {
        std::atomic<int> ended{0};
        std::atomic<int> begun{0};
        {
            OneShotThreads threads;
            for (int i = 0; i < 3; ++i)
                threads.start(QStringLiteral("waiter"), [&] {
                    ++begun;
                    while (!QThread::currentThread()->isInterruptionRequested())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    ++ended;
                });
            QTRY_COMPARE_WITH_TIMEOUT(begun.load(), 3, 30000);
            QCOMPARE(threads.pending(), 3);
        }  // the destructor stops and joins them
        QCOMPARE(ended.load(), 3);
    }
};

QTEST_GUILESS_MAIN(tst_threadkit)
#include "tst_threadkit.moc"
