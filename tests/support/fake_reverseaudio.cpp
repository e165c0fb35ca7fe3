/*
 * Builds RTP packets and sends them as UDP datagrams from a socket bound to the receiver's
 * address.
 */
#include "tests/support/fake_reverseaudio.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>

namespace fake {

ReverseAudioSide::ReverseAudioSide(FakeReceiver *rx) : m_rx(rx)
{
    m_socket = new QUdpSocket(this);
    // Port 0 lets the system choose the source port.
    m_socket->bind(QHostAddress(rx->address()), 0);
}

QByteArray ReverseAudioSide::rtpPacket(quint16 seqnum, const QByteArray &payload, quint8 payloadType)
{
    QByteArray header(12, '\0');
    header[0] = char(0x80);
    header[1] = char(payloadType);
    qToBigEndian<quint16>(seqnum, header.data() + 2);
    // Derived from the sequence number alone: seqnum 3 gives 1056, and the time stamp restarts at
    // 0 when seqnum wraps after 65535.
    qToBigEndian<quint32>(quint32(seqnum) * 352u, header.data() + 4);
    qToBigEndian<quint32>(1, header.data() + 8);
    return header + payload;
}

void ReverseAudioSide::sendDatagram(const QString &host, quint16 port, const QByteArray &datagram)
{
    m_rx->runOnThread([&] { m_socket->writeDatagram(datagram, QHostAddress(host), port); });
}

} // namespace fake
