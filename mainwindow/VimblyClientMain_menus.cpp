// The settings menu of the gear buttons, the mirror-content menu and the tray.
#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "platform/osversion.h"
#include "preview/desktop_preview_control.h"
#include "mainwindow/traywatch.h"
#include "ui_VimblyClientMain.h"
#include "widgets/windowsurface.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace {
void styleMenu(QMenu *menu, bool noShadow)
{
    Qt::WindowFlags flags = Qt::Popup | Qt::FramelessWindowHint;
    if (noShadow)
        flags |= Qt::NoDropShadowWindowHint;
    menu->setWindowFlags(flags);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    // The corners that the style sheet rounds (none on the mirror-content menu).
    windowsurface::follow(menu, [](const QWidget *w) {
        return windowsurface::roundedShape(w->rect(), w->objectName() == QLatin1String("MirrorContent") ? 0 : 10);
    });
}

void setMenuFont(QMenu *menu, float pixels)
{
    QFont f = menu->font();
    f.setPixelSize(qMax(1, int(pixels)));
    f.setWeight(QFont::Normal);
    menu->setFont(f);
}

QAction *checkable(const QString &text, QObject *parent)
{
    auto *a = new QAction(text, parent);
    a->setObjectName(text);
    a->setCheckable(true);
    return a;
}
} // namespace

void VimblyClientMain::initMenus()
{
    // 1. Invitation: auto-accept or ask.
    m_inviteGroup = new QActionGroup(this);
    m_inviteGroup->setExclusive(true);
    QAction *autoAccept = checkable(tr("Auto Accept"), m_inviteGroup);
    QAction *needAuth = checkable(tr("need Auth"), m_inviteGroup);
    connect(autoAccept, &QAction::triggered, this, &VimblyClientMain::inviteCastAcceptEvent);
    connect(needAuth, &QAction::triggered, this, &VimblyClientMain::inviteCastNeedAuthEvent);

    // 2. The virtual sound entry; systems without it store the setting off.
    const bool win8Up = platform::isWindows8OrLater();
    QAction *virtualSound = checkable(tr("str_virtual_sound"), this);
    virtualSound->setChecked(readVirtualAudioEnable() == 1);
    connect(virtualSound, &QAction::triggered, this, &VimblyClientMain::enableVirtualSound);
    if (!win8Up)
        saveVirtualAudioEnable(false);

    // 3.
    (readInviteCastAutoAccept() == 1 ? autoAccept : needAuth)->setChecked(true);
    m_inviteMenu = new QMenu(tr("str_InviteCast"), this);
    m_inviteMenu->addAction(autoAccept);
    m_inviteMenu->addSeparator();
    m_inviteMenu->addAction(needAuth);

    // 4. Encoding.
    m_encodeGroup = new QActionGroup(this);
    m_encodeGroup->setExclusive(true);
    QAction *software = checkable(tr("software Encode"), m_encodeGroup);
    QAction *hardware = checkable(tr("hardware Encode"), m_encodeGroup);
    (readHardwareEncode() == 1 ? hardware : software)->setChecked(true);
    m_encodeMenu = new QMenu(tr("Encode"), this);
    m_encodeMenu->addAction(software);
    m_encodeMenu->addSeparator();
    m_encodeMenu->addAction(hardware);
    styleMenu(m_encodeMenu, true);
    connect(software, &QAction::triggered, this, [] { saveHardwareEncode(false); });
    connect(hardware, &QAction::triggered, this, [] { saveHardwareEncode(true); });
    styleMenu(m_inviteMenu, true);

    // 5. Plain actions.
    auto plain = [this](const QString &text) {
        auto *a = new QAction(text, this);
        a->setObjectName(text);
        return a;
    };
    QAction *deviceName = plain(tr("device_name"));
    QAction *shortCut = plain(tr("shortCut"));
    QAction *about = plain(tr("about"));
    QAction *open = plain(tr("open"));
    QAction *exitAction = plain(tr("exit"));
    QAction *getLog = plain(tr("GetLog"));
    connect(exitAction, &QAction::triggered, this, &VimblyClientMain::exitApp);
    connect(open, &QAction::triggered, this, &VimblyClientMain::restoreMainWindow);
    connect(deviceName, &QAction::triggered, this, &VimblyClientMain::showChangeNameDialog);
    connect(getLog, &QAction::triggered, this, &VimblyClientMain::showLogDir);
    connect(about, &QAction::triggered, this, &VimblyClientMain::showAboutDialog);
    connect(shortCut, &QAction::triggered, this, &VimblyClientMain::shortCutSetting);

    // 6. The settings menu.
    m_settingsMenu = new QMenu(tr("str_help"), this);
    m_settingsMenu->addAction(deviceName);
    m_settingsMenu->addSeparator();
    m_settingsMenu->addMenu(m_inviteMenu);
    m_settingsMenu->addSeparator();
    m_settingsMenu->addAction(shortCut);
    m_settingsMenu->addSeparator();
    if (win8Up) {
        m_settingsMenu->addAction(virtualSound);
        m_settingsMenu->addSeparator();
    }
    m_settingsMenu->addMenu(m_encodeMenu);
    m_settingsMenu->addSeparator();
    m_settingsMenu->addAction(getLog);
    m_settingsMenu->addSeparator();
    m_settingsMenu->addAction(about);
    styleMenu(m_settingsMenu, true);
    setMenuFont(m_settingsMenu, 14 * m_scale);
    setMenuFont(m_encodeMenu, 14 * m_scale);
    setMenuFont(m_inviteMenu, 14 * m_scale);

    // 7. Mirror content.
    m_mirrorGroup = new QActionGroup(this);
    m_mirrorGroup->setExclusive(true);
    m_shareScreenAction = checkable(tr("share screen"), m_mirrorGroup);
    m_shareAppAction = checkable(tr("share appliction"), m_mirrorGroup);
    m_shareExtendAction = checkable(tr("share extend"), m_mirrorGroup);
    m_shareScreenAction->setChecked(true);
    connect(m_shareScreenAction, &QAction::triggered, this, &VimblyClientMain::setMirrorScreen);
    connect(m_shareAppAction, &QAction::triggered, this, &VimblyClientMain::setAppScreen);
    connect(m_shareExtendAction, &QAction::triggered, this, &VimblyClientMain::setExtendScreen);
    m_mirrorMenu = new QMenu(this);
    m_mirrorMenu->setObjectName(QStringLiteral("MirrorContent"));
    m_mirrorMenu->addAction(m_shareScreenAction);
    m_mirrorMenu->addAction(m_shareAppAction);
    m_mirrorMenu->addAction(m_shareExtendAction);
    styleMenu(m_mirrorMenu, false);
    setMenuFont(m_mirrorMenu, 13 * m_scale);

    // 8. The tray.
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(open);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(exitAction);
    styleMenu(m_trayMenu, false);
    m_tray = new QSystemTrayIcon(this);
    m_tray->setContextMenu(m_trayMenu);
    m_tray->setToolTip(tr("Nortavia"));
    m_tray->setIcon(QIcon(QStringLiteral(":/res/res/icon.png")));
    // Without a tray host the window stays reachable: it is never hidden
    // into a tray nobody shows. A tray that starts later gets the icon then.
    auto *trayWatch = new TrayWatch(m_tray);
    if (trayWatch->available())
        m_tray->show();
    QSystemTrayIcon *tray = m_tray;
    connect(trayWatch, &TrayWatch::appeared, tray, [tray] {
        tray->hide();
        tray->show();
    });
    connect(m_tray, &QSystemTrayIcon::activated, this, &VimblyClientMain::systemTrayIconActivated);
}

