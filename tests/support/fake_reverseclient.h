#pragma once
// The receiver as a client of the PC: for the reverse stream the receiver
// connects back to servers on the PC (its RTSP server, its framed stream
// server). A ReverseClient is one such TCP connection, opened from the fake
// receiver's address, that writes what the test scripts (whole, in pieces,
// slowly) and records every byte the PC sends back and whether the PC
// closed it. The protocol sides below build on it.
//
// All methods may be called from the test's thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>

#include <functional>

class QTcpSocket;

namespace fake {

class ReverseClient : public QObject {
    Q_OBJECT
public:
    explicit ReverseClient(FakeReceiver *rx);
    ~ReverseClient() override;

    // Connects from the receiver's address to the PC; false when refused or
    // not done within the time.
    bool connectTo(const QString &host, quint16 port, int timeoutMs = 5000);
    // Writes the bytes in pieces of pieceBytes (0: all at once), each sent on
    // its own, delayMs apart. Returns at once; waitWritten waits for the end.
    void write(const QByteArray &bytes, int pieceBytes = 0, int delayMs = 0);
    bool waitWritten(int timeoutMs = 5000) const;
    // Closes the connection from the receiver's side.
    void close();
    // While off, nothing more is read: the PC's answers pile up in its socket.
    void setReading(bool on);

    // "connected", "closed" (by the PC), "error".
    Recorder events;
    QByteArray received() const;
    bool waitForReceived(const std::function<bool(const QByteArray &)> &pred, int timeoutMs) const;
    // True once the PC has closed the connection (or it failed).
    bool isClosedByPc() const;
    bool waitForClosedByPc(int timeoutMs) const;

protected:
    FakeReceiver *m_rx;

private:
    void writeNext();
    void onReadyRead();

    QTcpSocket *m_socket = nullptr;
    QByteArray m_pending;
    int m_pieceBytes = 0;
    int m_delayMs = 0;
    bool m_reading = true;
    bool m_selfClosed = false;

    mutable QMutex m_mutex;
    mutable QWaitCondition m_changed;
    QByteArray m_received;
    bool m_closed = false;
    bool m_writing = false;
};

} // namespace fake
