#pragma once
// The receiver's audio sender toward the PC's audio receiver: RTP datagrams
// (12-byte header, then the payload) from the fake receiver's address to
// the ports the PC named in its SETUP reply.
//
// All methods may be called from the test's thread.

#include "tests/support/fakereceiver.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QUdpSocket;

namespace fake {

class ReverseAudioSide : public QObject {
    Q_OBJECT
public:
    explicit ReverseAudioSide(FakeReceiver *rx);

    // An RTP packet: version 2, the payload type, the sequence number, a
    // time stamp of 352 samples per packet and SSRC 1.
    static QByteArray rtpPacket(quint16 seqnum, const QByteArray &payload, quint8 payloadType = 0x60);

    void sendDatagram(const QString &host, quint16 port, const QByteArray &datagram);
    void sendRtp(const QString &host, quint16 port, quint16 seqnum, const QByteArray &payload)
    {
        sendDatagram(host, port, rtpPacket(seqnum, payload));
    }

private:
    FakeReceiver *m_rx;
    QUdpSocket *m_socket = nullptr;
};

} // namespace fake
