#pragma once
// The registry of the user (HKEY_CURRENT_USER): kept in an ini file under the
// config folder, one group per key path.

#include <QString>
#include <QVariant>

namespace platform {

// keyPath as the registry names it, e.g. "HKEY_CURRENT_USER\\Software\\Vimbly".
void setRegistryValue(const QString &keyPath, const QString &name, const QVariant &value);
QVariant registryValue(const QString &keyPath, const QString &name, const QVariant &fallback = QVariant());
// The ini file that holds the values.
QString registryFilePath();

} // namespace platform
