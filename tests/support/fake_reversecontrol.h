#pragma once
// The receiver's reverse-control sender: listens on TCP 52020 (or the port
// given), takes the PC's connection and writes input events to it on demand.
// Each write is its own TCP segment (no delay), so tests can split an event.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace fake {

class ReverseControl : public QObject {
    Q_OBJECT
public:
    explicit ReverseControl(FakeReceiver *rx, quint16 port = 52020);
    bool isListening() const { return m_listening; }

    // Thread-safe: callable from the test's thread.
    bool waitForClient(int timeoutMs);
    // Writes bytes as one segment and waits until they left; false without a client.
    bool send(const QByteArray &bytes);
    // Closes the PC's connection.
    void closeClient();

    // "connected" and "disconnected" records, with the peer's address.
    Recorder events;

    // One 8-byte event.
    static QByteArray event(quint8 type, quint8 action, quint16 f1, quint16 f2, quint16 f3, bool littleEndian = false);
    static QByteArray keyEvent(quint8 type, bool down, quint32 value);

private:
    FakeReceiver *m_rx;
    QTcpServer *m_server;
    QTcpSocket *m_client = nullptr;
    bool m_listening = false;
};

} // namespace fake
