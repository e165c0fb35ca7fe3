/*
 * Looks up an address in two asynchronous stages: an HTTP exchange that ends in checkFinish on the
 * object's thread, then a connection attempt in doWork on a thread of its own. checkPinCode may
 * replace a running check, and stale results are told apart in two ways: an old exchange no longer
 * equals pendingReply, and an old probe carries a number that no longer equals currentCheck. The
 * probe threads share pendingProbes with the object under probesMutex and report back through a
 * queued signal. The text conversions at the end don't touch the class; those that return a
 * pointer share one thread-local buffer.
 */
#include "connection/PinCodeLookup.h"

#include "app/settings.h"
#include "connection/commandport.h"
#include "kits/httpexchange.h"
#include "kits/jsonreader.h"
#include "kits/logger.h"

#include <QDebug>
#include <QHostAddress>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// 32 binary digits and the end byte, or 8 numbers of 3 digits with their dots.
thread_local char t_text[40];

// A relative address has no host and fails here, as does another scheme such as ftp; checkPinCode
// then reports -1 without posting.
bool isUsableEndpoint(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

} // namespace

PinCode::PinCode(QObject *parent)
    : QObject(parent), abortTimer(new QTimer(this))
{
    abortTimer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the endpoint gets its full 6 s.
    abortTimer->setTimerType(Qt::PreciseTimer);
    connect(abortTimer, &QTimer::timeout, this, &PinCode::AbortPost);
    // doWork emits this signal on a probe thread. Queued delivery moves it to the object's thread,
    // so currentCheck needs no lock.
    connect(this, &PinCode::probeFinished, this, &PinCode::onProbeFinished, Qt::QueuedConnection);
    endpointUrl = readPinLookupUrl();
    localIPv4Address(); // writes the address to the debug output
}

PinCode::~PinCode()
{
    dropPendingReply();
    // A probe reports to this object; it is bounded by its time-out.
    probes.stopAll();
}

QString PinCode::receiverAddress() const
{
    // The address is stored before the probe starts, so a non-empty result does not mean that the
    // receiver accepted a connection.
    return code.isEmpty() ? QString() : address;
}

void PinCode::resetEndpoint()
{
    // Takes effect with the next check; a request already under way keeps the address it was
    // posted to.
    endpointUrl = readPinLookupUrl();
}

// If the first suitable interface has no IPv4 address the result is empty, even when a later
// interface has one.
QString PinCode::localIPv4Address()
{
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                const QString ip = entry.ip().toString();
                qDebug() << "V4 IP Address:" << ip;
                return ip;
            }
        }
        break; // only the first such interface counts
    }
    return QString();
}

void PinCode::dropPendingReply()
{
    // Forgotten before it is aborted: its abort then reports nothing, so an
    // old request cannot answer for the new check.
    HttpExchange *old = pendingReply.data();
    pendingReply = nullptr;
    pending = false;
    if (old) {
        old->abort();
        old->deleteLater();
    }
}

void PinCode::checkPinCode(QString newCode)
{
    // Raised first, so a probe of the earlier check is already outdated even if this check stops
    // below for lack of an endpoint.
    ++currentCheck;
    emit pincode_status(0);
    code = newCode;

    const QUrl url(endpointUrl, QUrl::TolerantMode);
    dropPendingReply();
    abortTimer->stop();
    if (!isUsableEndpoint(url)) {
        LOG_WARN() << "PinCode: no web endpoint for the PIN-code lookup (setting pin_lookup_url)";
        emit pincode_status(-1);
        return;
    }
    // Encoding keeps characters with a meaning in a form from altering it: "a&b" is sent as
    // "a%26b", not as two fields.
    const QByteArray body = "tv_pin_code=" + QUrl::toPercentEncoding(code);

    // A coded answer, or one past the bound in any framing, is no answer.
    auto *reply = new HttpExchange(this);
    connect(reply, &HttpExchange::finished, this, &PinCode::checkFinish);
    // Set before post, so that a failure reported from within post would already be matched by
    // checkFinish.
    pendingReply = reply;
    pending = true;
    reply->post(url, QByteArrayLiteral("application/x-www-form-urlencoded"), body, kMaxAnswerBytes);
    abortTimer->start(kAbortMs);
    debugPrintf("start check pin code");
}

void PinCode::AbortPost()
{
    debugPrintf("time out!");
    if (pendingReply)
        pendingReply->abort(); // reported by checkFinish as failed
    abortTimer->stop();
}

