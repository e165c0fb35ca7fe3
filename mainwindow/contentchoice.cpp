#include "mainwindow/contentchoice.h"

#include "app/settings.h"
#include "dialogs/DialogInstallDriver.h"
#include "kits/logger.h"
#include "mainwindow/windowmenus.h"
#include "mirror/picker/StartMirror.h"
#include "platform/screencapture.h"
#include "platform/screencast.h"
#include "platform/windowstate.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QPushButton>

namespace {
// The main window's own request: the picker with its tool tiles.
constexpr int kPickerWithTools = 6;
} // namespace

ContentChoice::ContentChoice(WindowMenus *menus, QAbstractButton *textButton, DialogInstallDriver *driverDialog,
                             QWidget *mainWindow)
    : QObject(mainWindow), m_menus(menus), m_textButton(textButton), m_driverDialog(driverDialog),
      m_mainWindow(mainWindow)
{
}

void ContentChoice::set(int content)
{
    switch (content) {
    case Screen:
        emit windowChosen(platform::desktopWindow());
        saveExtendScreenEnable(false);
        m_textButton->setText(QCoreApplication::translate("VimblyClientMain", "share screen"));
        m_menus->action(WindowMenus::ShareScreen)->setChecked(true);
        break;
    case Extend:
        emit windowChosen(platform::desktopWindow());
        saveExtendScreenEnable(true);
        m_textButton->setText(QCoreApplication::translate("VimblyClientMain", "share extend"));
        m_menus->action(WindowMenus::ShareExtend)->setChecked(true);
        break;
    case Window:
        saveExtendScreenEnable(false);
        m_textButton->setText(QCoreApplication::translate("VimblyClientMain", "share appliction"));
        m_menus->action(WindowMenus::ShareApp)->setChecked(true);
        if (windowsPickedOnDesktop()) {
            // The desktop lists no program's windows to this one: its own
            // picker, shown as the cast asks for a window, stands in for ours.
            emit windowChosen(platform::kWindowPickedOnDesktop);
            emit startWanted();
            break;
        }
        // The window itself is taken when the picker reports one.
        makePicker();
        m_picker->ShowIt(false);
        break;
    default:
        break;
    }
}

int ContentChoice::current() const
{
    if (m_menus->action(WindowMenus::ShareExtend)->isChecked())
        return Extend;
    if (m_menus->action(WindowMenus::ShareApp)->isChecked())
        return Window;
    return Screen;
}

void ContentChoice::chooseExtend()
{
    // Without the virtual display's setup the whole screen is shared; nothing
    // is installed from here. A Wayland desktop adds the monitor itself, or
    // the cast says it cannot.
    if (!platform::screenThroughDesktop() && m_driverDialog->needInstallDriver()) {
        set(Screen);
        m_driverDialog->logInstallerPath();
        return;
    }
    set(Extend);
}

bool ContentChoice::windowsPickedOnDesktop()
{
    return platform::screenThroughDesktop() && (platform::screenCastSourceTypes() & platform::SourceWindow);
}

void ContentChoice::makePicker()
{
    if (m_picker)
        return;
    registerWindowPickerTypes();
    m_picker = std::make_shared<StartMirror>();
    connect(m_picker.get(), &StartMirror::signalStartMirrorTool, this, &ContentChoice::toolChosen);
    connect(m_picker.get(), &StartMirror::signalSelectedWindowChange, this, &ContentChoice::windowChosen,
            Qt::QueuedConnection);
    connect(m_picker->startButton, &QPushButton::clicked, this, &ContentChoice::startWanted);
    m_picker->mainWindow = m_mainWindow;
}

void ContentChoice::toolChosen(int tool)
{
    LOG_DEBUG() << "VimblyClientMain::castWindowSelect" << tool;
    switch (tool) {
    case ScreenMirror:
        set(Screen);
        break;
    case AppWindow:
        makePicker();
        m_picker->ShowIt(false);
        break;
    case kPickerWithTools:
        makePicker();
        m_picker->ShowIt(true);
        break;
    default:
        break;
    }
    if (m_picker)
        m_picker->MirrorToolChanged(MirrorTool(tool));
}

void ContentChoice::closePicker()
{
    if (m_picker && m_picker->isVisible()) {
        toolChosen(ScreenMirror);
        m_picker->HideIt();
    }
}
