// The start-up command, from the command line or a later start, and the
// start-up auto-connect.
#include "mainwindow/VimblyClientMain.h"

#include "connection/ConnectServerHelper.h"
#include "dialogs/desktopshortcut.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/devicepages.h"
#include "mirror/audio/AudioUtils.h"
#include "ui_VimblyClientMain.h"

#include <QStringList>
#include <QTimer>

void VimblyClientMain::clearStartCommand()
{
    m_startCommand.clear();
}

void VimblyClientMain::init(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const QString line = m_startCommand.readArgument(QString::fromUtf8(argv[i]), i);
        LOG_INFO().noquote() << line;
        if (argv[i] && QString::fromUtf8(argv[i]).startsWith(QLatin1String("pin:"), Qt::CaseInsensitive)
            && !m_startCommand.pin.isEmpty()) {
            LOG_DEBUG() << "get password from cmd::";
        }
    }
    if (m_startCommand.hasAddress && m_network.isOk())
        ui->stackedWidget->setCurrentIndex(devicepages::PageConnected);
    QTimer::singleShot(100, Qt::PreciseTimer, this, [this] { commandConnect(); });
}

void VimblyClientMain::handleStartArgs(QString message)
{
    disconnectServer();
    const QStringList parts = message.split(QStringLiteral("&&"));
    for (int i = 0; i < parts.size(); ++i)
        LOG_INFO().noquote() << m_startCommand.readArgument(parts.at(i), i);
    QTimer::singleShot(2000, Qt::CoarseTimer, this, [this] { commandConnect(); });
}

void VimblyClientMain::commandConnect()
{
    if (!m_startCommand.hasAddress || !m_network.isOk())
        return;
    // A desktop shortcut carries no password: it is kept for the address.
    // One that still carries it (an older launcher) is rewritten once connected.
    m_shortcutCarriedPin = m_startCommand.fromShortcut && !m_startCommand.pin.isEmpty();
    if (m_startCommand.fromShortcut && m_startCommand.pin.isEmpty())
        m_startCommand.pin = shortcutPassword(m_startCommand.address);
    m_connectHelper->connectDeviceByCmd(m_startCommand.address, m_startCommand.pin);
}

void VimblyClientMain::updateDesktopShortcut()
{
    if (createShortcutWithInfor(m_sessionInfo, m_startCommand, false)) {
        LOG_DEBUG() << "createShortcutWithInfor update success!";
    } else {
        LOG_DEBUG() << "createShortcutWithInfor update fairl!";
    }
}

void VimblyClientMain::startUpAutoConnect()
{
    // A "cast audio" output left as the default by an earlier run is given
    // up, but not the one a cast started meanwhile has just chosen.
    if (!isMirroring())
        AudioUtils::instance()->switchToNoVimblyAudio();
    if (m_startCommand.hasAddress)
        return;
    if (currentPage() != devicepages::PageDevices)
        return;
    m_devicesWidget->autoConnect();
}
