#pragma once
// DialogLoading: the busy dialog, with a turning spinner: its connecting page
// (with Cancel) while a connection attempt runs, and its update-check page
// (no button) while the self-update asks for a newer version.
//
// The main window builds one, without a parent, and keeps it:
//
//   connect(loading, &DialogLoading::cancelConnectSignal,
//           ConnectServerHelper::instance(), &ConnectServerHelper::cancelConnectEvent);
//   loading->move(dialogPos(loading));
//   loading->showLoading(true);   // modal, returns at once; switches the page when already up
//   ...
//   if (loading->isVisible()) loading->reject();   // the attempt or the check has ended
//
// Cancel closes the dialog, then emits cancelConnectSignal once; Escape closes
// it without the signal (the attempt goes on). Whether this program had the
// keys at that Cancel is kept for the signal's receivers (cancelledWithTheKeys).

#include <QDialog>

namespace Ui {
class DialogLoading;
}

class DialogLoading : public QDialog {
    Q_OBJECT
public:
    explicit DialogLoading(QWidget *parent = nullptr);
    ~DialogLoading() override;

    // The connecting page when connecting is true, else the update-check page.
    void showLoading(bool connecting);
    // Whether the keys were with this program at the last Cancel, as the X
    // server said just before the dialog hid (the hide moves them).
    bool cancelledWithTheKeys() const { return m_keysAtCancel; }

signals:
    void cancelConnectSignal();

public slots:
    void on_btn_cancel_request_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogLoading *ui;
    bool m_keysAtCancel = false;
};
