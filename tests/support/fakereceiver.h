#pragma once
// The scriptable fake receiver shared by every networked test.
//
// It runs on a thread of its own with its own event loop. When the test was
// started with run-with --netns, that thread first enters the receiver's
// network namespace, so every socket a side opens lives at the receiver's
// address (192.0.2.2) while the code under test runs at the PC's (192.0.2.1).
// Otherwise it listens on a loopback address (127.0.0.2 by default).
//
// Each protocol the receiver speaks is a "side": a QObject built on the
// receiver's thread by make<Side>(args...). Sides keep what they receive in
// thread-safe records that the test reads and waits on.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace fake {

// True when this test runs in the two-namespace network.
bool inTwoHostNetwork();
// The receiver's address: NORTAVIA_RX_ADDR under --netns, else 127.0.0.2.
QString receiverAddress();
// The PC's own address as the receiver sees it: NORTAVIA_PC_ADDR under --netns, else 127.0.0.1.
QString pcAddress();

// One thing a side received or sent, with the time it happened.
struct Record {
    QString what;      // e.g. "udp", "tcp", "datagram", a command name
    QByteArray bytes;
    QString peer;      // sender address
    quint16 peerPort = 0;
    qint64 atMs = 0;   // milliseconds since the fake receiver started
};

// A thread-safe list of records that a test can wait on.
class Recorder {
public:
    void add(Record r);
    QList<Record> all() const;
    int count() const;
    void clear();
    // all() and clear() in one step: nothing added between them is lost.
    QList<Record> take();
    // Waits until pred holds for the list or the time is up; returns whether it held.
    bool waitFor(const std::function<bool(const QList<Record> &)> &pred, int timeoutMs) const;
    bool waitForCount(int n, int timeoutMs) const;
    // Waits until no record has come for quietMs on end, or the time is up;
    // returns whether it fell quiet. For a sender that was just told to stop,
    // whose last records may still be on their way however long that takes.
    bool waitForQuiet(int quietMs, int timeoutMs) const;

private:
    mutable QMutex m_mutex;
    mutable QWaitCondition m_changed;
    QList<Record> m_records;
};

class FakeReceiver;

// Takes every pending connection of a side's server: the socket becomes the
// side's child with low delay, "connect" and "disconnect" are recorded in
// events, onAccept runs once, onRead at each read, onGone before deletion.
void acceptClients(QTcpServer *server, QObject *side, FakeReceiver *rx, Recorder &events,
                   const std::function<void(QTcpSocket *)> &onAccept,
                   const std::function<void(QTcpSocket *)> &onRead,
                   const std::function<void(QTcpSocket *)> &onGone);

// Writes a scripted answer to s: the first piece at once, each next one
// delayMs after the one before (all at once for 0), and ends the connection
// after the last when closeAfter. Nothing is written once s is gone; the
// timers belong to context (the side).
void writePieces(QObject *context, QTcpSocket *s, const QList<QByteArray> &pieces, int delayMs,
                 bool closeAfter = false);
// Ends every client connection of a side (on the receiver's thread).
void disconnectAll(QList<QTcpSocket *> clients); // a copy: the list changes as they go

class FakeReceiver {
public:
    explicit FakeReceiver(QString address = QString());
    ~FakeReceiver();
    FakeReceiver(const FakeReceiver &) = delete;
    FakeReceiver &operator=(const FakeReceiver &) = delete;

    QString address() const { return m_address; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

    // Runs fn on the receiver's thread and waits until it returns.
    void runOnThread(const std::function<void()> &fn);

    // Builds a side on the receiver's thread; the fake receiver owns it and
    // deletes it there when it stops.
    template <class Side, class... Args>
    Side *make(Args &&...args)
    {
        Side *side = nullptr;
        runOnThread([&] { side = new Side(this, std::forward<Args>(args)...); });
        m_sides.push_back(side);
        return side;
    }

private:
    QString m_address;
    QElapsedTimer m_clock;
    std::unique_ptr<QThread> m_thread;
    QObject *m_context = nullptr;
    std::vector<QObject *> m_sides;
};

} // namespace fake
