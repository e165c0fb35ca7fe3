/*
 * Connects once to the receiver's command port, then writes a keep-alive about every second and
 * takes whatever bytes come back as a sign of life, without looking at them. Progress goes out as
 * status signals: Connecting first, then ConnectFailed, or Connected and later Lost. run() makes
 * no second attempt; it returns after ConnectFailed or Lost, or without a further signal on a
 * stop.
 */
#include "connection/desktop_connect_manager_old.h"

#include "app/settings.h"
#include "connection/commandport.h"
#include "kits/logger.h"
#include "platform/clock.h"

#include <QHostAddress>
#include <QTcpSocket>

#include <memory>

namespace {
const int kConnectWaitMs = 4000;
const int kIntervalMs = 1000;
const int kReadWaitMs = 1000;
const int kSilentSteps = 10;
} // namespace

desktop_connect_manager_old::desktop_connect_manager_old(QString ip_) : ip(std::move(ip_))
{
    setObjectName(QStringLiteral("keepalive_old"));
}

desktop_connect_manager_old::~desktop_connect_manager_old() = default;

QByteArray desktop_connect_manager_old::keepAlive(const QString &clientName)
{
    return commandport::keepAliveRequest(clientName);
}

void desktop_connect_manager_old::run()
{
    // Created inside run() so that the socket belongs to the thread that waits on it.
    auto socket = std::make_unique<QTcpSocket>();
    // A literal address only: the keep-alive never turns into a name lookup.
    const QHostAddress address(ip);
    if (!address.isNull())
        socket->connectToHost(address, quint16(port));
    emit report_status_signal(Connecting);
    if (address.isNull() || !waitConnected(socket.get(), kConnectWaitMs)) {
        // Stopped while connecting: nobody waits for the outcome.
        if (isWorking())
            emit report_status_signal(ConnectFailed);
        return;
    }

    // Counts steps, not seconds: a keep-alive sent and a wait without data add one each. With a
    // mute receiver the first second gives 1, then 2, so the fifth wait reaches kSilentSteps after
    // about five seconds.
    int silence = 0;
    qint64 lastKeepAliveMs = 0;
    bool reportedConnected = false;
    while (isWorking()) {
        const qint64 now = platform::monotonicMs(); // never 0, which means "never"
        if (lastKeepAliveMs == 0 || now - lastKeepAliveMs >= kIntervalMs) {
            socket->write(keepAlive(readClientName()));
            socket->flush();
            lastKeepAliveMs = now;
            ++silence;
        }
        if (socket->state() != QAbstractSocket::ConnectedState) {
            LOG_DEBUG() << "desktop_connect_manager_old::run" << "the socket is not Connected";
            emit report_status_signal(Lost);
            return;
        }
        if (waitReadyRead(socket.get(), kReadWaitMs)) {
            // A finished TCP connect is not reported as Connected; the first answer is, and just
            // once.
            if (!reportedConnected) {
                emit report_status_signal(Connected);
                reportedConnected = true;
            }
            socket->readAll();
            silence = 0;
        } else if (isWorking()) {
            LOG_DEBUG() << "count ++";
            if (++silence >= kSilentSteps) {
                LOG_DEBUG() << "desktop_connect_manager timeout...";
                emit report_status_signal(Lost);
                return;
            }
        }
    }
}
