// The window's small hooks: the start-up port check, the update check from
// the about dialog, the desktop shortcut button, the menu dialogs and the
// cast-audio device (CastAudioSetup).
#include "mainwindow/VimblyClientMain.h"

#include "app/clientversion.h"
#include "app/settings.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/desktopshortcut.h"
#include "dialogs/portcheck.h"
#include "kits/logger.h"
#include "update/UpdateManager.h"

#include <QCoreApplication>

// Probes four ports with this process's own id and logs all the results in one line. Nothing is
// shown to the user from here; the outcome that lasts is m_localServerPortBusy.
void VimblyClientMain::checkPorts()
{
    const quint32 pid = quint32(QCoreApplication::applicationPid());
    auto text = [](bool free) { return free ? QStringLiteral("true") : QStringLiteral("false"); };
    const bool p51040 = isPortAvailable(51040, pid);
    const bool p51030 = isPortAvailable(51030, pid);
    const bool p8121 = isPortAvailable(8121, pid);
    const bool p52020 = isPortAvailable(52020, pid);
    LOG_DEBUG().noquote() << "port_51040:" + text(p51040) + " port_51030:" + text(p51030)
                                 + " port_8121:" + text(p8121) + " port_52020 " + text(p52020);
    // Only 51040 and 51030 count for the flag: with 8121 or 52020 taken and these two free, it
    // stays as it was. It is only ever raised here, so a later check that finds both ports free
    // does not lower it.
    if (!p51040 || !p51030)
        m_localServerPortBusy = true;
}

// The loading dialog opened here is closed by whichever outcome slot runs next: newest already,
// new version, network error or not configured. A new outcome needs the same reject call, or the
// dialog stays open.
void VimblyClientMain::checkUpdateEvent()
{
    // A start command that carries an address skips the check altogether, so neither the dialog
    // nor a request gets in the way of that connection.
    if (m_startCommand.hasAddress)
        return;
    showUpdateCheckingDialog();
    // The numeric version code travels as decimal text, next to the readable version name.
    m_updateManager->checkUpdate(readUpdateAppKey(), QStringLiteral("Vimbly"), readUpdateUrl(),
                                 QString::number(clientversion::kVersionCode), QString::fromLatin1(clientversion::kVersionName));
}

void VimblyClientMain::showUpdateCheckingDialog()
{
    LOG_DEBUG() << "VimblyClientMain::showUpdateCheckingDialog";
    m_loadingDialog->move(dialogPos(m_loadingDialog));
    userOpens(m_loadingDialog);
    m_loadingDialog->showLoading(false);
}

void VimblyClientMain::alreadyNewestVerson()
{
    // The loading dialog goes first, so that the message does not appear on top of it.
    m_loadingDialog->reject();
    showMessage(QString(), tr("The current version is the latest version"));
}

void VimblyClientMain::newVersionEvent()
{
    // The about dialog is closed as well here, and no message is shown, unlike in the other
    // outcomes.
    m_aboutDialog.hide();
    m_loadingDialog->reject();
}

void VimblyClientMain::updaterNetworkErrorEvent()
{
    m_loadingDialog->reject();
    showMessage(QString(), tr("The current update is network error!"));
}

void VimblyClientMain::updaterNotConfiguredEvent()
{
    m_loadingDialog->reject();
    showMessage(QString(), UpdateManager::notConfiguredText());
}

void VimblyClientMain::showAboutDialog()
{
    LOG_DEBUG() << "VimblyClientMain::showAboutDialog";
    m_aboutDialog.move(dialogPos(&m_aboutDialog));
    userOpens(&m_aboutDialog);
    m_aboutDialog.setModal(true);
    m_aboutDialog.show();
}

void VimblyClientMain::shortCutSetting()
{
    LOG_DEBUG() << "VimblyClientMain::shortCutSetting";
    // Refreshed before it is placed and shown, so the dialog does not open with the state of its
    // last use.
    m_shortcutDialog.refresh();
    m_shortcutDialog.move(dialogPos(&m_shortcutDialog));
    userOpens(&m_shortcutDialog);
    m_shortcutDialog.setModal(true);
    m_shortcutDialog.show();
}

void VimblyClientMain::on_btn_shortcut_clicked()
{
    // The stored extend-screen setting is a number; any value other than 0 counts as on.
    if (createShortcutWithInfor(m_sessionInfo, m_startCommand, readExtendScreenEnable() != 0)) {
        LOG_DEBUG() << "createShortcutWithInfor success!";
        // A session without a name is called by its address in the message, so the text never has
        // a gap where the receiver should be.
        const QString who = m_sessionInfo.name.isEmpty() ? m_sessionInfo.ip : m_sessionInfo.name;
        showMessage(QString(), tr("create %1 shortcut success").arg(who));
    } else {
        LOG_DEBUG() << "createShortcutWithInfor fairl!";
        showMessage(QString(), tr("create shortcut fail"));
    }
}

void VimblyClientMain::enableVirtualSound()
{
    m_castAudio.toggle();
}
