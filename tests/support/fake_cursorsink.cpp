/*
 * Records the UDP datagrams that reach the receiver's cursor port, and splits such a datagram into
 * its fields for a test to check.
 */
#include "tests/support/fake_cursorsink.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>

namespace fake {

CursorSink::CursorSink(FakeReceiver *rx, quint16 port) : m_rx(rx), m_socket(new QUdpSocket(this))
{
    m_bound = m_socket->bind(QHostAddress(rx->address()), port);
    connect(m_socket, &QUdpSocket::readyRead, this, &CursorSink::readPending);
}

void CursorSink::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        QByteArray d(int(m_socket->pendingDatagramSize()), 0);
        QHostAddress from;
        quint16 fromPort = 0;
        m_socket->readDatagram(d.data(), d.size(), &from, &fromPort);
        datagrams.add({QStringLiteral("datagram"), d, from.toString(), fromPort, m_rx->elapsedMs()});
    }
}

// Reads on the receiver's thread, so datagrams whose readyRead has not been handled yet are
// recorded too.
void CursorSink::drain()
{
    m_rx->runOnThread([this] { readPending(); });
}

CursorDatagram parseCursorDatagram(const QByteArray &d)
{
    CursorDatagram c;
    // Without the full 32-byte head the fields stay zero and valid stays false.
    if (d.size() < 32)
        return c;
    const auto *p = reinterpret_cast<const uchar *>(d.constData());
    c.magic = qFromLittleEndian<quint32>(p);
    c.visible = qFromLittleEndian<qint32>(p + 4);
    c.x = qFromLittleEndian<qint32>(p + 8);
    c.y = qFromLittleEndian<qint32>(p + 12);
    c.length = qFromLittleEndian<qint32>(p + 16);
    c.zeros = d.mid(20, 12);
    c.png = d.mid(32);
    // The length must match what follows the head: a 40-byte datagram needs length 8.
    c.valid = c.magic == 0x2929 && c.length == c.png.size();
    return c;
}

} // namespace fake
