#pragma once
// ContentChoice: what the next cast shares, the whole screen, the extended
// screen or one application window. The choice lives where the cast reads it
// when it starts: the shared window (windowChosen, kept by the owner in the
// session) and the stored "extend_screen_enable"; the mirror-content menu's
// check marks and the connected page's text button show it. A window comes
// from the window picker, made on first need and kept from then on.
//
// Use (UI thread):
//   auto *content = new ContentChoice(menus, textButton, &installDriverDialog, window);
//   connect(content, &ContentChoice::windowChosen, ...);   // the desktop, or the picked window
//   connect(content, &ContentChoice::startWanted, ...);    // the picker's start button
//   content->set(ContentChoice::Screen);
#include "platform/types.h"

#include <QObject>

#include <memory>

class DialogInstallDriver;
class QAbstractButton;
class StartMirror;
class WindowMenus;
class QWidget;

class ContentChoice : public QObject {
    Q_OBJECT
public:
    enum Content { Screen = 0, Extend = 1, Window = 2 };

    ContentChoice(WindowMenus *menus, QAbstractButton *textButton, DialogInstallDriver *driverDialog,
                  QWidget *mainWindow);

    // Applies a choice; other values change nothing.
    void set(int content);
    int current() const;
    // The extended screen, or the whole screen without the virtual display's setup.
    void chooseExtend();
    // A tool from the picker (0, 1, 2), or 6 to open it with its tool tiles.
    void toolChosen(int tool);
    // A push-file request closes an open picker, back on the whole screen.
    void closePicker();
    StartMirror *picker() const { return m_picker.get(); }
    // A Wayland desktop whose portal offers window sources: one window is
    // picked in the desktop's own picker (the cast's portal asks it).
    static bool windowsPickedOnDesktop();

signals:
    void windowChosen(HWND window);
    void startWanted();

private:
    void makePicker();

    WindowMenus *m_menus;
    QAbstractButton *m_textButton;
    DialogInstallDriver *m_driverDialog;
    QWidget *m_mainWindow;
    std::shared_ptr<StartMirror> m_picker;
};
