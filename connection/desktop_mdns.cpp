/*
 * Each pass of the thread's loop drains the UDP socket, hands the devices found to the listener as
 * one batch, and broadcasts a new request once four seconds have gone by. Parsing, merging and
 * rate limiting happen in collectDiscoveryReply(); this code keeps the socket, the clock and the
 * pacing. setPause() works through an atomic flag that the loop reads at the start of a pass.
 */
#include "connection/desktop_mdns.h"

#include "connection/discoveryreply.h"

#include "kits/logger.h"
#include "platform/socketowner.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QUdpSocket>


namespace {
const qint64 kRequestIntervalMs = 4000;
const int kIdleSleepMs = 100;
const int kPausedSleepMs = 20;
const qint64 kMaxDatagram = 65536;
// A flood must not keep one pass reading for ever: the requests, the batch
// and the stop request come between passes.
const int kMaxDatagramsPerPass = 512;

} // namespace

desktop_mdns::desktop_mdns() : LoopThread("desktop_mdns") {}

desktop_mdns::~desktop_mdns()
{
    stopThread();
    wait();
}

void desktop_mdns::startThread()
{
    startLoop();
}

void desktop_mdns::setPause(bool pause)
{
    paused.store(pause ? 1 : 0);
}

void desktop_mdns::stopThread()
{
    stopLoop();
}

void desktop_mdns::run()
{
    socket = new QUdpSocket;
    // Receivers answer to the sender's port, so we listen where we send from.
    // The port is ours alone: a socket sharing it would take the replies.
    if (!socket->bind(QHostAddress::Any, kDiscoveryPort, QAbstractSocket::DontShareAddress)) {
        LOG_WARN().noquote() << "desktop_mdns: discovery port" << kDiscoveryPort << "is held by"
                             << platform::udpPortOwner(kDiscoveryPort) << "; asking from another port";
    }

    const QByteArray request = discoveryRequest();
    QElapsedTimer clock;
    clock.start();
    // Without this flag the first request would wait four seconds, since the clock and
    // lastRequestMs both start at about 0.
    bool sentOnce = false;
    qint64 lastRequestMs = 0;
    DiscoveryLimiter limiter;

    while (keepLooping()) {
        if (paused.load()) {
            QThread::msleep(kPausedSleepMs);
            continue;
        }

        bool sawReply = false;
        MdnsDeviceList *batch = nullptr;
        for (int read = 0; read < kMaxDatagramsPerPass && socket->hasPendingDatagrams(); ++read) {
            // pendingDatagramSize() gives -1 when nothing is waiting; the lower bound keeps the
            // buffer size valid.
            const qint64 size = qBound<qint64>(0, socket->pendingDatagramSize(), kMaxDatagram);
            QByteArray datagram(int(size), '\0');
            QHostAddress sender;
            const qint64 got = socket->readDatagram(datagram.data(), datagram.size(), &sender);
            if (got < 0)
                break;
            datagram.truncate(int(got));

            if (collectDiscoveryReply(datagram, sender, &batch, &limiter, clock.elapsed()))
                sawReply = true;
        }
        // Replies may have been seen without a batch, when they were malformed or dropped by the
        // limiter. Nothing is emitted then, so the listener gets no null pointer.
        if (sawReply && batch) {
            // Ownership passes with the signal.
            emit notifyResults(batch);
        }

        const qint64 now = clock.elapsed();
        if (!sentOnce || now - lastRequestMs > kRequestIntervalMs) {
            socket->writeDatagram(request, QHostAddress(QHostAddress::Broadcast), kDiscoveryPort);
            socket->flush();
            broadcastToInterfaces(request);
            lastRequestMs = now;
            sentOnce = true;
        } else {
            QThread::msleep(kIdleSleepMs);
        }
    }

    // The socket goes before loopEnded(), so the discovery port is already released when the end
    // of the loop is announced.
    delete socket;
    socket = nullptr;
    loopEnded();
}

// The general broadcast usually leaves through a single interface, so the request also goes to
// each subnet's own broadcast address. IPv6 entries have none and are skipped.
void desktop_mdns::broadcastToInterfaces(const QByteArray &request)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces) {
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.broadcast().isNull())
                continue;
            socket->writeDatagram(request, entry.broadcast(), kDiscoveryPort);
            socket->flush();
        }
    }
}
