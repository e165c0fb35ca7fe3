#pragma once
// DialogChangeName: reads and changes the client name that receivers show for
// this PC ("client_name" in nortavia.ini): one entry of at most 13
// characters, OK, Cancel and a close button. OK stores the name trimmed and
// emits signalNameChange; an empty or blank name shows a red hint instead and
// stores nothing.
//
// The main window owns one, built without a parent:
//
//   connect(&changeName, &DialogChangeName::signalNameChange, main, &VimblyClientMain::changeNameEvent);
//   // from the menu:
//   changeName.move(dialogPos(&changeName));
//   changeName.readClientName();  // fills the entry with the stored name
//   changeName.setModal(true);
//   changeName.show();
//   // once, from the main window's constructor (VimblyClientMain::initClientName):
//   initClientName(&changeName);

#include <QDialog>
#include <QString>

namespace Ui {
class DialogChangeName;
}

class DialogChangeName : public QDialog {
    Q_OBJECT
public:
    explicit DialogChangeName(QWidget *parent = nullptr);
    ~DialogChangeName() override;

    // Prepares the dialog for showing: the entry gets the stored name and the
    // focus, the hint is hidden.
    void readClientName();

    static const int kMaxNameLength = 13;

signals:
    void signalNameChange();

public slots:
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_close_clicked();
    void textChangeEvent(QString text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogChangeName *ui;
};

// The first start: when no client name is stored, stores the host name cut to
// 13 characters and shows the dialog (modal, where it stands) so the user may
// change it; Cancel keeps the host name. Does nothing when a name is stored.
void initClientName(DialogChangeName *dialog, const QString &hostName);
void initClientName(DialogChangeName *dialog);
