#pragma once
// DialogShortcut: the hot-key settings, and the three system-wide hot keys
// themselves (start/stop sharing, pause/resume, mute). The chords live in
// nortavia.ini ("/other/CastShortcut", "/other/PauseCastShortcut",
// "/other/MuteShortcut"; "NONE" = no hot key); each row's button opens the
// capture dialog, and a chord taken there is stored at once and all three
// are registered afresh. A chord that cannot be registered (held by another
// program, or by another row) leaves its row without a hot key; its button
// still shows it.
//
// The main window holds one, without a parent, for its whole life, so the
// hot keys work whether the dialog is shown or not:
//
//   connect(&shortcut, &DialogShortcut::signal_start_cast, main, &VimblyClientMain::shortCutKeyPressedCtrlE);
//   connect(&shortcut, &DialogShortcut::signal_pause_cast, main, &VimblyClientMain::shortCutKeyPressedCtrlP);
//   connect(&shortcut, &DialogShortcut::signal_mute, main, &VimblyClientMain::shortCutKeyMute);
//   // from the menu:
//   shortcut.move(main->dialogPos(&shortcut));
//   shortcut.refresh();
//   shortcut.setModal(true);
//   shortcut.show();

#include "dialogs/DialogGetShorCut.h"

#include <QDialog>

class QxtGlobalShortcut;

namespace Ui {
class DialogShortcut;
}

class DialogShortcut : public QDialog {
    Q_OBJECT
public:
    explicit DialogShortcut(QWidget *parent = nullptr);
    ~DialogShortcut() override;

    // Called before each showing; the dialog always shows what is stored.
    void refresh() {}

    // Releases the three hot keys.
    void clearShortcutKey();

signals:
    void signal_start_cast();
    void signal_pause_cast();
    void signal_mute();

public slots:
    void on_btn_close_clicked();
    void on_btn_pause_resume_clicked();
    void shortCutKeyPauseCast();
    void shortCutKeyStartCast();
    void shortCutKeyMute();
    void toDefault();
    // Registers the three stored chords ("NONE" registers nothing).
    void setShortcutKey();
    void on_btn_start_end_clicked();
    void on_btn_mute_clicked();
    void changeShortcutKey();
    void on_btn_OK_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openKeyDialog(int action, const QString &key);

    Ui::DialogShortcut *ui;
    DialogGetShorCut keyDialog;
    QxtGlobalShortcut *castShortcut = nullptr;
    QxtGlobalShortcut *pauseShortcut = nullptr;
    QxtGlobalShortcut *muteShortcut = nullptr;
    int editingAction = -1; // 0 cast, 1 pause/resume, 2 mute
};
