/*
 * Opens one TCP connection to the PC, writes queued bytes in paced pieces and gathers what comes
 * back. The socket, the queue and the pacing values are used on the receiver's thread, while the
 * received bytes and the closed and writing flags are shared under m_mutex. New bytes, a close by
 * the PC and the end of a write wake m_changed, on which the wait methods sleep. connectTo has to
 * succeed before write, since bytes queued without a connection are dropped.
 */
#include "tests/support/fake_reverseclient.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

namespace fake {

ReverseClient::ReverseClient(FakeReceiver *rx) : m_rx(rx)
{
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        events.add({QStringLiteral("connected"), QByteArray(), QString(), 0, m_rx->elapsedMs()});
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &ReverseClient::onReadyRead);
    // One close by the PC can raise both errorOccurred and disconnected; m_closed lets only the
    // first of them record an event. A close made through close() records none.
    auto closed = [this](const QString &what) {
        if (m_selfClosed)
            return;
        {
            // The lock ends before events.add, so a waiter can see m_closed shortly before the
            // event is listed.
            QMutexLocker lock(&m_mutex);
            if (m_closed)
                return;
            m_closed = true;
            m_changed.wakeAll();
        }
        events.add({what, QByteArray(), QString(), 0, m_rx->elapsedMs()});
    };
    connect(m_socket, &QTcpSocket::disconnected, this, [closed] { closed(QStringLiteral("closed")); });
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this, closed](QAbstractSocket::SocketError e) {
        // Runs before closed(), so that a waiter woken by m_closed already finds the last bytes in
        // received().
        onReadyRead(); // what came before the close
        closed(e == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("closed") : QStringLiteral("error"));
    });
}

ReverseClient::~ReverseClient() = default;

bool ReverseClient::connectTo(const QString &host, quint16 port, int timeoutMs)
{
    m_rx->runOnThread([&] {
        // Makes the PC see the receiver's address as the source of the connection.
        m_socket->bind(QHostAddress(m_rx->address()));
        m_socket->connectToHost(QHostAddress(host), port);
    });
    events.waitFor(
        [](const QList<Record> &r) {
            for (const Record &x : r)
                if (x.what == QLatin1String("connected") || x.what == QLatin1String("error"))
                    return true;
            return false;
        },
        timeoutMs);
    // The wait ends on success, failure or timeout, and the records tell which. An old "connected"
    // record would count too and m_closed is never reset, so use one object per connection.
    for (const Record &x : events.all())
        if (x.what == QLatin1String("connected"))
            return true;
    return false;
}

void ReverseClient::write(const QByteArray &bytes, int pieceBytes, int delayMs)
{
    m_rx->runOnThread([&] {
        // Appends to whatever is still queued; the new piece size and delay then apply to the
        // older bytes as well.
        m_pending += bytes;
        m_pieceBytes = pieceBytes;
        m_delayMs = delayMs;
        {
            QMutexLocker lock(&m_mutex);
            // Set before writeNext, which may finish the whole job and clear it again within this
            // call.
            m_writing = true;
        }
        writeNext();
    });
}

void ReverseClient::writeNext()
{
    while (!m_pending.isEmpty()) {
        // With the connection gone the rest is dropped and m_writing still cleared, so waitWritten
        // ends; its true means nothing is left to write, not that the PC got it all.
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_pending.clear();
            break;
        }
        // Ten bytes in pieces of 4 go out as 4, 4 and 2.
        const int n = m_pieceBytes > 0 ? qMin(m_pieceBytes, m_pending.size()) : m_pending.size();
        m_socket->write(m_pending.left(n));
        // Pushes the piece toward the system before the next one is queued behind it.
        m_socket->flush();
        m_pending.remove(0, n);
        if (m_delayMs > 0 && !m_pending.isEmpty()) {
            QTimer::singleShot(m_delayMs, this, &ReverseClient::writeNext);
            // m_writing stays true while the timer runs, so waitWritten keeps waiting.
            return;
        }
    }
    QMutexLocker lock(&m_mutex);
    m_writing = false;
    m_changed.wakeAll();
}

bool ReverseClient::waitWritten(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (m_writing) {
        if (deadline.hasExpired())
            return false;
        m_changed.wait(&m_mutex, deadline);
    }
    return true;
}

void ReverseClient::close()
{
    m_rx->runOnThread([this] {
        // Has to come before abort(), which emits disconnected during the call.
        m_selfClosed = true;
        m_socket->abort();
    });
}

void ReverseClient::setReading(bool on)
{
    m_rx->runOnThread([this, on] {
        m_reading = on;
        // A small buffer makes Qt stop reading from the system while it is full.
        m_socket->setReadBufferSize(on ? 0 : 4096);
        // Bytes that arrived while reading was off have already had their readyRead, so they are
        // fetched here instead of waiting for a new signal.
        if (on)
            onReadyRead();
    });
}

void ReverseClient::onReadyRead()
{
    if (!m_reading)
        return;
    const QByteArray bytes = m_socket->readAll();
    if (bytes.isEmpty())
        return;
    QMutexLocker lock(&m_mutex);
    m_received += bytes;
    m_changed.wakeAll();
}

QByteArray ReverseClient::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

bool ReverseClient::waitForReceived(const std::function<bool(const QByteArray &)> &pred, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // pred runs with m_mutex held, so it must not call received() or other methods that lock it.
    while (!pred(m_received)) {
        if (deadline.hasExpired())
            return false;
        m_changed.wait(&m_mutex, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
    }
    return true;
}

bool ReverseClient::isClosedByPc() const
{
    QMutexLocker lock(&m_mutex);
    return m_closed;
}

bool ReverseClient::waitForClosedByPc(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // After close() m_closed no longer changes, so this runs to the timeout unless the PC had
    // closed first.
    while (!m_closed) {
        if (deadline.hasExpired())
            return false;
        m_changed.wait(&m_mutex, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
    }
    return true;
}

} // namespace fake