void VimblyClientMain::showSettingsMenu(QWidget *btn)
{
    const QPoint pos(0, int(-m_settingsMenu->sizeHint().height() - 5.0 * m_scale));
    const QPoint global = btn->mapToGlobal(pos);
    m_settingsMenu->move(global);
    m_settingsMenu->show();
    LOG_DEBUG() << "pos:" << pos.x() << pos.y();
    LOG_DEBUG() << "mapToGlobal " << global.x() << global.y();
}

void VimblyClientMain::on_btn_settings_clicked()
{
    showSettingsMenu(ui->btn_settings);
}

void VimblyClientMain::on_btn_settings_2_clicked()
{
    showSettingsMenu(ui->btn_settings_2);
}

void VimblyClientMain::on_btn_settings_3_clicked()
{
    showSettingsMenu(ui->btn_settings_3);
}

void VimblyClientMain::systemTrayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger) {
        if (isHidden())
            showNormal();
        else
            hide(); // only a tray shown by a host sends this, so it brings the window back
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        if (isHidden())
            showNormal();
    }
}

void VimblyClientMain::restoreMainWindow()
{
    if (m_previewControl && m_previewControl->isPreviewing())
        m_previewControl->showNormal();
    else
        showNormal();
}

void VimblyClientMain::inviteCastAcceptEvent()
{
    saveInviteCastAutoAccept(true);
}

void VimblyClientMain::inviteCastNeedAuthEvent()
{
    saveInviteCastAutoAccept(false);
}
