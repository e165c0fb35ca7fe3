/*
 * Swaps the adapter source for a fixed table while a ScopedNetAdapters lives. Its destructor
 * installs an empty source, not the previous one, so nested scopes do not bring back the outer
 * table.
 */
#include "platform/fake/fake_netadapters.h"

namespace platform {
namespace fake {

ScopedNetAdapters::ScopedNetAdapters(QList<NetAdapter> table, bool listOk)
{
    // The lambda owns a copy of the table.
    setNetAdapterSource([table, listOk](QList<NetAdapter> *out) {
        if (!listOk)
            return false;
        *out = table;
        return true;
    });
}

ScopedNetAdapters::~ScopedNetAdapters() { setNetAdapterSource(NetAdapterSource()); }

NetAdapter adapter(const QString &name, const QString &description, AdapterType type, const QString &ipv4,
                   const QString &gateway, const QString &currentMac, const QString &permanentMac)
{
    NetAdapter a;
    a.name = name;
    a.description = description;
    a.type = type;
    a.active = !ipv4.isEmpty() && ipv4 != QLatin1String("0.0.0.0");
    if (!ipv4.isEmpty())
        a.ipv4 << ipv4;
    a.gateway = gateway;
    a.currentMac = QByteArray::fromHex(currentMac.toLatin1());
    a.permanentMac = QByteArray::fromHex(permanentMac.toLatin1());
    return a;
}

} // namespace fake
} // namespace platform
