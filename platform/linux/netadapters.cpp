/*
 * Builds the adapter list by joining several kernel sources under the interface name. The entries
 * of getifaddrs give names, flags, current MAC and IPv4 addresses and are merged into one record
 * per name. After sorting, loopback interfaces are dropped, and sysfs, the route table and ioctls
 * on one shared socket supply the rest. Only a getifaddrs failure fails the whole call; a detail
 * that cannot be read leaves its field empty or at a default.
 */
#include "platform/netadapters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>

#include <algorithm>
#include <cstring>

// net/if.h before the kernel headers, so that they leave its declarations alone.
#include <net/if.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_packet.h>
#include <linux/sockios.h>
#include <linux/wireless.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kMaxAddrLen = 32; // the kernel's largest hardware address

// A plain datagram socket serves as the handle for interface ioctls. If it cannot be opened, fd
// stays negative and the helpers test for that before their ioctl.
struct Socket {
    Socket() : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

QString sysfs(const QString &name, const char *leaf)
{
    return QStringLiteral("/sys/class/net/%1/%2").arg(name, QLatin1String(leaf));
}

// Sysfs ends values with a newline, hence the trim. An unreadable file and text that is not a
// number both give def.
int readSysfsInt(const QString &path, int def)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return def;
    bool ok = false;
    const int v = f.readAll().trimmed().toInt(&ok);
    return ok ? v : def;
}

// Refuses a name that is too long rather than cut it, since a shortened name could be another
// interface's. With IFNAMSIZ at 16 a name has at most 15 bytes, and the zeroed struct supplies the
// terminator.
bool fillIfreq(ifreq *req, const QString &name)
{
    const QByteArray n = name.toLocal8Bit();
    if (n.size() >= IFNAMSIZ)
        return false;
    std::memset(req, 0, sizeof *req);
    std::memcpy(req->ifr_name, n.constData(), size_t(n.size()));
    return true;
}

// Asks ethtool first; if that fails or gives no name, takes the last part of the path behind the
// driver link in sysfs, so .../drivers/e1000e gives e1000e.
QString driverName(int fd, const QString &name)
{
    ifreq req;
    ethtool_drvinfo info;
    std::memset(&info, 0, sizeof info);
    info.cmd = ETHTOOL_GDRVINFO;
    if (fd >= 0 && fillIfreq(&req, name)) {
        req.ifr_data = reinterpret_cast<char *>(&info);
        if (::ioctl(fd, SIOCETHTOOL, &req) == 0 && info.driver[0])
            return QString::fromLatin1(info.driver, int(strnlen(info.driver, sizeof info.driver)));
    }
    const QString link = QFileInfo(sysfs(name, "device/driver")).canonicalFilePath();
    return link.isEmpty() ? QString() : QFileInfo(link).fileName();
}

// The address the hardware was made with; empty when the driver has none to give.
QByteArray permanentAddress(int fd, const QString &name)
{
    // The struct is only a header and the address bytes follow it, so the buffer holds both and
    // takes the header's alignment.
    alignas(ethtool_perm_addr) unsigned char buf[sizeof(ethtool_perm_addr) + kMaxAddrLen];
    std::memset(buf, 0, sizeof buf);
    auto *perm = reinterpret_cast<ethtool_perm_addr *>(buf);
    perm->cmd = ETHTOOL_GPERMADDR;
    // Goes in as the room available and comes back as the address length, which is why it is
    // compared with 6 after the call.
    perm->size = kMaxAddrLen;
    ifreq req;
    if (fd < 0 || !fillIfreq(&req, name))
        return QByteArray();
    req.ifr_data = reinterpret_cast<char *>(buf);
    if (::ioctl(fd, SIOCETHTOOL, &req) != 0 || perm->size != 6)
        return QByteArray();
    const QByteArray mac(reinterpret_cast<const char *>(buf + sizeof(ethtool_perm_addr)), 6);
    // Drivers without one answer with zeros.
    if (mac.count('\0') == 6)
        return QByteArray();
    return mac;
}

QString wifiNetworkName(int fd, const QString &name)
{
    char essid[IW_ESSID_MAX_SIZE + 1];
    std::memset(essid, 0, sizeof essid);
    iwreq req;
    std::memset(&req, 0, sizeof req);
    const QByteArray n = name.toLocal8Bit();
    if (fd < 0 || n.size() >= IFNAMSIZ)
        return QString();
    std::memcpy(req.ifr_name, n.constData(), size_t(n.size()));
    req.u.essid.pointer = essid;
    req.u.essid.length = IW_ESSID_MAX_SIZE;
    if (::ioctl(fd, SIOCGIWESSID, &req) != 0)
        return QString();
    // The reported length is capped to the buffer, and the name then ends at the first zero byte.
    const int len = std::min<int>(req.u.essid.length, IW_ESSID_MAX_SIZE);
    return QString::fromUtf8(essid, int(strnlen(essid, size_t(len))));
}

