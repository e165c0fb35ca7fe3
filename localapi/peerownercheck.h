#pragma once
// Whose are the peers of the local API's connections, asked on a thread of
// its own: a large socket table or a flood of connections from another
// account never holds up the listener's thread (where a program would run
// the API: its UI thread).
//
// The check takes the connections off the listening socket itself, in
// batches, and asks the owners of a whole batch at once (the kernel's socket
// diagnostics, a lookup each). Where the kernel lacks them, a thread of the
// check's own reads the /proc tables, once for all that came while it read
// the last time, and the check goes on taking connections meanwhile: a read
// of a large table lasts long enough for a flood to fill the queue, and a
// full queue drops the next connection's first packet, which comes again
// only a second later. A connection its peer ended before sending anything
// has nothing to serve and is closed unasked. A connection whose peer is a
// socket of this user goes on to the listener's thread; any other is closed
// here, with a warning at most once a second. A connection that is held open asks here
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

protected:
    void run() override;

private:
    // Owner questions asked together: the held connections' first, then
    // the new connections' (by their numbers in m_awaiting).
    struct Batch {
        QVector<QObject *> askers;
        QVector<platform::TcpConnectionEnds> askerEnds;
        QVector<quint64> connections;
        QVector<platform::TcpConnectionEnds> connectionEnds;
        bool isEmpty() const { return askers.isEmpty() && connections.isEmpty(); }
        void append(const Batch &more);
        QVector<platform::TcpConnectionEnds> ends() const { return askerEnds + connectionEnds; }
    };
    class TableReader;

    struct Question {
        platform::TcpConnectionEnds ends;
        OwnersAnswer answer;
        bool taken = false; // in the batch being answered
    };
    struct Awaiting {
        qintptr descriptor;
        quint16 peerPort;
    };

    // Posts one batch to the thread, unless one is on its way.
    void wakeLocked();
    // Takes what waits (connections, questions) and answers it all at once,
    // or hands it to the table reader.
    void answerBatch();
    // The verdicts on a batch, in the check's thread.
    void decide(const Batch &batch, const QVector<platform::SocketOwners> &owners);
    void decideTableAnswers();
    // Closes the connections awaiting the tables that their peers ended meanwhile.
    void dropEndedAwaiting();
    void refuse(qintptr descriptor, quint16 peerPort, const platform::SocketOwners &owners);
    void noteRefusal(quint16 peerPort, const platform::SocketOwners &owners);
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
    TableReader *m_tables = nullptr; // made at its first batch
    RefusalLine *m_refusals = nullptr;
    // Taken, not yet judged: numbered, since a descriptor closed meanwhile
    // may come back for another connection.
    QHash<quint64, Awaiting> m_awaiting;
    quint64 m_lastNumber = 0;
    QElapsedTimer m_clock; // since construction
    qint64 m_nextTableAnswer = 0; // on m_clock
    qint64 m_nextDrop = 0; // on m_clock
    QElapsedTimer m_descriptorsCounted;
    int m_descriptorsLeft = 0;
};
