#include "tests/support/fake_discovery.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QUdpSocket>

namespace fake {

FakeDiscovery::FakeDiscovery(FakeReceiver *rx, QByteArray replyLine, quint16 port)
    : m_rx(rx), m_socket(new QUdpSocket(this)), m_reply(std::move(replyLine))
{
    // Broadcasts reach only a wildcard socket; in the shared loopback set-up
    // the wildcard port belongs to the client under test.
    const QHostAddress at = inTwoHostNetwork() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(rx->address());
    m_bound = m_socket->bind(at, port, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
    if (!m_bound)
        qWarning("fake discovery: cannot bind %s:%u", qPrintable(at.toString()), unsigned(port));
    connect(m_socket, &QUdpSocket::readyRead, this, &FakeDiscovery::readPending);
}

FakeDiscovery::~FakeDiscovery() = default;

void FakeDiscovery::setReplyLine(const QByteArray &line)
{
    QMutexLocker lock(&m_mutex);
    m_reply = line;
}

QByteArray FakeDiscovery::replyLine() const
{
    QMutexLocker lock(&m_mutex);
    return m_reply;
}

void FakeDiscovery::sendTo(const QByteArray &bytes, const QString &address, quint16 port)
{
    m_rx->runOnThread([&] { sendNow(bytes, address, port); });
}

void FakeDiscovery::sendNow(const QByteArray &bytes, const QString &address, quint16 port)
{
    m_socket->writeDatagram(bytes, QHostAddress(address), port);
    m_sent.add({QStringLiteral("reply"), bytes, address, port, m_rx->elapsedMs()});
}

void FakeDiscovery::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(0, m_socket->pendingDatagramSize())), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got = m_socket->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (got < 0)
            break;
        datagram.truncate(int(got));
        QString peer = from.toString();
        if (peer.startsWith(QLatin1String("::ffff:")))
            peer = peer.mid(7);
        m_received.add({QStringLiteral("request"), datagram, peer, fromPort, m_rx->elapsedMs()});
        const QByteArray reply = replyLine();
        if (!reply.isEmpty())
            sendNow(reply, peer, fromPort);
    }
}

} // namespace fake
