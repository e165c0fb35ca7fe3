#pragma once
// DialogReconnect: shows the restarts of a cast whose stream was lost,
// "Network error! Reconnecting: 3 (Total : 10)", with Cancel, and keeps the
// attempt count and the flag that a reconnect run is in progress, which the
// main window asks before it reacts to a failure.
//
// The main window owns one, built without a parent, and drives a run:
//
//   reconnect.setReconnecting(true);     // stream lost: a new run, count back to 0
//   reconnect.move(dialogPos(&reconnect));
//   reconnect.showReconnectCount();      // attempt 1 of 10; shows itself, modal, at once
//   ... on each further failure while reconnect.isReconnecting():
//   reconnect.showReconnectCount();      // the 11th call hides it and ends the run
//   reconnect.stopReconnect();           // the cast is back, or disconnected
//   connect(&reconnect, &DialogReconnect::reconnectCancelSignal, main, &VimblyClientMain::cancelReconnectEvent);
//
// Escape hides the dialog but the run goes on; the next count shows it again.

#include <QDialog>

namespace Ui {
class DialogReconnect;
}

class DialogReconnect : public QDialog {
    Q_OBJECT
public:
    explicit DialogReconnect(QWidget *parent = nullptr);
    ~DialogReconnect() override;

    bool isReconnecting() const { return reconnecting; }
    void setReconnecting(bool on);
    // One attempt more: shows its number, or ends the run past the limit.
    void showReconnectCount();
    // Hides the dialog and ends the run, without a signal.
    void stopReconnect();

    int attempt() const { return count; }
    int limit() const { return maxCount; }

signals:
    void reconnectCancelSignal();

public slots:
    void on_btn_cancel_request_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogReconnect *ui;
    int count = 0;
    bool reconnecting = false;
    int maxCount = 10;
};
