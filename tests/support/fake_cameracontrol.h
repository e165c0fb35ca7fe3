#pragma once
// The receiver's camera and microphone control port (TCP 8600). The PC's
// commands come without any terminator, so the side cuts what arrives at the
// commands it knows ("CameraAvailabilityCheck", "CameraStart\n1280x720",
// "MicrophoneStart", "CameraStop\r\n", "MicrophoneStop"); bytes that start no
// known command are recorded as "unknown" and dropped. Each command gets its
// scripted answer: the availability check the support text ("1" by
// default), the others "ok"; an empty answer is silence.
//
//   auto *cam = rx.make<fake::CameraControlSide>();
//   cam->setSupport("0");      // no camera
//   cam->closeClients();       // the connection drops
//   cam->close();              // the port is closed: connects are refused
//
// All methods may be called from the test's thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>

class QTcpServer;
class QTcpSocket;

namespace fake {

class CameraControlSide : public QObject {
    Q_OBJECT
public:
    explicit CameraControlSide(FakeReceiver *rx, quint16 port = 8600);
    ~CameraControlSide() override;

    quint16 port() const { return m_port; }

    static const QList<QByteArray> &knownCommands();

    // The answer to each availability check.
    void setSupport(const QByteArray &answer);
    // The answer to another known command.
    void setReply(const QByteArray &command, const QByteArray &answer);
    // Ends every client connection.
    void closeClients();
    // Stops listening (later connects are refused) and ends the connections.
    void close();
    // Listens again on the same port.
    bool reopen();

    // One record per command: what = the command's text, bytes = its bytes;
    // "unknown" for bytes that start no known command.
    Recorder commands;
    // "connect" and "disconnect" of client connections.
    Recorder events;

    // The commands in order, as bytes.
    QList<QByteArray> commandBytes() const;
    int connections() const;
    // Waits until the commands from index `from` on hold `expected` as a
    // sub-sequence in order (other commands may come between).
    bool waitForSequence(int from, const QList<QByteArray> &expected, int timeoutMs) const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *s);
    void answer(QTcpSocket *s, const QByteArray &command);

    FakeReceiver *m_rx;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    mutable QMutex m_scriptMutex;
    QByteArray m_support = "1";
    QHash<QByteArray, QByteArray> m_replies;
};

} // namespace fake
