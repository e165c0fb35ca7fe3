/*
 * Keeps registry-style values in an INI file in the application's configuration directory, opened
 * anew for each read and write. A key path becomes the QSettings group, a value's name the key in
 * it.
 */
#include "platform/registry.h"

#include "platform/paths.h"

#include <QSettings>

namespace platform {

namespace {
QString groupOf(QString keyPath)
{
    // QSettings nests groups at "/": "A\B" becomes "A/B".
    keyPath.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return keyPath;
}
} // namespace

QString registryFilePath()
{
    return appDataConfigDir() + QStringLiteral("/nortaviaClient/registry.ini");
}

void setRegistryValue(const QString &keyPath, const QString &name, const QVariant &value)
{
    QSettings settings(registryFilePath(), QSettings::IniFormat);
    settings.beginGroup(groupOf(keyPath));
    settings.setValue(name, value);
    settings.endGroup();
    settings.sync();
}

QVariant registryValue(const QString &keyPath, const QString &name, const QVariant &fallback)
{
    QSettings settings(registryFilePath(), QSettings::IniFormat);
    settings.beginGroup(groupOf(keyPath));
    return settings.value(name, fallback);
}

} // namespace platform
