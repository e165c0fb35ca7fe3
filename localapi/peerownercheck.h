#pragma once
// Whose are the peers of the local API's connections, asked on a thread of
// its own: a large socket table or a flood of connections from another
// account never holds up the listener's thread (where a program would run
// the API: its UI thread).
//
// The check takes the connections off the listening socket itself, in
// batches, and asks the owners of a whole batch at once (the kernel's socket
// diagnostics, a lookup each; where the kernel lacks them, one read of the
// /proc tables for the batch). A connection whose peer is a socket of this
// user goes on to the listener's thread; any other is closed here, with a
// warning at most once a second. A connection that is held open asks here
// whether its peer still has an owner; where the tables answer, those
// questions are gathered and answered together at most once per check
// period.
//
//   PeerOwnerCheck check([](qintptr fd) { ...hand it on... });  // in the listener's thread
//   check.watch(listeningDescriptor);   // once it listens
//   check.askOwners(handler, ends, [](const platform::SocketOwners &o) {...});
//   check.forget(handler);              // before the handler goes
//   // the destructor ends the thread and closes what was not handed on

#include "app/loopthread.h"
#include "platform/socketowner.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QVector>

#include <atomic>
#include <functional>

class QSocketNotifier;
class QTimer;
class RefusalLine;

class PeerOwnerCheck : public LoopThread {
    Q_OBJECT
public:
    using HandOver = std::function<void(qintptr descriptor)>;
    using OwnersAnswer = std::function<void(const platform::SocketOwners &owners)>;

    // Made in the listener's thread, where handOver is called for each
    // connection of this user.
    explicit PeerOwnerCheck(HandOver handOver);
    ~PeerOwnerCheck() override;

    // Starts the thread, which from now on accepts from the (non-blocking)
    // listening socket; the listener's own accepting must be paused.
    void watch(qintptr listeningDescriptor);
    // Checks a connection accepted elsewhere.
    void check(qintptr descriptor);
    // Asks the owners of the peer of a connection of asker (one question at
    // a time per asker); answer runs in asker's thread, unless it forgets first.
    void askOwners(QObject *asker, const platform::TcpConnectionEnds &ends, OwnersAnswer answer);
    // No answer goes to asker after this returns.
    void forget(QObject *asker);

    // For tests: the batches of owner questions asked.
    int batchesForTests() const { return m_batches.load(); }

protected:
    void run() override;

private:
    struct Question {
        platform::TcpConnectionEnds ends;
        OwnersAnswer answer;
        bool taken = false; // in the batch being answered
    };

    // Posts one batch to the thread, unless one is on its way.
    void wakeLocked();
    // Takes what waits (connections, questions) and answers it all at once.
    void answerBatch();
    void refuse(qintptr descriptor, quint16 peerPort, const platform::SocketOwners &owners);
    // The listener's thread takes the connections checked for it.
    void handAccepted();

    const HandOver m_handOver;
    qintptr m_listening = -1;

    QMutex m_mutex; // guards everything below
    QObject *m_wake = nullptr; // lives in the thread while it runs
    bool m_woken = false;
    QVector<qintptr> m_submitted;
    QHash<QObject *, Question> m_questions;
    QVector<qintptr> m_accepted; // checked, for the listener's thread

    // The thread's own.
    QSocketNotifier *m_incoming = nullptr;
    QTimer *m_later = nullptr;
    RefusalLine *m_refusals = nullptr;
    QElapsedTimer m_clock; // since construction
    qint64 m_nextTableAnswer = 0; // on m_clock
    QElapsedTimer m_descriptorsCounted;
    int m_descriptorsLeft = 0;
    std::atomic<int> m_batches{0};
};
