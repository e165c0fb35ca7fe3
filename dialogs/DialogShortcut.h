#pragma once
// DialogShortcut: the hot-key settings. This build has only its face toward
// the main window: no keys are registered, so its three signals never fire.

#include <QDialog>

class DialogShortcut : public QDialog {
    Q_OBJECT
public:
    explicit DialogShortcut(QWidget *parent = nullptr);
    ~DialogShortcut() override;

    // Called before the dialog is shown; nothing to refresh.
    void refresh() {}

signals:
    void signal_start_cast();
    void signal_pause_cast();
    void signal_mute();
};
