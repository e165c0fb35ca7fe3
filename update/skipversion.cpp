/*
 * Keeps one integer in an ini file, so the choice outlives the program; reading and writing share
 * the same path and key.
 */
#include "update/skipversion.h"

#include "platform/paths.h"

#include <QSettings>

namespace {
const char *const kSkipKey = "Update/SkipVersionNumber";
}

QString skipVersionIniPath()
{
    return platform::appDataConfigDir() + QStringLiteral("/Vimbly.ini");
}

int getSkipVersionNumber()
{
    QSettings settings(skipVersionIniPath(), QSettings::IniFormat);
    bool ok = false;
    const int version = settings.value(QLatin1String(kSkipKey)).toInt(&ok);
    return ok ? version : 0;
}

void setSkipVersionNumber(int version)
{
    // The local QSettings writes its change when it is destroyed, at the end of this function.
    QSettings settings(skipVersionIniPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(kSkipKey), version);
}
