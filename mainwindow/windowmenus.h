#pragma once
// WindowMenus: the main window's menus and tray icon. The settings menu of the
// gear buttons (device name, invitations, hot keys, virtual sound, encoding,
// log folder, about), the mirror-content menu of the connected page and the
// tray's menu, styled and scaled; the encoding choice is stored here, every
// other entry is the owner's to connect (action()).
//
// Use (UI thread):
//   auto *menus = new WindowMenus(scale, window);   // menus and actions are the window's children
//   connect(menus->action(WindowMenus::Exit), &QAction::triggered, window, ...);
//   menus->showSettings(gearButton);
#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

class WindowMenus : public QObject {
    Q_OBJECT
public:
    enum Entry {
        AutoAccept, NeedAuth, VirtualSound, DeviceName, ShortCut, About, Open, Exit, GetLog,
        ShareScreen, ShareApp, ShareExtend, EntryCount
    };

    WindowMenus(float scale, QWidget *owner);

    QAction *action(Entry entry) const { return m_actions[entry]; }
    QMenu *settingsMenu() const { return m_settingsMenu; }
    QMenu *mirrorMenu() const { return m_mirrorMenu; }
    QMenu *trayMenu() const { return m_trayMenu; }
    QSystemTrayIcon *tray() const { return m_tray; }

    // The settings menu above button, 5 x scale pixels clear of it.
    void showSettings(QWidget *button);
    // The mirror-content menu under button, right edges aligned.
    void showMirrorContent(QWidget *button);
    // A click on the tray icon shows or hides window.
    static void trayActivated(QSystemTrayIcon::ActivationReason reason, QWidget *window);

private:
    QAction *checkable(Entry entry, const QString &text, QObject *parent);
    QAction *plain(Entry entry, const QString &text);

    float m_scale;
    QWidget *m_owner;
    QAction *m_actions[EntryCount] = {};
    QMenu *m_settingsMenu = nullptr;
    QMenu *m_mirrorMenu = nullptr;
    QMenu *m_trayMenu = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
};
