#pragma once
// One receiver found by discovery, and the batch type that discovery hands
// over through desktop_mdns::notifyResults.

#include <QList>
#include <QMetaType>
#include <QString>

struct MdnsDeviceInfo {
    QString name;     // the receiver's display name (reply field 1)
    QString ip;       // the datagram's sender address, dotted IPv4 in practice
    QString feature;  // the feature word as hexadecimal text, as received ("0x3043ff")
    // Reserved; discovery leaves them 0 and nothing reads them.
    qint32 reserved1 = 0;
    qint32 reserved2 = 0;
    qint32 reserved3 = 0;
};

// notifyResults passes a heap-allocated MdnsDeviceList as its void*; whoever
// receives the signal owns it and deletes it after merging.
using MdnsDeviceList = QList<MdnsDeviceInfo>;

Q_DECLARE_METATYPE(MdnsDeviceInfo)
