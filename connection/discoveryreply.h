#pragma once
// The discovery wire format, kept apart from the thread so it can be tested
// and fuzzed as plain functions.

#include "connection/MdnsDeviceInfo.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class QHostAddress;

// The UDP port on which discovery requests and replies travel.
constexpr quint16 kDiscoveryPort = 48689;
// The receiver family word every reply must contain.
constexpr char kDiscoveryFamilyWord[] = "Pelmora";
// Size of the request datagram.
constexpr int kDiscoveryRequestSize = 50;

// Writes the length field (bytes 12..15, big-endian) and "FindPelmora" from
// byte 20 into a buffer of kDiscoveryRequestSize bytes the caller has zeroed.
void writeDiscoveryRequest(char *zeroedBuffer);
// The complete 50-byte request datagram.
QByteArray discoveryRequest();

// What one datagram turned out to be.
enum class DiscoveryReplyKind {
    NotAReply,    // no family word: ignored silently (our own request lands here)
    TooFewFields, // four or fewer ":" fields: ignored silently
    FormatError,  // the feature field holds no "=": the caller logs it
    Record,       // a usable record
};

// Parses one reply datagram. senderText is the sender's address text as
// discoverySenderText gives it. On Record, *record is filled; its name is
// cleaned (cleanReceiverName).
DiscoveryReplyKind parseDiscoveryReply(const QByteArray &datagram, const QString &senderText,
                                       MdnsDeviceInfo *record);

// Bounds what anyone on the network can make discovery take in: at most
// kPerSenderPerSecond records from one address and kTotalPerSecond from all
// together in each second; the rest is dropped, with one WARN line for each
// flood (a second without drops ends it).
class DiscoveryLimiter {
public:
    // A receiver answers each request (every four seconds) once per address
    // it was sent to: a few records a second at most.
    static constexpr int kPerSenderPerSecond = 8;
    static constexpr int kTotalPerSecond = 512;

    // Whether a record from sender may be taken at nowMs (a steady clock).
    bool admit(const QString &sender, qint64 nowMs);
    int dropped() const { return m_dropped; }

private:
    qint64 m_windowStart = -1;
    QHash<QString, int> m_perSender;
    int m_total = 0;
    int m_dropped = 0;
    bool m_droppedInWindow = false;
    bool m_flooded = false;
};

// Handles one received datagram the way the discovery loop does: a record is
// put into *batch (created on first use), replacing an earlier one from the
// same address, when the limiter (if any) admits it; a feature field without
// "=" writes the DEBUG line "the mdns format is error !". Returns whether the
// datagram held the family word at all.
bool collectDiscoveryReply(const QByteArray &datagram, const QHostAddress &sender, MdnsDeviceList **batch,
                           DiscoveryLimiter *limiter = nullptr, qint64 nowMs = 0);

// The sender address in text form, cut after its last ":" (an IPv4-mapped
// "::ffff:a.b.c.d" gives "a.b.c.d").
QString discoverySenderText(const QHostAddress &sender);
