// The start-up command, from the command line or a later start.
#include "mainwindow/VimblyClientMain.h"

#include "app/startup.h"
#include "kits/logger.h"

#include <QStringList>

void VimblyClientMain::clearStartCommand()
{
    m_startCommand = StartCommandState();
}

void VimblyClientMain::readStartArgument(const QString &argument, int index)
{
    if (isIpAddress(argument)) {
        m_startCommand.haveIp = true;
        m_startCommand.ip = argument;
    } else if (argument.compare(QLatin1String("tvmirror"), Qt::CaseInsensitive) == 0) {
        m_startCommand.mode = 2;
    } else if (argument.compare(QLatin1String("shareextendscreen"), Qt::CaseInsensitive) == 0) {
        m_startCommand.mode = 3;
    } else if (argument.compare(QLatin1String("sharescreen"), Qt::CaseInsensitive) == 0) {
        m_startCommand.mode = 1;
    } else if (argument.compare(QLatin1String("shortcut"), Qt::CaseInsensitive) == 0) {
        m_startCommand.byShortcut = true;
    } else if (argument.startsWith(QLatin1String("pin:"), Qt::CaseInsensitive)) {
        const QString pin = argument.section(QLatin1Char(':'), 1);
        if (!pin.isEmpty())
            m_startCommand.pincode = pin;
        LOG_INFO() << " i:::" << index << "pin:<hidden>";
        return;
    }
    LOG_INFO() << " i:::" << index << argument;
}

void VimblyClientMain::init(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        readStartArgument(QString::fromUtf8(argv[i]), i);
    // Connecting to the start address comes with the connect procedures.
}

void VimblyClientMain::handleStartArgs(QString message)
{
    m_startCommand = StartCommandState();
    const QStringList parts = message.split(QStringLiteral("&&"));
    for (int i = 0; i < parts.size(); ++i) {
        if (i == 0 && parts.at(i) == QLatin1String("startArg"))
            continue;
        if (parts.at(i).isEmpty())
            continue;
        readStartArgument(parts.at(i), i);
    }
}
