#include "platform/netadapters.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>

namespace platform {

namespace {
QMutex sourceMutex;
NetAdapterSource &source()
{
    static NetAdapterSource s;
    return s;
}
// Which stands for which: the host-only networks of the hypervisors and
// container engines that run here, by interface name and by driver.
const char *const kHostOnlyNamePrefixes[] = {
    "vmnet",      // VMware Workstation/Player
    "vboxnet",    // VirtualBox host-only
    "virbr",      // libvirt (KVM, QEMU)
    "docker",     // Docker's default bridge
    "lxcbr",      // LXC
    "lxdbr",      // LXD, Incus
    "cni-podman", // Podman (CNI)
    "podman",     // Podman (netavark)
};
const char *const kHostOnlyDrivers[] = {"vmnet", "vboxnet", "vboxnetadp"};
} // namespace

bool isHostOnlyAdapter(const QString &name, const QString &driver, bool carriesDefaultRoute)
{
    if (carriesDefaultRoute)
        return false;
    for (const char *prefix : kHostOnlyNamePrefixes) {
        if (name.startsWith(QLatin1String(prefix)))
            return true;
    }
    for (const char *d : kHostOnlyDrivers) {
        if (driver == QLatin1String(d))
            return true;
    }
    // Docker's user-defined networks: "br-" and twelve hex digits of the network's id.
    static const QRegularExpression dockerNetwork(QStringLiteral("^br-[0-9a-f]{12}$"));
    return dockerNetwork.match(name).hasMatch();
}

QString adapterDescription(const QString &name, const QString &driver, AdapterType type, bool hostOnly)
{
    QString kind;
    if (type == AdapterType::WiFi)
        kind = name.startsWith(QLatin1String("p2p-")) ? QStringLiteral("Wi-Fi Direct adapter")
                                                      : QStringLiteral("Wi-Fi adapter");
    else if (type == AdapterType::Ethernet)
        kind = QStringLiteral("Ethernet adapter");
    else
        kind = QStringLiteral("network adapter");
    QStringList words;
    if (hostOnly)
        words << QStringLiteral("virtual");
    if (!driver.isEmpty())
        words << driver;
    words << kind;
    return words.join(QLatin1Char(' '));
}

void setNetAdapterSource(NetAdapterSource s)
{
    QMutexLocker lock(&sourceMutex);
    source() = std::move(s);
}

bool netAdapters(QList<NetAdapter> *out)
{
    NetAdapterSource s;
    {
        QMutexLocker lock(&sourceMutex);
        s = source();
    }
    out->clear();
    return s ? s(out) : systemNetAdapters(out);
}

} // namespace platform
