#pragma once
// Lets another program on this computer tell the client to quit: listens on
// UDP 127.0.0.1:48700 for lines of JSON and emits signalNotifyStatus(38) for
// each line holding "stopRunning" with a value other than null.
//
// Only datagrams from a socket of the user the client runs as count. The
// sender is looked up in the kernel's socket table as the datagram arrives,
// so a sender must keep its socket until the client has reacted; one that
// sends and closes at once is refused as of unknown owner.

#include "app/loopthread.h"

#include <QJsonObject>
#include <QStringList>

class QUdpSocket;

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

signals:
    void signalNotifyStatus(int state);

protected:
    void run() override;

private:
    // Reads every pending datagram and handles those the user's own programs sent.
    void readPending();

    QUdpSocket *socket = nullptr;
};
