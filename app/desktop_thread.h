#pragma once
// Base of the workers that run one long loop on a thread of their own.
// startWork returns once the loop runs; stopWork returns once it has ended.

#include "app/threadkit.h"

#include <QAbstractSocket>
#include <QMutex>
#include <QThread>

#include <atomic>

class desktop_thread : public QThread {
    Q_OBJECT
public:
    explicit desktop_thread(QObject *ignored = nullptr);
    ~desktop_thread() override;

    void startWork();
    // Never call on the worker thread: it waits for the loop to end.
    void stopWork();
    bool isWorking() const;

public slots:
    void doWork();

protected:
    // The subclass's loop; it must return soon after isWorking turns false.
    void run() override = 0;

    // The loop's blocking waits, on its own thread: like the socket's own
    // waits, but a stop request ends them at once (false), so stopWork never
    // waits out a connect or an answer that is not coming.
    bool waitConnected(QAbstractSocket *socket, int ms);
    bool waitReadyRead(QAbstractSocket *socket, int ms);
    // Sleeps up to ms; false when a stop request cut it short.
    bool sleepUnlessStopped(int ms);

private:
    OwnedThread workerThread;
    QMutex mutex;
    std::atomic<int> running{0};
    std::atomic<int> stopRequested{0};
};
