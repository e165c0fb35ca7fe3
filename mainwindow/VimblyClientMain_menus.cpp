// The settings menu of the gear buttons, the mirror-content menu and the
// tray (WindowMenus), wired to the window's slots.
#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "mainwindow/windowmenus.h"
#include "preview/desktop_preview_control.h"
#include "ui_VimblyClientMain.h"

#include <QAction>

// The order matters: the menus are built first, their actions are wired next, and initContent
// comes last because it connects further actions of the same object.
void VimblyClientMain::initMenus()
{
    m_menus = new WindowMenus(m_scale, this);
    // The table pairs each menu entry with a slot. A slot listed here must take no arguments and
    // return void to fit the pointer type; Qt then drops the checked flag that triggered carries.
    // A new plain entry needs only another row.
    const struct {
        WindowMenus::Entry entry;
        void (VimblyClientMain::*slot)();
    } entries[] = {
        {WindowMenus::AutoAccept, &VimblyClientMain::inviteCastAcceptEvent},
        {WindowMenus::NeedAuth, &VimblyClientMain::inviteCastNeedAuthEvent},
        {WindowMenus::VirtualSound, &VimblyClientMain::enableVirtualSound},
        {WindowMenus::Exit, &VimblyClientMain::exitApp},
        {WindowMenus::Open, &VimblyClientMain::restoreMainWindow},
        {WindowMenus::DeviceName, &VimblyClientMain::showChangeNameDialog},
        {WindowMenus::GetLog, &VimblyClientMain::showLogDir},
        {WindowMenus::About, &VimblyClientMain::showAboutDialog},
        {WindowMenus::ShortCut, &VimblyClientMain::shortCutSetting},
    };
    for (const auto &e : entries)
        connect(m_menus->action(e.entry), &QAction::triggered, this, e.slot);
    // The tray signal stays out of the table because its slot needs the activation reason.
    connect(m_menus->tray(), &QSystemTrayIcon::activated, this, &VimblyClientMain::systemTrayIconActivated);
    initContent();
}

QMenu *VimblyClientMain::settingsMenu() const { return m_menus->settingsMenu(); }
QMenu *VimblyClientMain::mirrorContentMenu() const { return m_menus->mirrorMenu(); }
QMenu *VimblyClientMain::trayMenu() const { return m_menus->trayMenu(); }
QSystemTrayIcon *VimblyClientMain::trayIcon() const { return m_menus->tray(); }
void VimblyClientMain::showSettingsMenu(QWidget *btn) { m_menus->showSettings(btn); }
// The three gear buttons open one shared menu; the button is passed along so that the menu knows
// which of them it was opened from.
void VimblyClientMain::on_btn_settings_clicked() { showSettingsMenu(ui->btn_settings); }
void VimblyClientMain::on_btn_settings_2_clicked() { showSettingsMenu(ui->btn_settings_2); }
void VimblyClientMain::on_btn_settings_3_clicked() { showSettingsMenu(ui->btn_settings_3); }
// This entry and the next write opposite values of one stored setting, so the last one picked
// holds.
void VimblyClientMain::inviteCastAcceptEvent() { saveInviteCastAutoAccept(true); }
void VimblyClientMain::inviteCastNeedAuthEvent() { saveInviteCastAutoAccept(false); }

// The reason is judged in WindowMenus, which gets this window to act on.
void VimblyClientMain::systemTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    WindowMenus::trayActivated(reason, this);
}

void VimblyClientMain::restoreMainWindow()
{
    // While a preview is running, its window is the one brought back and the main window is left
    // as it is. The pointer is tested first because there may be no preview control.
    if (m_previewControl && m_previewControl->isPreviewing())
        m_previewControl->showNormal();
    else
        showNormal();
}
