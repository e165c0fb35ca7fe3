#pragma once
// The receiver's side of the JSON control session: a TCP server that reads
// one JSON object per line, records every line, and can answer the
// client-information and heart-beat lines by itself.
//
// All methods may be called from the test's thread; they run on the fake
// receiver's thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

#include <atomic>

class QTcpServer;
class QTcpSocket;

namespace fake {

class JsonSessionSide : public QObject {
    Q_OBJECT
public:
    // Listens on the receiver's address; port 0 picks a free one.
    explicit JsonSessionSide(FakeReceiver *rx, quint16 port = 0);
    ~JsonSessionSide() override;

    quint16 port() const { return m_port; }

    // Every line received, line feed included: what = "line".
    Recorder lines;
    // "connect" and "disconnect" of client connections.
    Recorder events;

    // Answer {"replyClientInfo":"N"} to each client-information line (on by default).
    void setReplyClientInfo(bool on) { m_replyClientInfo = on; }
    // Lines written after each answer to a client-information line (none by
    // default), as a receiver states its policies when a client arrives.
    void setClientInfoFollowUp(const QByteArray &lines);
    // Answer {"replyHeartbeat":"N"} to each heart-beat line (on by default).
    void setReplyHeartbeat(bool on) { m_replyHeartbeat = on; }

    // Writes raw bytes to every connected client, each in a write of its own,
    // delayMs apart (so that they travel in separate segments).
    void sendRaw(const QList<QByteArray> &pieces, int delayMs = 0);
    void sendRaw(const QByteArray &bytes) { sendRaw(QList<QByteArray>{bytes}); }
    // Sends line again and again to every client for durationMs, keeping at
    // most about 256 KiB unsent on each, like a receiver gone wild. Returns at
    // once; floodedLines() counts what went out, flooding() whether it goes on.
    void flood(const QByteArray &line, int durationMs);
    bool flooding() const { return m_flooding.load(); }
    qint64 floodedLines() const { return m_floodedLines.load(); }
    // Off: stop reading what clients send (their data piles up in the kernel
    // until their sends block); on: read again and catch up.
    void setReading(bool on);
    // Kernel buffer sizes (SO_RCVBUF and SO_SNDBUF) of connections accepted
    // from now on: set on the listening socket, which accepted sockets inherit,
    // so that even the first window this side offers is small.
    void setAcceptedBufferSize(int bytes);
    // Bytes the clients sent that no line has been made of yet: what waits in
    // the kernel, in the sockets' own buffers and in partial lines.
    qint64 unreadBytes() const;
    // Closes every client connection.
    void closeClients();
    // Stops accepting new connections (existing ones stay).
    void stopListening();

    // Lines of one kind ("heartbeat", "reportClientInfo", ...: the object holds the key).
    QList<Record> linesWithKey(const QString &key) const;

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *s);

    FakeReceiver *m_rx;
    QTcpServer *m_server = nullptr;
    quint16 m_port = 0;
    QList<QTcpSocket *> m_clients;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    std::atomic<bool> m_replyClientInfo{true};
    std::atomic<bool> m_replyHeartbeat{true};
    QByteArray m_followUp; // on the receiver's thread
    std::atomic<bool> m_reading{true};
    std::atomic<bool> m_flooding{false};
    std::atomic<qint64> m_floodedLines{0};
};

} // namespace fake
