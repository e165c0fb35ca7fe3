/*
 * Serves a picture over UDP to whoever asks for it. Each waiting datagram is recorded with its
 * sender, and a well-formed request is answered with the current picture, cut into numbered
 * fragments sent back to the asking address and port. A fragment can be held back on purpose to
 * imitate loss. The picture and the skip settings are guarded by a mutex, as tests change them
 * while the socket is being served.
 */
#include "tests/support/fake_screenshot.h"

#include <QHostAddress>
#include <QUdpSocket>
#include <QtEndian>

namespace fake {

namespace {

void putBe32(QByteArray &d, int at, quint32 v) { qToBigEndian<quint32>(v, reinterpret_cast<uchar *>(d.data()) + at); }

// Checks all 50 bytes, the zero ones included, so a single stray byte makes the datagram "other"
// and leaves it unanswered.
bool isRequest(const QByteArray &d)
{
    if (d.size() != 50)
        return false;
    const auto *p = reinterpret_cast<const uchar *>(d.constData());
    return qFromBigEndian<quint32>(p) == 26 && qFromBigEndian<quint32>(p + 12) == 12
           && d.mid(20, 12) == "getScreenCap" && d.mid(4, 8) == QByteArray(8, '\0')
           && d.mid(16, 4) == QByteArray(4, '\0') && d.mid(32) == QByteArray(18, '\0');
}

} // namespace

ScreenshotSide::ScreenshotSide(FakeReceiver *rx, quint16 port) : m_rx(rx), m_socket(new QUdpSocket(this))
{
    // Shared, as the discovery side may hold the same port on the wildcard
    // address: what is sent to the receiver's own address comes here.
    if (m_socket->bind(QHostAddress(rx->address()), port,
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint))
        m_port = m_socket->localPort();
    else
        qWarning("fake screenshots: cannot bind %s:%u", qPrintable(rx->address()), unsigned(port));
    // Room for the pictures' fragments on their way out.
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 1 << 20);
    connect(m_socket, &QUdpSocket::readyRead, this, &ScreenshotSide::readPending);
}

ScreenshotSide::~ScreenshotSide() = default;

void ScreenshotSide::setPicture(const QByteArray &picture, int fragmentSize)
{
    QMutexLocker lock(&m_mutex);
    m_picture = picture;
    m_fragmentSize = fragmentSize;
}

void ScreenshotSide::skipFragment(int n, int pictures)
{
    QMutexLocker lock(&m_mutex);
    m_skip = n;
    // A negative n switches skipping off whatever pictures says. A negative pictures is not
    // counted down and so lasts until the next call.
    m_skipPictures = n < 0 ? 0 : pictures;
}

QList<QByteArray> ScreenshotSide::fragments(const QByteArray &picture, int fragmentSize, quint32 kind)
{
    QList<QByteArray> out;
    // Rounds up: 3000 bytes at 1400 make three fragments of 1400, 1400 and 200, the last numbered
    // 2. An empty picture still gives one bare header. fragmentSize must be above 0, as it divides
    // here.
    const int count = qMax(1, int((picture.size() + fragmentSize - 1) / fragmentSize));
    for (int i = 0; i < count; ++i) {
        const QByteArray payload = picture.mid(i * fragmentSize, fragmentSize);
        QByteArray d(44, '\0');
        putBe32(d, 0, kind);
        putBe32(d, 16, quint32(picture.size()));
        putBe32(d, 20, quint32(i));
        putBe32(d, 24, quint32(count - 1));
        putBe32(d, 36, quint32(payload.size()));
        out.append(d + payload);
    }
    return out;
}

void ScreenshotSide::sendTo(const QList<QByteArray> &datagrams, const QString &address, quint16 port)
{
    m_rx->runOnThread([&] {
        for (const QByteArray &d : datagrams)
            m_socket->writeDatagram(d, QHostAddress(address), port);
    });
}

void ScreenshotSide::readPending()
{
    while (m_socket->hasPendingDatagrams()) {
        QByteArray datagram(int(qMax<qint64>(0, m_socket->pendingDatagramSize())), '\0');
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 got = m_socket->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (got < 0)
            break;
        datagram.truncate(int(got));
        // Going through the IPv4 form gives a plain dotted address even if the socket reports it
        // as mapped into IPv6.
        const QString peer = QHostAddress(from.toIPv4Address()).toString();
        const bool request = isRequest(datagram);
        m_requests.add({request ? QStringLiteral("request") : QStringLiteral("other"), datagram, peer, fromPort,
                        m_rx->elapsedMs()});
        if (!request)
            continue;
        QByteArray picture;
        int size = kFragmentSize, skip = -1;
        {
            // Copies what it needs, so that the sending below runs without the lock.
            QMutexLocker lock(&m_mutex);
            picture = m_picture;
            size = m_fragmentSize;
            // With no picture set, a request does not use up the skip count.
            if (!picture.isEmpty() && m_skipPictures != 0) {
                skip = m_skip;
                if (m_skipPictures > 0)
                    --m_skipPictures;
            }
        }
        if (picture.isEmpty())
            continue;
        const QList<QByteArray> parts = fragments(picture, size);
        for (int i = 0; i < parts.size(); ++i)
            if (i != skip)
                m_socket->writeDatagram(parts.at(i), from, fromPort);
        // A skip number past the end removes nothing: skipping 5 of three fragments is recorded as
        // "picture", though the count went down.
        const bool damaged = skip >= 0 && skip < parts.size();
        m_pictures.add({damaged ? QStringLiteral("damaged") : QStringLiteral("picture"), picture, peer, fromPort,
                        m_rx->elapsedMs()});
    }
}

} // namespace fake
