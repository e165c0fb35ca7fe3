#pragma once
// The discovery thread: broadcasts the "FindPelmora" request on UDP 48689
// every four seconds and hands each non-empty batch of replies over through
// notifyResults. Despite the name, no multicast DNS is involved.

#include "app/loopthread.h"
#include "connection/MdnsDeviceInfo.h"

#include <QByteArray>

#include <atomic>

class QUdpSocket;

class desktop_mdns : public LoopThread {
    Q_OBJECT
public:
    desktop_mdns();
    // Stops the loop first: a QThread must not be destroyed while it runs.
    ~desktop_mdns() override;

    // Clears the stop request, sets the running flag and starts the thread.
    void startThread();
    // While paused the loop neither reads nor sends; replies wait in the
    // socket. Takes effect within about 100 ms.
    void setPause(bool paused);
    // When running: requests the end and waits in 20 ms steps until the loop has ended.
    void stopThread();

signals:
    // batch is a heap-allocated MdnsDeviceList, never empty; the receiver owns
    // it and deletes it. Connect with an automatic (queued) connection.
    void notifyResults(void *batch);

protected:
    void run() override;

private:
    void broadcastToInterfaces(const QByteArray &request);

    QUdpSocket *socket = nullptr;
    std::atomic<int> paused{0};
};
