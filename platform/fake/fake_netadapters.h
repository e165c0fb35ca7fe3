#pragma once
// A made-up adapter table in place of the system's, for as long as it lives.

#include "platform/netadapters.h"

namespace platform {
namespace fake {

class ScopedNetAdapters {
public:
    // listOk false: reading the list fails.
    explicit ScopedNetAdapters(QList<NetAdapter> table, bool listOk = true);
    ~ScopedNetAdapters();
    ScopedNetAdapters(const ScopedNetAdapters &) = delete;
    ScopedNetAdapters &operator=(const ScopedNetAdapters &) = delete;
};

// One record; mac texts are 12 hexadecimal digits ("" for none).
NetAdapter adapter(const QString &name, const QString &description, AdapterType type,
                   const QString &ipv4, const QString &gateway = QStringLiteral("0.0.0.0"),
                   const QString &currentMac = QString(), const QString &permanentMac = QString());

} // namespace fake
} // namespace platform