// Interface -> its first default route's gateway, from the kernel's IPv4 route table.
QMap<QString, QString> defaultGateways()
{
    QMap<QString, QString> out;
    QFile f(QStringLiteral("/proc/net/route"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    f.readLine(); // header
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        // Index 7, the mask, is the last column used, so a shorter row cannot be read.
        if (cols.size() < 8)
            continue;
        const QString iface = QString::fromLatin1(cols[0]);
        bool ok1 = false, ok2 = false, ok3 = false, ok4 = false;
        const quint32 dest = cols[1].toUInt(&ok1, 16);
        const quint32 gw = cols[2].toUInt(&ok2, 16);
        const quint32 flags = cols[3].toUInt(&ok3, 16);
        const quint32 mask = cols[7].toUInt(&ok4, 16);
        if (!ok1 || !ok2 || !ok3 || !ok4 || dest != 0 || mask != 0 || !(flags & 0x1) || out.contains(iface))
            continue;
        if (flags & 0x2)
            out.insert(iface, QHostAddress(ntohl(gw)).toString()); // the table holds network order
        else
            out.insert(iface, QStringLiteral("on-link"));
    }
    return out;
}

} // namespace

bool systemNetAdapters(QList<NetAdapter> *out)
{
    out->clear();
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;

    QMap<QString, NetAdapter> byName;
    QMap<QString, unsigned> flagsOf;
    for (ifaddrs *a = list; a; a = a->ifa_next) {
        if (!a->ifa_name)
            continue;
        const QString name = QString::fromLocal8Bit(a->ifa_name);
        NetAdapter &rec = byName[name];
        rec.name = name;
        // An interface can appear several times, once per address, so its flags are gathered. An
        // entry without an address still creates the record.
        flagsOf[name] |= a->ifa_flags;
        if (!a->ifa_addr)
            continue;
        if (a->ifa_addr->sa_family == AF_PACKET) {
            const auto *ll = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
            if (ll->sll_halen == 6)
                rec.currentMac = QByteArray(reinterpret_cast<const char *>(ll->sll_addr), 6);
        } else if (a->ifa_addr->sa_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
            rec.ipv4.append(QHostAddress(ntohl(in->sin_addr.s_addr)).toString());
        }
    }
    ::freeifaddrs(list);

    QList<NetAdapter> adapters = byName.values();
    // The system's order is the interface index.
    std::stable_sort(adapters.begin(), adapters.end(), [](const NetAdapter &a, const NetAdapter &b) {
        // An interface that has vanished since the listing gets index 0 and sorts first; equal
        // indexes keep the map's name order.
        return if_nametoindex(a.name.toLocal8Bit().constData()) < if_nametoindex(b.name.toLocal8Bit().constData());
    });

    const QMap<QString, QString> gateways = defaultGateways();
    Socket sock;
    for (NetAdapter &rec : adapters) {
        const unsigned flags = flagsOf.value(rec.name);
        if (flags & IFF_LOOPBACK)
            continue;
        const bool wireless = QFileInfo::exists(sysfs(rec.name, "wireless"))
            || QFileInfo::exists(sysfs(rec.name, "phy80211"));
        const int arpType = readSysfsInt(sysfs(rec.name, "type"), -1);
        // Tested before the hardware type, because Wi-Fi interfaces commonly report the Ethernet
        // type as well.
        if (wireless)
            rec.type = AdapterType::WiFi;
        else if (arpType == 1) // ARPHRD_ETHER
            rec.type = AdapterType::Ethernet;
        else
            rec.type = AdapterType::Other;

        const QString device = QFileInfo(sysfs(rec.name, "device")).canonicalFilePath();
        // An interface without a device behind it, such as a bridge, has no such link, and the
        // resolved path is empty. A USB adapter's path runs through a folder such as /usb1.
        rec.isVirtual = device.isEmpty();
        rec.isUsb = device.contains(QLatin1String("/usb"));
        rec.active = (flags & IFF_UP) && (flags & IFF_RUNNING);

        const QString driver = driverName(sock.fd, rec.name);
        rec.gateway = gateways.value(rec.name, QStringLiteral("0.0.0.0"));
        const bool hostOnly = isHostOnlyAdapter(rec.name, driver, rec.gateway != QLatin1String("0.0.0.0"));
        rec.description = adapterDescription(rec.name, driver, rec.type, hostOnly);
        rec.permanentMac = permanentAddress(sock.fd, rec.name);
        if (rec.type == AdapterType::WiFi && rec.active)
            rec.ssid = wifiNetworkName(sock.fd, rec.name);
        out->append(rec);
    }
    return true;
}

} // namespace platform
