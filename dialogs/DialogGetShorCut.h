#pragma once
// DialogGetShorCut: the modal dialog in which the user presses the chord for
// one hot key. A letter with Ctrl, Shift and Alt becomes the chord text
// (always in that modifier order, e.g. "Ctrl+Shift+K"); a modifier alone
// changes nothing; any other key, Escape included, shows "None" (and Escape
// does not close the dialog). OK emits signalAccept when a key changed what
// is shown; Cancel stores nothing.
//
// The hot-key settings dialog holds one, built without a parent:
//
//   keyDialog.move(...);                  // centred on the settings dialog
//   keyDialog.setShortcutText(getCastShortcut());
//   keyDialog.setModal(true);
//   keyDialog.show();
//   // on signalAccept: saveCastShortcut(keyDialog.getShortcutKey());

#include <QDialog>
#include <QString>

namespace Ui {
class DialogGetShorCut;
}

class DialogGetShorCut : public QDialog {
    Q_OBJECT
public:
    explicit DialogGetShorCut(QWidget *parent = nullptr);
    ~DialogGetShorCut() override;

    // Shows text and forgets any earlier change.
    void setShortcutText(const QString &text);
    // The shown chord, or "NONE" when it shows the word for none.
    QString getShortcutKey() const;

signals:
    void signalAccept();

public slots:
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogGetShorCut *ui;
    bool changed = false;
};
