#pragma once
// The receiver's video sink (TCP 51030): splits the framed stream by its
// 128-byte headers, decodes the screen packets with libavcodec, and keeps
// every packet with its header, arrival time and the picture it gave.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

namespace fake {

class H264Decoder;

struct VideoPacket {
    QByteArray header;      // the 128 header bytes as received
    quint32 length = 0;
    quint16 type = 0;
    quint64 timestamp = 0;  // 32.32 seconds as sent
    QByteArray payload;
    qint64 atMs = 0;        // fake receiver clock
    quint32 arrivalTick = 0; // the sender's tick clock (same machine), for latency
    int picture = -1;       // index into pictures(), or -1
};

class FakeVideoSink : public QObject {
    Q_OBJECT
public:
    // Largest payload accepted; a larger announced length drops the connection.
    static constexpr quint32 kMaxPayload = 16 * 1024 * 1024;

    FakeVideoSink(FakeReceiver *rx, quint16 port = 51030);
    ~FakeVideoSink() override;

    bool isListening() const;
    int connections() const;
    QList<VideoPacket> packets() const;
    QList<QImage> pictures() const;
    int decodeErrors() const;
    void clear();
    // Waits until pred holds for the packets or the time is up.
    bool waitFor(const std::function<bool(const QList<VideoPacket> &)> &pred, int timeoutMs) const;
    // Stop decoding (benchmarks that only count).
    void setDecoding(bool on);
    // Closes the current connection from the receiver's side.
    void dropConnection();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *s);

    FakeReceiver *m_rx;
    QTcpServer *m_server = nullptr;
    QTcpSocket *m_socket = nullptr;
    QByteArray m_buffer;
    std::unique_ptr<H264Decoder> m_decoder;
    bool m_decoding = true;

    mutable QMutex m_mutex;
    mutable QWaitCondition m_changed;
    QList<VideoPacket> m_packets;
    QList<QImage> m_pictures;
    int m_connections = 0;
    bool m_listening = false;
};

} // namespace fake
