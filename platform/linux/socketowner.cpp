#include "platform/socketowner.h"

#include <QFile>
#include <QHostAddress>
#include <QtEndian>

#include <unistd.h>

namespace platform {
namespace {

// "0100007F:1F90": the address as the kernel prints its 32-bit network-order
// value in host order, and the port, both in hexadecimal capitals.
QByteArray tableAddress(const QHostAddress &address, quint16 port)
{
    const quint32 raw = qToBigEndian(address.toIPv4Address());
    return QByteArray::number(raw, 16).toUpper().rightJustified(8, '0') + ':'
           + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
}

} // namespace

long tcpSocketOwner(const QHostAddress &address, quint16 port, const QHostAddress &peerAddress, quint16 peerPort)
{
    bool v4 = false, peerV4 = false;
    address.toIPv4Address(&v4);
    peerAddress.toIPv4Address(&peerV4);
    if (!v4 || !peerV4)
        return -1;
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray local = tableAddress(address, port);
    const QByteArray remote = tableAddress(peerAddress, peerPort);
    f.readLine(); // header
    while (!f.atEnd()) {
        // sl local_address rem_address st tx:rx tr:when retrnsmt uid ...
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        if (cols.size() > 7 && cols.at(1) == local && cols.at(2) == remote) {
            bool ok = false;
            const long uid = cols.at(7).toLong(&ok);
            return ok ? uid : -1;
        }
    }
    return -1;
}

long currentUserId()
{
    return long(::getuid());
}

} // namespace platform
