// The worker base: start returns once the loop runs, stop once it has ended,
// the loop lasts at least 100 ms, and start and stop do not overtake each other.
// Start returns once running is set, just before run is called: what run
// does first is waited for, not taken for granted.
#include "app/desktop_thread.h"
#include "tests/support/hangbound.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>

#include <atomic>

namespace {
class Worker : public desktop_thread {
public:
    enum Mode { ReturnAtOnce, LoopUntilStopped, BusyRounds };
    explicit Worker(Mode mode) : mode(mode) {}

    Mode mode;
    std::atomic<int> runs{0};
    std::atomic<int> rounds{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> sawWorking{false};
    std::atomic<bool> inStep{false};
    std::atomic<QThread *> thread{nullptr};
    QElapsedTimer sinceStart;
    std::atomic<qint64> runMs{-1};

protected:
    void run() override
    {
        thread = QThread::currentThread();
        sawWorking = isWorking();
        ++runs;
        QElapsedTimer t;
        t.start();
        switch (mode) {
        case ReturnAtOnce:
            break;
        case LoopUntilStopped:
            while (isWorking()) {
                ++rounds;
                QThread::msleep(5);
            }
            break;
        case BusyRounds:
            // One long blocking step per round, as a socket read with a time-out.
            while (isWorking()) {
                inStep = true;
                QThread::msleep(300);
                ++rounds;
            }
            break;
        }
        runMs = t.elapsed();
        returned = true;
    }
};
} // namespace

class TestDesktopThread : public QObject {
    Q_OBJECT
private slots:
    void startAndStop()
    {
        Worker w(Worker::LoopUntilStopped);
        QVERIFY(!w.isWorking());
        w.startWork();
        QVERIFY(w.isWorking());
        QTRY_COMPARE_WITH_TIMEOUT(w.runs.load(), 1, hang::kBoundMs);
        QVERIFY(w.sawWorking);
        QVERIFY(w.thread.load() != QThread::currentThread());
        QVERIFY(w.thread.load() != &w);
        QTRY_VERIFY_WITH_TIMEOUT(w.rounds.load() >= 2, hang::kBoundMs);
        QVERIFY(!w.returned);
        w.stopWork();
        QVERIFY(w.returned);
        QVERIFY(!w.isWorking());
        // The worker thread ends once the work is over.
        QThread *t = w.thread;
        QTRY_VERIFY_WITH_TIMEOUT(t->isFinished(), hang::kBoundMs);
    }

    void stopRightAfterStart()
    {
        QElapsedTimer t;
        t.start();
        Worker w(Worker::LoopUntilStopped);
        w.startWork();
        w.stopWork();
        QVERIFY(w.returned);
        QVERIFY(!w.isWorking());
        QCOMPARE(w.runs.load(), 1);
        // The loop lasts at least 100 ms, and stop waited for that.
        QVERIFY(t.elapsed() >= 100);
    }

    void stopWhileRunIsBusy()
    {
        Worker w(Worker::BusyRounds);
        w.startWork();
        QTRY_VERIFY_WITH_TIMEOUT(w.inStep.load(), hang::kBoundMs);
        QVERIFY(w.rounds.load() == 0); // inside its first blocking step
        w.stopWork();
        QVERIFY(w.returned); // stop waited for the step to end
        QCOMPARE(w.rounds.load(), 1);
        QVERIFY(w.runMs.load() >= 300);
        QVERIFY(!w.isWorking());
    }

    void runReturnsAtOnce()
    {
        Worker w(Worker::ReturnAtOnce);
        w.startWork(); // returns although the loop ends at once
        QTRY_COMPARE_WITH_TIMEOUT(w.runs.load(), 1, hang::kBoundMs);
        QVERIFY(w.sawWorking);
        QThread *t = w.thread;
        QTRY_VERIFY_WITH_TIMEOUT(t->isFinished(), hang::kBoundMs);
        QVERIFY(!w.isWorking());
        w.stopWork(); // nothing to stop
        QVERIFY(!w.isWorking());
    }

    void stopTwice()
    {
        Worker w(Worker::LoopUntilStopped);
        w.startWork();
        w.stopWork();
        w.stopWork();
        QVERIFY(w.returned);
        QVERIFY(!w.isWorking());
        QCOMPARE(w.runs.load(), 1);
    }

    void idleObject()
    {
        Worker w(Worker::LoopUntilStopped);
        w.stopWork(); // before any start: returns at once
        QVERIFY(!w.isWorking());
        QCOMPARE(w.runs.load(), 0);
    }

    void deleteAfterStop()
    {
        auto *w = new Worker(Worker::LoopUntilStopped);
        w->startWork();
        QPointer<QThread> t = w->thread.load();
        w->stopWork();
        delete w; // waits for the ended worker thread and deletes it
        QVERIFY(t.isNull());
    }

    void deleteAfterRunEndedByItself()
    {
        auto *w = new Worker(Worker::ReturnAtOnce);
        w->startWork();
        QTRY_VERIFY_WITH_TIMEOUT(w->returned.load(), hang::kBoundMs);
        QPointer<QThread> t = w->thread.load();
        delete w;
        QVERIFY(t.isNull());
    }
};

QTEST_GUILESS_MAIN(TestDesktopThread)
#include "tst_desktop_thread.moc"
