#pragma once
// The machine's network adapters, as the machine identity reads them: one
// record per adapter in the system's order (loopback left out).

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace platform {

enum class AdapterType {
    Other,    // tunnels, PPP, anything neither wired nor wireless
    Ethernet, // IEEE 802.3 framing (virtual bridges and veth pairs too)
    WiFi,     // IEEE 802.11
};

struct NetAdapter {
    QString name;        // interface name ("eth0", "wlp2s0")
    QString description; // driver and kind; holds "virtual" for host-only adapters, "Wi-Fi Direct" for P2P groups
    AdapterType type = AdapterType::Other;
    bool isVirtual = false; // no device behind it
    bool isUsb = false;     // the device sits on a USB bus
    bool active = false;    // up with carrier
    QStringList ipv4;       // dotted IPv4 addresses, the primary one first
    QString gateway = QStringLiteral("0.0.0.0"); // first default gateway; "on-link" for a default route without one
    QByteArray currentMac;   // 6 bytes, or empty
    QByteArray permanentMac; // 6 bytes the hardware was made with, or empty when it cannot be read
    QString ssid;            // Wi-Fi: the network it is associated with, or empty

    // The first IPv4 address, "0.0.0.0" when there is none.
    QString firstIpv4() const { return ipv4.isEmpty() ? QStringLiteral("0.0.0.0") : ipv4.first(); }
};

// A network that a hypervisor or container engine keeps inside this machine
// (vmnet*, vboxnet*, virbr*, docker0 and the like), found by name or driver.
// Bridges, VLANs, bonds and veth ends in general are real ways out; so is
// whatever carries the default route.
bool isHostOnlyAdapter(const QString &name, const QString &driver, bool carriesDefaultRoute);

// "[virtual ][driver ]Ethernet adapter" (or "Wi-Fi adapter", "Wi-Fi Direct
// adapter", "network adapter"): the words the machine identity looks for.
QString adapterDescription(const QString &name, const QString &driver, AdapterType type, bool hostOnly);

// Reads the adapters afresh. false when the system's list cannot be read.
bool netAdapters(QList<NetAdapter> *out);

// Tests replace the system's table; an empty function restores it.
using NetAdapterSource = std::function<bool(QList<NetAdapter> *out)>;
void setNetAdapterSource(NetAdapterSource source);

// The system's table, whatever source is set.
bool systemNetAdapters(QList<NetAdapter> *out);

} // namespace platform
