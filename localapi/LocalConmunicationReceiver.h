#pragma once
// Lets another program on this computer tell the client to quit: listens on
// UDP 127.0.0.1:48700 for lines of JSON and emits signalNotifyStatus(38) for
// each line holding "stopRunning" with a value other than null.
//
// Only datagrams from a socket of the user the client runs as count: every
// socket that could have sent from the sender's port, IPv4 and IPv6, must be
// the user's. The pending datagrams are read first, then the sockets on
// their senders' ports once for all of them (the kernel's socket
// diagnostics, or one read of the /proc tables where the kernel lacks them),
// so a sender must keep its socket until the client has reacted; one that sends and closes at once is refused as of
// unknown owner, unless a socket of the user's other programs shares its
// port (a sender that leaves no trace cannot be told from that socket; the
// client's own sockets send no stop, so they do not count). Refusals are
// logged at most once a second, with their count.

#include "app/loopthread.h"

#include <QJsonObject>
#include <QStringList>

#include <atomic>

class QUdpSocket;
class RefusalLine;
namespace platform {
struct SocketOwners;
}

// The UDP port of the stop listener.
constexpr quint16 kLocalStopPort = 48700;
// The layout state the main window handles as "exit".
constexpr int kLocalStopState = 38;

// The keys the stop listener knows: just "stopRunning".
const QStringList &localConmunicationKeys();

class LocalConmunicationReceiver : public LoopThread {
    Q_OBJECT
public:
    LocalConmunicationReceiver();
    ~LocalConmunicationReceiver() override;

    // Clears the stop request, sets running and starts the thread.
    void startThread();
    // When running: requests the end and waits in 20 ms steps until the loop has ended.
    void stopThread();

    // Handles one datagram as if it had come from this machine. The thread
    // calls it for loopback senders of this user only.
    void handleDatagram(const QByteArray &datagram);
    // Emits 38 for a message already decoded; nothing calls it.
    void handleMessage(const QJsonObject &message);

    // For tests: the batches of datagrams read, the lookups of their senders'
    // sockets made for them, and the datagrams refused.
    int batchesForTests() const { return m_batches.load(); }
    int lookupsForTests() const { return m_lookups.load(); }
    int refusalsForTests() const { return m_refusals.load(); }

signals:
    void signalNotifyStatus(int state);

protected:
    void run() override;

private:
    // Reads every pending datagram and handles those the user's own programs sent.
    void readPending();
    // Counts a refused datagram for the refusal line (at most one a second).
    // onlyOurs: the port is held by this process's own sockets alone.
    void noteRefusal(quint16 senderPort, const platform::SocketOwners &owners, bool onlyOurs = false);

    QUdpSocket *socket = nullptr;
    RefusalLine *m_refusalLine = nullptr; // while the thread runs
    std::atomic<int> m_batches{0};
    std::atomic<int> m_lookups{0};
    std::atomic<int> m_refusals{0};
};
