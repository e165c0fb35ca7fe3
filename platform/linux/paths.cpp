#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace platform {

namespace {
QString ensured(const QString &dir)
{
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

QString appName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("nortaviaClient") : name;
}
} // namespace

QString userDataDir()
{
    // AppDataLocation needs an application name; fall back to the program's own.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return ensured(base + QLatin1Char('/') + appName());
}

QString appDataConfigDir()
{
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString annotationStoreDir()
{
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                   + QStringLiteral("/NortaviaClient"));
}

QString runtimeDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/nortavia-") + QString::number(getuid());
    return ensured(dir);
}

QString downloadDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Downloads");
    return ensured(dir);
}

QString settingsIniPath() { return userDataDir() + QStringLiteral("/settings.ini"); }
QString nortaviaIniPath() { return userDataDir() + QStringLiteral("/nortavia.ini"); }
QString logFilePath() { return userDataDir() + QStringLiteral("/nortavia.txt"); }

} // namespace platform
