// What the next cast shares: the whole screen, the extended screen or one
// application window, chosen in the mirror-content menu of the connected page
// and, for a window, in the window picker.
#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "mirror/picker/StartMirror.h"
#include "platform/display.h"
#include "platform/extendscreensupport.h"
#include "platform/windowstate.h"
#include "ui_VimblyClientMain.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>

namespace {
// The main window's own request: the picker with its tool tiles.
constexpr int kPickerWithTools = 6;
} // namespace

void VimblyClientMain::setMirrorContent(int content)
{
    switch (content) {
    case ScreenContent:
        m_sessionInfo.mirrorWindow = platform::desktopWindow();
        saveExtendScreenEnable(false);
        ui->btn_mirror_select_text->setText(tr("share screen"));
        m_shareScreenAction->setChecked(true);
        break;
    case ExtendContent:
        m_sessionInfo.mirrorWindow = platform::desktopWindow();
        saveExtendScreenEnable(true);
        ui->btn_mirror_select_text->setText(tr("share extend"));
        m_shareExtendAction->setChecked(true);
        break;
    case WindowContent:
        // The window itself is taken when the picker reports one.
        initStartMirror();
        saveExtendScreenEnable(false);
        ui->btn_mirror_select_text->setText(tr("share appliction"));
        m_shareAppAction->setChecked(true);
        m_windowPicker->ShowIt(false);
        break;
    default:
        break;
    }
}

int VimblyClientMain::mirrorContent() const
{
    if (m_shareExtendAction->isChecked())
        return ExtendContent;
    if (m_shareAppAction->isChecked())
        return WindowContent;
    return ScreenContent;
}

void VimblyClientMain::setMirrorScreen()
{
    setMirrorContent(ScreenContent);
}

void VimblyClientMain::setExtendScreen()
{
    // Without the virtual display's setup the whole screen is shared; nothing
    // is installed from here.
    if (m_installDriverDialog.needInstallDriver()) {
        setMirrorContent(ScreenContent);
        m_installDriverDialog.logInstallerPath();
        return;
    }
    setMirrorContent(ExtendContent);
}

void VimblyClientMain::setAppScreen()
{
    setMirrorContent(WindowContent);
}

void VimblyClientMain::showMirrorSelect()
{
    // Right edges aligned, 3 pixels below the button. The menu has not been
    // shown yet on the first opening, so its size is the size hint.
    QPushButton *button = ui->btn_mirror_select;
    const QPoint local(button->width() - m_mirrorMenu->sizeHint().width(), button->height() + 3);
    m_mirrorMenu->move(button->mapToGlobal(local));
    QFont f = m_mirrorMenu->font();
    f.setPixelSize(qMax(1, int(13 * m_scale)));
    f.setWeight(QFont::Normal);
    m_mirrorMenu->setFont(f);
    m_mirrorMenu->show();
}

void VimblyClientMain::on_btn_mirror_select_clicked()
{
    showMirrorSelect();
}

void VimblyClientMain::on_btn_mirror_select_text_clicked()
{
    showMirrorSelect();
}

void VimblyClientMain::initStartMirror()
{
    if (m_windowPicker)
        return;
    registerWindowPickerTypes();
    m_windowPicker = std::make_shared<StartMirror>();
    connect(m_windowPicker.get(), &StartMirror::signalStartMirrorTool, this, &VimblyClientMain::castWindowSelect);
    connect(m_windowPicker.get(), &StartMirror::signalSelectedWindowChange, this,
            &VimblyClientMain::OnWindowMirrorSelected, Qt::QueuedConnection);
    connect(m_windowPicker->startButton, &QPushButton::clicked, this, &VimblyClientMain::on_btn_screen_share_clicked);
    m_windowPicker->mainWindow = this;
}

void VimblyClientMain::castWindowSelect(int tool)
{
    LOG_DEBUG() << "VimblyClientMain::castWindowSelect" << tool;
    switch (tool) {
    case ScreenMirror:
        setMirrorContent(ScreenContent);
        break;
    case AppWindow:
        initStartMirror();
        m_windowPicker->ShowIt(false);
        break;
    case kPickerWithTools:
        initStartMirror();
        m_windowPicker->ShowIt(true);
        break;
    default:
        break;
    }
    if (m_windowPicker)
        m_windowPicker->MirrorToolChanged(MirrorTool(tool));
}

void VimblyClientMain::OnWindowMirrorSelected(HWND winId)
{
    m_sessionInfo.mirrorWindow = winId;
}

bool VimblyClientMain::isExtendScreenSupported()
{
    return platform::isWin10Build15063OrLater();
}

void VimblyClientMain::activateMirrorWindow(HWND hwnd)
{
    if (!platform::activateWindow(hwnd)) {
        LOG_DEBUG() << "the HWND is no work";
    }
}

bool VimblyClientMain::hasMultipleMonitors()
{
    return platform::monitorCount() > 1;
}

void VimblyClientMain::setHDRModeNew(bool on)
{
    LOG_DEBUG() << "setHDRModeNew" << on;
}
