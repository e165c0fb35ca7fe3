/*
 * Builds the menus and the tray icon once, in the constructor, and afterwards only positions and
 * shows them. Stored settings decide which invitation, sound and encoding entries start checked.
 * Entries that the owner connects go through checkable() or plain(), which file them in m_actions,
 * so action() finds them once the constructor has run. The menus, groups and tray icon are
 * children of the owner, which therefore deletes them.
 */
#include "mainwindow/windowmenus.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "mainwindow/traywatch.h"
#include "platform/osversion.h"
#include "widgets/windowsurface.h"
#include "mainwindow/pixelfont.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>

namespace {
// Called before a menu is first shown, because setWindowFlags hides a widget and replaces its
// whole set of flags. The translucent background lets the area outside the rounded corners stay
// clear.
void styleMenu(QMenu *menu, bool noShadow)
{
    Qt::WindowFlags flags = Qt::Popup | Qt::FramelessWindowHint;
    if (noShadow)
        flags |= Qt::NoDropShadowWindowHint;
    menu->setWindowFlags(flags);
    menu->setAttribute(Qt::WA_TranslucentBackground);
    // The corners that the style sheet rounds (none on the mirror-content menu).
    windowsurface::follow(menu, [](const QWidget *w) {
        // The name is read whenever the shape is computed, so a menu that wants square corners
        // must carry it by then.
        return windowsurface::roundedShape(w->rect(), w->objectName() == QLatin1String("MirrorContent") ? 0 : 10);
    });
}
} // namespace

// The parent decides the grouping: an action created with a QActionGroup as its parent joins that
// group, while one given a plain object toggles on its own. The object name is the translated
// label and so changes with the language; look entries up by Entry instead.
QAction *WindowMenus::checkable(Entry entry, const QString &label, QObject *parent)
{
    auto *a = new QAction(label, parent);
    a->setObjectName(label);
    a->setCheckable(true);
    m_actions[entry] = a;
    return a;
}

QAction *WindowMenus::plain(Entry entry, const QString &label)
{
    auto *a = new QAction(label, m_owner);
    a->setObjectName(label);
    m_actions[entry] = a;
    return a;
}

