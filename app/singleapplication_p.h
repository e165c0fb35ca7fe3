/*
 * Keeps one process's side of the rendezvous: startPrimary listens and the slots check and pass on
 * what arrives, while connectToPrimary dials in and sends the header.
 */
#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class SharedBlock;
class SingleApplication;

// The shared block: primary flag at byte 0, secondary count at byte 4.
struct InstanceBlock {
    quint8 primary;
    quint8 padding[3];
    // Not lowered when a secondary exits: the first takes number 1, the next 2.
    quint32 secondary;
};
static_assert(sizeof(InstanceBlock) == 8, "the shared block is 8 bytes");

class SingleApplicationPrivate : public QObject {
    Q_OBJECT
public:
    SingleApplicationPrivate(SingleApplication *owner, int options);
    ~SingleApplicationPrivate() override;

    // Writes the block, so memory must be attached first.
    void startPrimary(bool resetCount);
    void connectToPrimary(int timeout, char type);

    SharedBlock *memory = nullptr;
    SingleApplication *q;
    QLocalSocket *socket = nullptr;
    // isPrimary tests just this pointer, which stays set even when listening fails.
    QLocalServer *server = nullptr;
    quint32 instanceNumber = 0;
    QString blockServerName;
    int options;

public slots:
    void slotConnectionEstablished();
    void slotDataAvailable(QLocalSocket *connection, uint instanceId);
    void slotClientConnectionClosed(QLocalSocket *connection, uint instanceId);
};
