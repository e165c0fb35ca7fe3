#pragma once
// DialogPublic: the program's small message box, a framed tool window with
// three pages: the receiver's invitation to share (Deny / Accept), the PC's
// request waiting for the receiver's permission (Cancel), and a message (OK).
//
// The main window keeps three instances, one per page (request, invitation,
// message), each built without a parent; each preview window makes one of its
// own. Every show operation is modal and returns at once; the title argument
// is not shown. The opener moves the dialog before showing it:
//
//   requestDialog->showCastRequest(QString(), tr("Waiting for cast permission..."));
//   connect(requestDialog, &DialogPublic::cancelRequestSignal, main, &VimblyClientMain::cancelRequestEvent);
//   messageDialog->showMessage(QString(), text);
//
// Accept, Deny and Cancel close the dialog, then emit their signal. OK empties
// the message and closes the dialog 100 ms later; a message shown in the
// meantime stays up. Replacing a page, or Escape, emits nothing. Texts are
// shown as plain text (they may hold a receiver's name).

#include <QDialog>
#include <QTimer>

namespace Ui {
class DialogPublic;
}

class DialogPublic : public QDialog {
    Q_OBJECT
public:
    explicit DialogPublic(QWidget *parent = nullptr);
    ~DialogPublic() override;

    void showReceivedInvite(QString title, QString msg);
    void showCastRequest(QString title, QString msg);
    void showMessage(QString title, QString msg);

    static const int kCloseDelayMs = 100;

signals:
    void cancelRequestSignal();
    void allowInviteCastSignal();
    void denyInviteCastSignal();

public slots:
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();
    void on_btn_cancel_request_clicked();
    void on_btn_OK_msg_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Ends what was showing, without a signal, before a page is shown.
    void beginShow();

    Ui::DialogPublic *ui;
    QTimer closeTimer; // the close that follows OK
};