void PinCode::checkFinish()
{
    // Called directly instead of by a signal, this finds no sender and does nothing.
    auto *reply = qobject_cast<HttpExchange *>(sender());
    if (!reply)
        return;
    // The exchange is still emitting its signal, so it can't be deleted at once. It stays readable
    // below until control returns to the event loop.
    reply->deleteLater();
    if (reply != pendingReply.data())
        return; // an answer to a check that a newer one replaced
    abortTimer->stop();
    pending = false;
    pendingReply = nullptr;

    if (reply->failure() != HttpExchange::Failure::None) {
        LOG_DEBUG() << "PinCode: the lookup failed:" << reply->errorText();
        emit pincode_status(-1);
        return;
    }
    const QByteArray body = reply->body();
    qDebug() << body;
    nvjson::ParseError error;
    const QJsonDocument doc = nvjson::parse(body, &error);
    const QJsonObject object = doc.object();
    // A missing key gives an undefined value, which neither equals "OK" nor is a string, so it
    // ends at -3 like a wrong one.
    if (body.size() <= kMaxAnswerBytes && error.error == nvjson::Error::None && doc.isObject() &&
        object.value(QStringLiteral("status")) == QStringLiteral("OK") &&
        object.value(QStringLiteral("ipAddress")).isString()) {
        const QString ip = object.value(QStringLiteral("ipAddress")).toString().remove(QLatin1Char('"'));
        // The probe connects to what the endpoint names: a numeric IPv4
        // address only, never a name to look up.
        QHostAddress host;
        if (!ip.isEmpty() && host.setAddress(ip) && host.protocol() == QAbstractSocket::IPv4Protocol) {
            qDebug() << "ip is :::::" << ip;
            address = ip;
            startProbe();
            return;
        }
    }
    emit pincode_status(-3);
}

void PinCode::startProbe()
{
    // Number and address are copied into the entry, so the probe thread never reads currentCheck
    // or address, which a new check may change meanwhile.
    Probe probe;
    probe.check = currentCheck;
    probe.address = address;
    {
        QMutexLocker lock(&probesMutex);
        pendingProbes.append(probe);
    }
    probes.start(QStringLiteral("PinCodeProbe"), [this] { doWork(); });
}

void PinCode::doWork()
{
    // With two probes waiting, either thread may take either entry; that does no harm, because the
    // check's number travels with the address. The lock is released before the slow connection
    // attempt.
    Probe probe;
    {
        QMutexLocker lock(&probesMutex);
        if (pendingProbes.isEmpty())
            return;
        probe = pendingProbes.takeFirst();
    }
    qDebug() << "start check..." << probe.address;
    int status = -2;
    {
        // The connection alone decides the result; nothing is written to it. The inner block
        // closes it before the result is reported.
        commandport::Link link;
        if (link.open(probe.address, kProbeTimeoutMs, kProbePort)) {
            qDebug() << "start send pincode...";
            status = 1;
        }
    }
    emit probeFinished(probe.check, status);
}

void PinCode::onProbeFinished(quint64 check, int status)
{
    if (check == currentCheck)
        emit pincode_status(status);
}

qint64 ipTextToNumber(const QString &text)
{
    quint64 value = 0;
    for (const QString &part : text.split(QLatin1Char('.')))
        value = (value << 8) | (quint64(part.toLongLong()) & 0xFF);
    return qint64(value);
}

const char *numberToDigitText(quint32 value, int bitsPerDigit)
{
    // The limits also keep the mask at 31 or below, within the digit table.
    if (bitsPerDigit < 1 || bitsPerDigit > 5) {
        t_text[0] = '\0';
        return t_text;
    }
    char digits[33];
    int n = 0;
    const quint32 mask = (1u << bitsPerDigit) - 1;
    // Digits come out least significant first, and 0 still gives one. Zeros appended here
    // therefore end up in front once the order is reversed: 33 at 5 bits gives '1', '1', then five
    // zeros, read back as "0000011".
    do {
        digits[n++] = kDigits[value & mask];
        value >>= bitsPerDigit;
    } while (value != 0);
    while (n < 7)
        digits[n++] = '0';
    for (int i = 0; i < n; ++i)
        t_text[i] = digits[n - 1 - i];
    t_text[n] = '\0';
    return t_text;
}

const char *numberToHexText(quint32 value)
{
    return numberToDigitText(value, 4);
}

const char *numberToBase32Text(quint32 value)
{
    return numberToDigitText(value, 5);
}

qint64 base32TextToNumber(const QString &text)
{
    // "11" runs 1, 32, 33, 1056, and the last shift gives 33. Seven digits fill 35 bits, 40 with
    // the extra shift, so they fit easily.
    quint64 value = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        qint64 digit;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'A' && u <= 'Z')
            digit = u - 'A' + 10;
        else
            digit = qint64(u) - '0';
        value |= quint64(digit);
        value <<= 5;
    }
    return qint64(value) >> 5;
}

const char *numberToIpText(qint64 value)
{
    QByteArray hex = QByteArray::number(quint64(value), 16);
    if (hex.size() < 8)
        hex.prepend('0');
    QByteArray out;
    for (int i = 0; i < hex.size(); i += 2) {
        if (!out.isEmpty())
            out += '.';
        out += QByteArray::number(hex.mid(i, 2).toInt(nullptr, 16));
    }
    // Sixteen hexadecimal digits at most give 8 groups, or 31 characters, which fit the buffer;
    // the bound guards the copy if that changes.
    const size_t n = std::min(size_t(out.size()), sizeof t_text - 1);
    std::memcpy(t_text, out.constData(), n);
    t_text[n] = '\0';
    return t_text;
}
