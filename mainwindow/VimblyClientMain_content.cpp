// What the next cast shares (ContentChoice): the whole screen, the extended
// screen or one application window, chosen in the mirror-content menu of the
// connected page and, for a window, in the window picker.
#include "mainwindow/VimblyClientMain.h"

#include "kits/logger.h"
#include "mainwindow/contentchoice.h"
#include "mainwindow/windowmenus.h"
#include "platform/display.h"
#include "platform/extendscreensupport.h"
#include "platform/windowstate.h"
#include "ui_VimblyClientMain.h"

#include <QAction>

// Must run after m_menus exists, since the content menu's actions are fetched from it; initMenus
// calls this as its last step for that reason.
void VimblyClientMain::initContent()
{
    // The chooser gets the menus, the button that carries the current choice's text and the driver
    // dialog by pointer, so all three have to stay alive as long as it does.
    m_content = new ContentChoice(m_menus, ui->btn_mirror_select_text, &m_installDriverDialog, this);
    connect(m_content, &ContentChoice::windowChosen, this, &VimblyClientMain::OnWindowMirrorSelected);
    // A start asked for by the chooser goes through the share button's own slot, so both ways into
    // a cast run the same code.
    connect(m_content, &ContentChoice::startWanted, this, &VimblyClientMain::on_btn_screen_share_clicked);
    connect(m_menus->action(WindowMenus::ShareScreen), &QAction::triggered, this, &VimblyClientMain::setMirrorScreen);
    connect(m_menus->action(WindowMenus::ShareApp), &QAction::triggered, this, &VimblyClientMain::setAppScreen);
    connect(m_menus->action(WindowMenus::ShareExtend), &QAction::triggered, this, &VimblyClientMain::setExtendScreen);
}

void VimblyClientMain::setMirrorContent(int content) { m_content->set(content); }
int VimblyClientMain::mirrorContent() const { return m_content->current(); }
StartMirror *VimblyClientMain::windowPicker() const { return m_content->picker(); }
void VimblyClientMain::setMirrorScreen() { m_content->set(ScreenContent); }
// Unlike the other two menu entries, this one does not set the content directly: chooseExtend
// decides whether the extended screen becomes the choice.
void VimblyClientMain::setExtendScreen() { m_content->chooseExtend(); }
void VimblyClientMain::setAppScreen() { m_content->set(WindowContent); }
void VimblyClientMain::showMirrorSelect() { m_menus->showMirrorContent(ui->btn_mirror_select); }
void VimblyClientMain::on_btn_mirror_select_clicked() { showMirrorSelect(); }
void VimblyClientMain::on_btn_mirror_select_text_clicked() { showMirrorSelect(); }
void VimblyClientMain::castWindowSelect(int tool) { m_content->toolChosen(tool); }
// Only the handle is stored here; no cast starts. A start comes separately, through startWanted or
// the share button.
void VimblyClientMain::OnWindowMirrorSelected(HWND winId) { m_sessionInfo.mirrorWindow = winId; }
bool VimblyClientMain::isExtendScreenSupported() { return platform::isWin10Build15063OrLater(); }
// Strictly more than one: a single monitor gives false, two give true.
bool VimblyClientMain::hasMultipleMonitors() { return platform::monitorCount() > 1; }
void VimblyClientMain::setHDRModeNew(bool on) { LOG_DEBUG() << "setHDRModeNew" << on; }

void VimblyClientMain::activateMirrorWindow(HWND hwnd, bool takeKeys)
{
    // A window that cannot be activated is only logged. The caller gets no result, so it must not
    // assume that the window came to the front.
    if (!platform::activateWindow(hwnd, takeKeys)) {
        LOG_DEBUG() << "the HWND is no work";
    }
}
