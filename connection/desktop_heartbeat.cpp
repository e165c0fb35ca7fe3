/*
 * Holds a connection to the receiver's heart-beat port and sends OPTIONS requests over it until
 * six in a row fail or a stop comes; after failures it connects anew. run() does the pacing,
 * sendHeartbeat() writes one request and gathers its answer within about a second, and
 * handleBody() turns a command in the JSON body into a signal. The casting flag is atomic because
 * setStatus() may be called from another thread.
 */
#include "connection/desktop_heartbeat.h"

#include "app/settings.h"
#include "connection/commandport.h"
#include "connection/jsonline.h"
#include "connection/socketPortTool.h"
#include "kits/httpreply.h"
#include "kits/jsonreader.h"
#include "kits/logger.h"
#include "platform/clock.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

namespace {
const int kConnectWaitMs = 1000;
const int kAnswerWaitMs = 1000;
const int kIntervalMs = 500;
const int kPollMs = 100;
const int kMaxFailures = 6;
// A receiver that refuses at once must not turn the loop into a SYN flood.
const int kMinAttemptGapMs = 1000;

using commandport::singleLine;
} // namespace

desktop_heartbeat::desktop_heartbeat(const char *ip_) : ip(new QString(commandport::addressFromBytes(ip_)))
{
    setObjectName(QStringLiteral("heartbeat"));
}

desktop_heartbeat::~desktop_heartbeat() = default;

void desktop_heartbeat::setStatus(bool casting) { status.store(casting); }

QByteArray desktop_heartbeat::buildRequest(const QString &ip, quint16 sequence, const QString &clientName, bool casting)
{
    return QStringLiteral("OPTIONS rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nName: %3\r\nStatus: %4\r\nSystem: 1\r\n"
                          "Content-Length: %5\r\n\r\n")
        .arg(singleLine(ip))
        .arg(sequence)
        .arg(singleLine(clientName))
        .arg(casting ? 1 : 0)
        .arg(0)
        .toUtf8();
}

void desktop_heartbeat::run()
{
    QElapsedTimer attempt;
    while (isWorking() && ip) {
        attempt.start();
        auto *socket = new QTcpSocket;
        socket->connectToHost(*ip, quint16(socketPortTool::instance()->getHeartbeatPort()));
        if (waitConnected(socket, kConnectWaitMs)) {
            // Failures in a row: one answer sets this back to 0, and the sixth miss gives the
            // connection up. When each wait lasts its full second, that takes about six seconds.
            int failures = 0;
            while (isWorking()) {
                // Never 0, which means "never".
                const qint64 now = platform::monotonicMs();
                // lastRequestMs outlives the connection, so a reconnect sends no sooner than 500
                // ms after the previous request. Short naps let a stop be noticed before the
                // interval is over.
                if (lastRequestMs != 0 && now - lastRequestMs < kIntervalMs) {
                    QThread::msleep(kPollMs);
                    continue;
                }
                lastRequestMs = now;
                if (sendHeartbeat(socket)) {
                    failures = 0;
                } else if (!isWorking()) {
                    break;
                } else if (++failures >= kMaxFailures) {
                    LOG_DEBUG() << "heartbeat timeout...";
                    break;
                }
            }
        }
        delete socket;
        // A connect refused after 30 ms leaves 970 ms, slept in naps of at most 100 ms so that a
        // stop is noticed. After a connection that lasted over a second the next attempt starts at
        // once.
        while (isWorking() && attempt.elapsed() < kMinAttemptGapMs)
            QThread::msleep(qBound<qint64>(1, kMinAttemptGapMs - attempt.elapsed(), kPollMs));
    }
    // Without an address the outer loop's condition fails, so another run() of this object would
    // end at once.
    ip.reset();
}

bool desktop_heartbeat::sendHeartbeat(QTcpSocket *socket)
{
    const QByteArray request = buildRequest(*ip, sequence, readClientName(), status.load());
    // Unsigned 16-bit, so CSeq goes from 65535 back to 0. It advances before the write, so a
    // failed write uses up its number too.
    ++sequence;
    if (socket->write(request) < 0) {
        LOG_INFO().noquote() << QStringLiteral("HeartBeat failed ") + socket->errorString();
        return false;
    }
    socket->flush();

    // A stale rest of an earlier answer must not be taken for this one.
    if (socket->bytesAvailable() > 0)
        socket->readAll();
    QDeadlineTimer deadline(kAnswerWaitMs);
    waitReadyRead(socket, kAnswerWaitMs);
    // Bytes of any kind count as an answer, even if the reply never becomes complete: the result
    // says that the receiver is alive, not that its body was usable.
    const bool answered = socket->bytesAvailable() > 0;

    // The answer may come in several segments: read it whole, within the same limit.
    HttpReply reply;
    if (answered) {
        for (;;) {
            reply.readFrom(socket);
            if (reply.isDone() || deadline.hasExpired() || socket->state() != QAbstractSocket::ConnectedState)
                break;
            // The remaining time may have reached 0 since the check above, hence the floor of 1
            // ms. A wait that fails without a stop goes round again, and the deadline or the
            // socket state ends the loop.
            if (!waitReadyRead(socket, int(qMax<qint64>(1, deadline.remainingTime()))) && !isWorking())
                break;
        }
        // What is left belongs to no answer we can still use.
        if (socket->bytesAvailable() > 0)
            socket->readAll();
    }

    const QByteArray body = reply.state() == HttpReply::Complete ? reply.body() : QByteArray();
    if (body.isEmpty()) {
        // A wait cut short by the stop is no missing answer.
        if (isWorking()) {
            LOG_INFO() << "HeartBeat get body null!";
        }
    } else {
        handleBody(body);
    }
    return answered;
}

void desktop_heartbeat::handleBody(const QByteArray &body)
{
    const QJsonDocument doc = nvjson::parse(body);
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    if (!o.contains(QLatin1String("command")))
        return;
    switch (jsonValueToInt(o.value(QLatin1String("command")))) {
    case 768:
        LOG_DEBUG() << "recv start command from receiver";
        emit signalCmdFromAirplay(34);
        break;
    case 769:
        LOG_DEBUG() << "recv stop command from receiver";
        emit signalCmdFromAirplay(35);
        break;
    case 770:
        LOG_DEBUG() << "recv pause command from receiver";
        break;
    default:
        break;
    }
}
