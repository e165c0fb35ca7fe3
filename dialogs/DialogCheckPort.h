#pragma once
// DialogCheckPort: tells the user that a port the receiver-screen preview
// listens on (51040, 51030) is held by a receiver program on this PC. OK
// ends the known receiver programs of this user, asks a local receiver to
// stop ({"stopRunning":"N"} to 127.0.0.1:8121, from a short-lived thread),
// and waits on its second page until both ports are free (checked every
// 2000 ms); Cancel on either page gives up.
//
// The main window holds one, built without a parent, and never shows it;
// showPortBusy runs it modally.

#include "app/threadkit.h"

#include <QDialog>

class QThread;
class QTimer;

namespace Ui {
class DialogCheckPort;
}

class DialogCheckPort : public QDialog {
    Q_OBJECT
public:
    explicit DialogCheckPort(QWidget *parent = nullptr);
    ~DialogCheckPort() override;

    // The error page, modally; the dialog's result.
    int showPortBusy();
    // Starts the thread that sends the stop message.
    void runStopRunThread();

public slots:
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();
    void on_btn_cancel_request_clicked();
    bool checkPortAvailable();
    void checkPort();
    void doSendeStopRunMsg();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogCheckPort *ui;
    QTimer *timer;
    quint32 ownPid;
    QThread *worker = nullptr; // the stop message's thread, started last
    OneShotThreads stopMessages; // joined before the dialog goes
};
