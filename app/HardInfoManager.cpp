/*
 * Derives the machine's addresses and names from the platform's adapter list. Each query that
 * needs adapters fetches a new list and filters it by type, description and address, with small
 * predicates shared between the queries. The order of the tests and of the list decides which
 * adapter wins, and when none fits the caller gets an empty result or a fixed text, not an error.
 */
#include "app/HardInfoManager.h"

#include "kits/logger.h"
#include "platform/netadapters.h"

#include <QHostInfo>
#include <QRegularExpression>

namespace {

using platform::AdapterType;
using platform::NetAdapter;

// One sign is enough, and "PCI" is matched in capitals only. An adapter of type WiFi with "PCI" in
// its description therefore counts as wired, and callers test for wired first.
bool isWired(const NetAdapter &a)
{
    return a.description.toLower().contains(QLatin1String("ethernet"))
        || a.description.contains(QLatin1String("PCI")) || a.type == AdapterType::Ethernet;
}

bool isVirtualByDescription(const NetAdapter &a)
{
    const QString d = a.description.toLower();
    return d.contains(QLatin1String("vmware")) || d.contains(QLatin1String("virtual"));
}

// Refuses just these two texts, the unassigned address and the usual loopback one.
bool hasValidAddress(const NetAdapter &a)
{
    const QString ip = a.firstIpv4();
    return ip != QLatin1String("0.0.0.0") && ip != QLatin1String("127.0.0.1");
}

// Two lower-case digits per byte, so six bytes give twelve.
QString hexDigits(const QByteArray &mac)
{
    return QString::fromLatin1(mac.toHex());
}

} // namespace

HardInfoManager::HardInfoManager(QObject *parent) : QObject(parent) {}
HardInfoManager::~HardInfoManager() = default;

QString HardInfoManager::getLocalIp()
{
    QString wired;
    QString wifi;
    QList<NetAdapter> adapters;
    if (platform::netAdapters(&adapters)) {
        for (const NetAdapter &a : adapters) {
            // Tested before isWired, because a virtual adapter's description may well say
            // "ethernet" too.
            if (isVirtualByDescription(a))
                continue;
            if (isWired(a)) {
                if (hasValidAddress(a)) {
                    wired = a.firstIpv4();
                    // The first wired adapter with a usable address settles it; Wi-Fi is only the
                    // fallback.
                    break;
                }
                // A wired adapter without a usable address is passed over, not tried as Wi-Fi.
                continue;
            }
            if (a.type == AdapterType::WiFi && hasValidAddress(a))
                wifi = a.firstIpv4(); // a later one replaces an earlier one
        }
    }
    if (!wired.isEmpty())
        return wired;
    if (!wifi.isEmpty())
        return wifi;
    debugPrintf("ip is NULL");
    // A null string; buildReportBody turns it into an empty value.
    return QString();
}

QStringList HardInfoManager::getLocalIpList()
{
    QStringList out;
    QList<NetAdapter> adapters;
    if (!platform::netAdapters(&adapters))
        return out;
    // Unlike getLocalIp this keeps virtual adapters, but it asks for a gateway other than 0.0.0.0.
    for (const NetAdapter &a : adapters) {
        if ((isWired(a) || a.type == AdapterType::WiFi) && hasValidAddress(a)
            && a.gateway != QLatin1String("0.0.0.0"))
            out.append(a.firstIpv4());
    }
    return out;
}

QString HardInfoManager::getMac()
{
    QString text;
    QList<NetAdapter> adapters;
    if (platform::netAdapters(&adapters)) {
        for (const NetAdapter &a : adapters) {
            const QString d = a.description.toLower();
            if (a.type != AdapterType::WiFi || isUsbAdapter(a) || d.contains(QLatin1String("virtual"))
                || d.contains(QLatin1String("direct")) || d.contains(QLatin1String("vmware")))
                continue;
            debugPrintf("\tAdapter Name: \t%s\n", a.name.toUtf8().constData());
            debugPrintf("\tAdapter Desc: \t%s\n", a.description.toUtf8().constData());
            // Provisional: the search goes on for an adapter with a permanent address, and without
            // one the last current address stays, written without colons.
            text = hexDigits(a.currentMac.left(6));
            debugPrintf("\tAdapter current address: \t%s\n", text.toLatin1().constData());
            if (a.permanentMac.size() >= 6) {
                text = formatMacWithColons(hexDigits(a.permanentMac.left(6)));
                debugPrintf("\tAdapter origin mac address: \t%s\n", text.toLatin1().constData());
                break;
            }
        }
    }
    // Nothing but zeros (separators aside) is no address at all.
    QString digits = text;
    digits.remove(QLatin1Char(':'));
    // Also fails for an empty text, so finding no adapter ends in "UNKNOWN MAC" as well.
    if (digits.contains(QRegularExpression(QStringLiteral("[^0]")))) {
        debugPrintf("MAC:%s", text.toLatin1().constData());
        return text;
    }
    return QStringLiteral("UNKNOWN MAC");
}

QString HardInfoManager::getHostName() { return QHostInfo::localHostName(); }

QString HardInfoManager::getNetworkName()
{
    QList<NetAdapter> adapters;
    if (!platform::netAdapters(&adapters))
        return QStringLiteral("NULL");
    // Two passes, so that a named Wi-Fi network wins even when an active Ethernet adapter stands
    // earlier in the list.
    for (const NetAdapter &a : adapters) {
        if (a.active && a.type == AdapterType::WiFi && !a.ssid.isEmpty())
            return a.ssid;
    }
    for (const NetAdapter &a : adapters) {
        if (a.active && a.type == AdapterType::Ethernet)
            return QStringLiteral("Ethernet");
    }
    return QStringLiteral("NULL");
}

QString HardInfoManager::formatMacWithColons(const QString &mac)
{
    // Twelve digits give r = 7 and so five colons, at 2, 5, 8, 11 and 14: "aabbccddeeff" becomes
    // "aa:bb:cc:dd:ee:ff". Two digits or fewer get none.
    QString out = mac;
    // r = n/2 + 0.5 rounded half up; r - 2 colons, at 2, 5, 8, ...
    const int r = int(mac.size() / 2.0 + 0.5 + 0.5);
    int pos = 2;
    for (int i = 0; i < r - 2 && pos <= out.size(); ++i) {
        out.insert(pos, QLatin1Char(':'));
        // Two digits plus the colon just inserted.
        pos += 3;
    }
    return out;
}

bool HardInfoManager::isUsbAdapter(const platform::NetAdapter &adapter) { return adapter.isUsb; }
