/*
 * Builds the request datagram and turns replies into device records. collectDiscoveryReply() leads
 * the way for a received datagram: it parses the text, asks the limiter, then merges the record
 * into the caller's batch by sender address. The limiter's counters carry over between calls, so
 * one limiter must serve the whole discovery loop and be given times from one steady clock.
 */
#include "connection/discoveryreply.h"

#include "connection/receivername.h"
#include "kits/logger.h"

#include <QHostAddress>
#include <QStringList>

#include <cstring>

namespace {
const char kRequestText[] = "FindPelmora";
const int kRequestTextOffset = 20;
} // namespace

void writeDiscoveryRequest(char *zeroedBuffer)
{
    const quint32 len = quint32(std::strlen(kRequestText));
    // The length is 11, so bytes 12 to 15 become 0, 0, 0, 11 and the text fills bytes 20 to 30,
    // without its terminating zero.
    zeroedBuffer[12] = char((len >> 24) & 0xff);
    zeroedBuffer[13] = char((len >> 16) & 0xff);
    zeroedBuffer[14] = char((len >> 8) & 0xff);
    zeroedBuffer[15] = char(len & 0xff);
    std::memcpy(zeroedBuffer + kRequestTextOffset, kRequestText, len);
}

QByteArray discoveryRequest()
{
    QByteArray request(kDiscoveryRequestSize, '\0');
    writeDiscoveryRequest(request.data());
    return request;
}

DiscoveryReplyKind parseDiscoveryReply(const QByteArray &datagram, const QString &senderText,
                                       MdnsDeviceInfo *record)
{
    // Our own request begins with zero bytes, so its text is empty here and fails the family word
    // test, although "FindPelmora" contains that word.
    const int zero = datagram.indexOf('\0');
    const QString text = QString::fromUtf8(zero < 0 ? datagram : datagram.left(zero));
    if (!text.contains(QLatin1String(kDiscoveryFamilyWord)))
        return DiscoveryReplyKind::NotAReply;

    // With six or more fields the sixth holds the feature, with five the last.
    // "Pelmora:Den:a:b:c:f=12" gives the name "Den" and the feature "12"; a second "=" would end
    // the feature.
    const QStringList fields = text.split(QLatin1Char(':'));
    QString featureField;
    if (fields.size() >= 6)
        featureField = fields.at(5);
    else if (fields.size() == 5)
        featureField = fields.at(4);
    else
        return DiscoveryReplyKind::TooFewFields;

    const QStringList parts = featureField.split(QLatin1Char('='));
    if (parts.size() < 2)
        return DiscoveryReplyKind::FormatError;

    if (record) {
        *record = MdnsDeviceInfo();
        record->name = cleanReceiverName(fields.at(1));
        record->ip = senderText;
        record->feature = parts.at(1);
    }
    return DiscoveryReplyKind::Record;
}

QString discoverySenderText(const QHostAddress &sender)
{
    const QString text = sender.toString();
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? text : text.mid(colon + 1);
}

bool DiscoveryLimiter::admit(const QString &sender, qint64 nowMs)
{
    if (m_windowStart < 0 || nowMs - m_windowStart >= 1000 || nowMs < m_windowStart) {
        // A whole second without a drop ends the flood.
        if (!m_droppedInWindow)
            m_flooded = false;
        m_windowStart = nowMs;
        m_perSender.clear();
        m_total = 0;
        m_droppedInWindow = false;
    }
    // The total is tested first, so a spent budget adds no new senders and the hash stays within
    // 512 entries. A ninth record from one address in the same window is dropped without raising
    // the total.
    if (m_total < kTotalPerSecond) {
        int &n = m_perSender[sender];
        if (n < kPerSenderPerSecond) {
            ++n;
            ++m_total;
            return true;
        }
    }
    ++m_dropped;
    m_droppedInWindow = true;
    if (!m_flooded) {
        m_flooded = true;
        LOG_WARN() << "discovery: too many replies, dropping some; first from" << sender;
    }
    return false;
}

bool collectDiscoveryReply(const QByteArray &datagram, const QHostAddress &sender, MdnsDeviceList **batch,
                           DiscoveryLimiter *limiter, qint64 nowMs)
{
    MdnsDeviceInfo record;
    switch (parseDiscoveryReply(datagram, discoverySenderText(sender), &record)) {
    case DiscoveryReplyKind::NotAReply:
        return false;
    case DiscoveryReplyKind::TooFewFields:
        return true;
    case DiscoveryReplyKind::FormatError:
        LOG_DEBUG() << "the mdns format is error !";
        return true;
    case DiscoveryReplyKind::Record:
        // Admission comes before merging, so repeats from one address use up its share too. A
        // dropped record still returns true, because the datagram was a reply.
        if (limiter && !limiter->admit(record.ip, nowMs))
            return true;
        if (!*batch)
            *batch = new MdnsDeviceList;
        for (MdnsDeviceInfo &earlier : **batch) {
            if (earlier.ip == record.ip) {
                earlier = record; // one receiver, one record: its latest
                return true;
            }
        }
        (*batch)->append(record);
        return true;
    }
    return true;
}