WindowMenus::WindowMenus(float scale, QWidget *owner) : QObject(owner), m_scale(scale), m_owner(owner)
{
    // 1. Invitation: auto-accept or ask.
    auto *inviteGroup = new QActionGroup(owner);
    inviteGroup->setExclusive(true);
    QAction *autoAccept = checkable(AutoAccept, QCoreApplication::translate("VimblyClientMain", "Auto Accept"), inviteGroup);
    QAction *needAuth = checkable(NeedAuth, QCoreApplication::translate("VimblyClientMain", "need Auth"), inviteGroup);

    // 2. The virtual sound entry; systems without it store the setting off.
    const bool win8Up = platform::isWindows8OrLater();
    // The action is created on every system, so action(VirtualSound) is never null, even where the
    // settings menu leaves the entry out.
    QAction *virtualSound = checkable(VirtualSound, QCoreApplication::translate("VimblyClientMain", "str_virtual_sound"), owner);
    virtualSound->setChecked(readVirtualAudioEnable() == 1);
    if (!win8Up)
        saveVirtualAudioEnable(false);

    // 3.
    (readInviteCastAutoAccept() == 1 ? autoAccept : needAuth)->setChecked(true);
    auto *inviteMenu = new QMenu(QCoreApplication::translate("VimblyClientMain", "str_InviteCast"), owner);
    inviteMenu->addAction(autoAccept);
    inviteMenu->addSeparator();
    inviteMenu->addAction(needAuth);

    // 4. Encoding.
    auto *encodeGroup = new QActionGroup(owner);
    encodeGroup->setExclusive(true);
    // These two stay out of m_actions, as their choice is stored by the connections below and no
    // owner needs to reach them.
    auto *software = new QAction(QCoreApplication::translate("VimblyClientMain", "software Encode"), encodeGroup);
    auto *hardware = new QAction(QCoreApplication::translate("VimblyClientMain", "hardware Encode"), encodeGroup);
    for (QAction *a : {software, hardware}) {
        a->setObjectName(a->text());
        a->setCheckable(true);
    }
    (readHardwareEncode() == 1 ? hardware : software)->setChecked(true);
    auto *encodeMenu = new QMenu(QCoreApplication::translate("VimblyClientMain", "Encode"), owner);
    encodeMenu->addAction(software);
    encodeMenu->addSeparator();
    encodeMenu->addAction(hardware);
    styleMenu(encodeMenu, true);
    // triggered comes from the user's choice and not from setChecked, so restoring the stored
    // state above writes nothing back.
    connect(software, &QAction::triggered, this, [] { saveHardwareEncode(false); });
    connect(hardware, &QAction::triggered, this, [] { saveHardwareEncode(true); });
    styleMenu(inviteMenu, true);

    // 5. Plain actions.
    QAction *deviceName = plain(DeviceName, QCoreApplication::translate("VimblyClientMain", "device_name"));
    QAction *shortCut = plain(ShortCut, QCoreApplication::translate("VimblyClientMain", "shortCut"));
    QAction *about = plain(About, QCoreApplication::translate("VimblyClientMain", "about"));
    QAction *open = plain(Open, QCoreApplication::translate("VimblyClientMain", "open"));
    QAction *exitAction = plain(Exit, QCoreApplication::translate("VimblyClientMain", "exit"));
    QAction *getLog = plain(GetLog, QCoreApplication::translate("VimblyClientMain", "GetLog"));

    // 6. The settings menu.
    m_settingsMenu = new QMenu(QCoreApplication::translate("VimblyClientMain", "str_help"), owner);
    m_settingsMenu->addAction(deviceName);
    m_settingsMenu->addSeparator();
    m_settingsMenu->addMenu(inviteMenu);
    m_settingsMenu->addSeparator();
    m_settingsMenu->addAction(shortCut);
    m_settingsMenu->addSeparator();
    if (win8Up) {
        m_settingsMenu->addAction(virtualSound);
        m_settingsMenu->addSeparator();
    }
    m_settingsMenu->addMenu(encodeMenu);
    m_settingsMenu->addSeparator();
    m_settingsMenu->addAction(getLog);
    m_settingsMenu->addSeparator();
    m_settingsMenu->addAction(about);
    styleMenu(m_settingsMenu, true);
    // The tray's menu is not in this list and keeps its default font. At scale 1.5 these three get
    // 14 x 1.5 = 21 pixels.
    for (QMenu *menu : {m_settingsMenu, encodeMenu, inviteMenu})
        setPixelFont(menu, 14 * m_scale);

    // 7. Mirror content.
    auto *mirrorGroup = new QActionGroup(owner);
    mirrorGroup->setExclusive(true);
    // The mirror choice is not read from the settings: each start begins with the whole screen
    // checked.
    checkable(ShareScreen, QCoreApplication::translate("VimblyClientMain", "share screen"), mirrorGroup)->setChecked(true);
    checkable(ShareApp, QCoreApplication::translate("VimblyClientMain", "share appliction"), mirrorGroup);
    checkable(ShareExtend, QCoreApplication::translate("VimblyClientMain", "share extend"), mirrorGroup);
    m_mirrorMenu = new QMenu(owner);
    // Set before styleMenu, whose shape callback tells this menu from the others by its name.
    m_mirrorMenu->setObjectName(QStringLiteral("MirrorContent"));
    m_mirrorMenu->addActions(mirrorGroup->actions());
    styleMenu(m_mirrorMenu, false);
    setPixelFont(m_mirrorMenu, 13 * m_scale);

    // 8. The tray.
    m_trayMenu = new QMenu(owner);
    m_trayMenu->addAction(open);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(exitAction);
    styleMenu(m_trayMenu, false);
    m_tray = new QSystemTrayIcon(owner);
    m_tray->setContextMenu(m_trayMenu);
    m_tray->setToolTip(QCoreApplication::translate("VimblyClientMain", "Nortavia"));
    m_tray->setIcon(QIcon(QStringLiteral(":/res/res/icon.png")));
    // Without a tray host the window stays reachable: it is never hidden
    // into a tray nobody shows. A tray that starts later gets the icon then.
    auto *trayWatch = new TrayWatch(m_tray);
    if (trayWatch->available())
        m_tray->show();
    QSystemTrayIcon *tray = m_tray;
    // The icon may already count as visible, and show() alone would then do nothing; hiding it
    // first makes it register with the tray that has just appeared. With tray as the context
    // object, the connection ends when the icon is destroyed.
    connect(trayWatch, &TrayWatch::appeared, tray, [tray] {
        tray->hide();
        tray->show();
    });
}

void WindowMenus::showSettings(QWidget *button)
{
    // The offset is relative to the button's top left corner, and negative so that the menu ends
    // above it. With a hint height of 200 and scale 2 it is -200 - 10 = -210.
    const QPoint pos(0, int(-m_settingsMenu->sizeHint().height() - 5.0 * m_scale));
    const QPoint global = button->mapToGlobal(pos);
    m_settingsMenu->move(global);
    m_settingsMenu->show();
    LOG_DEBUG() << "pos:" << pos.x() << pos.y();
    LOG_DEBUG() << "mapToGlobal " << global.x() << global.y();
}

void WindowMenus::showMirrorContent(QWidget *button)
{
    // Right edges aligned, 3 pixels below the button. The menu has not been
    // shown yet on the first opening, so its size is the size hint.
    const QPoint local(button->width() - m_mirrorMenu->sizeHint().width(), button->height() + 3);
    // A menu wider than the button gets a negative x and extends to the left: a button 100 wide
    // and a menu 160 wide give 100 - 160 = -60.
    m_mirrorMenu->move(button->mapToGlobal(local));
    setPixelFont(m_mirrorMenu, 13 * m_scale);
    m_mirrorMenu->show();
}

void WindowMenus::trayActivated(QSystemTrayIcon::ActivationReason reason, QWidget *window)
{
    // isHidden() is false for a minimised window, so a click hides that one and the next click
    // shows it in its normal state.
    if (reason == QSystemTrayIcon::Trigger) {
        if (window->isHidden())
            window->showNormal();
        else
            window->hide(); // only a tray shown by a host sends this, so it brings the window back
    } else if (reason == QSystemTrayIcon::DoubleClick) {
        // A double click only ever shows. Where the platform sends Trigger for its first click, a
        // window which that click brought up stays up.
        if (window->isHidden())
            window->showNormal();
    }
}
