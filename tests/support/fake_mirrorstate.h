#pragma once

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QList>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace fake {

// The receiver's mirror state port (TCP 52030): takes the PC's connection and
// writes texts to it on demand.
class MirrorStateSide : public QObject {
    Q_OBJECT
public:
    explicit MirrorStateSide(FakeReceiver *rx, quint16 port = 52030);
    bool isListening() const { return m_listening; }
    quint16 port() const { return m_port; }
    bool waitForClient(int timeoutMs);
    // Writes each piece as its own segment, delayMs apart; false without a client.
    bool send(const QList<QByteArray> &pieces, int delayMs = 0);
    bool send(const QByteArray &bytes) { return send(QList<QByteArray>{bytes}); }
    void closeClient();
    // "connected" (with the peer's address) and "disconnected"; "data" for bytes the PC sent.
    Recorder events;

private:
    FakeReceiver *m_rx;
    QTcpServer *m_server;
    QTcpSocket *m_client = nullptr;
    bool m_listening = false;
    quint16 m_port = 0;
};

} // namespace fake
