/*
 * Resets the receiver record, and gathers start-up arguments one by one into a pending mode that
 * applies only to the receiver whose address was given.
 */
#include "app/sessioninfo.h"

#include "app/startup.h"

void ReceiverSessionInfo::reset(HWND desktop)
{
    *this = ReceiverSessionInfo();
    mirrorWindow = desktop;
}

QString StartCommandState::readArgument(const QString &argument, int index)
{
    // A "pin:" argument never reaches the log whole, even when the address
    // test takes it.
    const QString shown = isPinArgument(argument) ? QStringLiteral("pin:***") : argument;
    const QString line = QStringLiteral(" i::: %1 \"%2\"").arg(index).arg(shown);
    if (isIpAddress(argument)) {
        hasAddress = true;
        address = argument;
        return line;
    }
    const QString lower = argument.toLower();
    if (lower == QLatin1String("tvmirror"))
        mode = 2;
    else if (lower == QLatin1String("shareextendscreen"))
        mode = 3;
    else if (lower == QLatin1String("sharescreen"))
        mode = 1;
    else if (lower == QLatin1String("shortcut"))
        fromShortcut = true;
    else if (lower.startsWith(QLatin1String("pin:"))) {
        // Cut from the argument as given, not from the lower-cased copy, so the password keeps its
        // case; only the first colon splits: "PIN:aB:1" gives "aB:1".
        const QString given = argument.mid(argument.indexOf(QLatin1Char(':')) + 1);
        // An empty "pin:" keeps the earlier password.
        if (!given.isEmpty())
            pin = given;
    }
    return line;
}

int StartCommandState::modeToStartFor(const QString &ip, bool extendScreenSupported) const
{
    if (address != ip)
        return 0;
    if (mode == 1)
        return 1;
    // Without support for the extended screen, mode 3 ends at 0, not at plain sharing.
    if (mode == 3 && extendScreenSupported)
        return 3;
    if (mode == 2)
        return 2;
    return 0;
}
