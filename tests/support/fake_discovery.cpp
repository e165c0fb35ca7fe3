/*
 * Answers discovery requests over UDP and can also send datagrams unasked, singly or as a timed
 * flood. readPending records each request and replies through sendNow with the line set at that
 * moment. The reply line is guarded by m_mutex and the flood's state is atomic, as the test's
 * thread uses them while the socket works on the receiver's thread.
 */
#include "tests/support/fake_discovery.h"

#include <QHostAddress>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QTimer>
#include <QUdpSocket>

#include <memory>

namespace fake {

FakeDiscovery::FakeDiscovery(FakeReceiver *rx, QByteArray replyLine, quint16 port)
    : m_rx(rx), m_socket(new QUdpSocket(this)), m_reply(std::move(replyLine))
{
    // Broadcasts reach only a wildcard socket; in the shared loopback set-up
    // the wildcard port belongs to the client under test.
    const QHostAddress at = inTwoHostNetwork() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(rx->address());
    // A failed bind only warns here; a test can see it through bound().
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

void FakeDiscovery::flood(const QList<QByteArray> &datagrams, const QString &address, int durationMs, quint16 port)
{
    if (datagrams.isEmpty())
        return;
    // Set before the timer exists, so flooding() is already true when flood returns.
    m_flooding.store(true);
    m_rx->runOnThread([this, datagrams, address, durationMs, port] {
        auto *timer = new QTimer(this);
        // The clock and the index outlive this call and must keep their values from one timer turn
        // to the next, hence the shared pointers and the copied captures.
        auto clock = std::make_shared<QElapsedTimer>();
        auto next = std::make_shared<int>(0);
        clock->start();
        const QHostAddress to(address);
        connect(timer, &QTimer::timeout, this, [this, timer, clock, next, datagrams, to, durationMs, port] {
            if (clock->elapsed() >= durationMs) {
                timer->deleteLater();
                m_flooding.store(false);
                return;
            }
            // A burst per turn, so the thread stays free for the rest.
            for (int i = 0; i < 200; ++i) {
                // When the socket takes no more, the index stays put and the same datagram is
                // tried on the next turn. With three datagrams it runs 0, 1, 2, 0.
                if (m_socket->writeDatagram(datagrams.at(*next), to, port) < 0)
                    break;
                *next = (*next + 1) % datagrams.size();
                ++m_floodedDatagrams;
            }
        });
        timer->start(1);
    });
}

void FakeDiscovery::sendNow(const QByteArray &bytes, const QString &address, quint16 port)
{
    m_socket->writeDatagram(bytes, QHostAddress(address), port);
    m_sent.add({QStringLiteral("reply"), bytes, address, port, m_rx->elapsedMs()});
}

void FakeDiscovery::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        // An unknown size comes as -1 and is raised to 0. An empty datagram is still read, which
        // takes it off the socket's queue.
        QByteArray datagram(int(qMax<qint64>(0, m_socket->pendingDatagramSize())), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got = m_socket->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (got < 0)
            break;
        datagram.truncate(int(got));
        QString peer = from.toString();
        // An IPv4 sender may appear in its IPv6-mapped form; cutting the seven-character prefix
        // leaves the plain dotted form.
        if (peer.startsWith(QLatin1String("::ffff:")))
            peer = peer.mid(7);
        m_received.add({QStringLiteral("request"), datagram, peer, fromPort, m_rx->elapsedMs()});
        // A copy made under the lock, so the line may change between two requests.
        const QByteArray reply = replyLine();
        if (!reply.isEmpty())
            sendNow(reply, peer, fromPort);
    }
}

} // namespace fake
