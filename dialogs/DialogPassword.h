#pragma once
// DialogPassword: asks for the password of a receiver that requires one and
// checks it with the receiver ("CHECKPASSWORD" on its text command port, TCP
// 8121) from a thread of its own per submit, so the dialog stays responsive.
//
// The main window holds one instance, built without a parent, and uses it in
// two ways (placing it with its dialogPos first):
//
//   if (passwordDialog.showDialog(ip, name, presetPin, true)) {  // exec: blocks, application-modal
//       const QString pw = passwordDialog.getPassword();         // hands the password over once
//       ...
//   }
//   passwordDialog.showError();  // error page after a typed address or PIN led nowhere; modal, returns at once
//
// Every refused, failed or timed-out check adds one to the connect-failure
// count of ConnectServerHelper; at 5 or more the dialog closes refused and
// showDialog returns false. A password with CR, LF or NUL is refused without
// contacting the receiver. The password is never logged, and the dialog
// forgets it when it closes (the accepted one once getPassword has taken it).
//
// A check that finishes after its showing has ended (Escape during a check,
// then the dialog opened again) no longer acts on the dialog: it neither
// accepts nor changes the page of the newer showing; a refusal still counts.

#include "app/threadkit.h"

#include <QDialog>
#include <QList>
#include <QMutex>
#include <QString>

namespace Ui {
class DialogPassword;
}
struct MdnsDeviceInfo;

class DialogPassword : public QDialog {
    Q_OBJECT
public:
    explicit DialogPassword(QWidget *parent = nullptr);
    ~DialogPassword() override;

    // Runs the dialog (exec). True once a receiver accepted a password. With
    // autoSubmit and a non-empty preset, the preset is checked at once; if the
    // receiver refuses it the user is asked to type the password. False at
    // once when the dialog is already showing.
    bool showDialog(QString address, QString receiverName, QString presetPassword, bool autoSubmit);
    // The older entry point, for a listed receiver (its address is copied at
    // once): true at once, without showing anything, when its feature word
    // says no password is needed (bit 0x40 clear); otherwise runs the dialog.
    bool showDialog(const MdnsDeviceInfo *request);
    // The accepted password; empty after the first call.
    QString getPassword();
    // The error page, without blocking; counts nothing (the caller has).
    void showError();
    // Clears the entry and shows the input page.
    void resetInputPage();

    // How long the check waits to connect and then for the answer.
    static const int kConnectTimeoutMs = 4000;
    static const int kReplyTimeoutMs = 4000;
    // Asks the receiver at host (a numeric IPv4 address) on its command port
    // whether password is right: 1 accepted, -1 refused or unreachable. Blocks;
    // the calling thread's stop request ends either wait at once (-1).
    static int checkOnReceiver(const QString &host, const QString &password);

signals:
    void SignalNotifyStatus(int status); // 0 checking, 1 accepted, -1 refused
    // From a check's thread to the UI thread.
    void checkFinished(quint64 check, int status, QString password);

public slots:
    void on_btn_cancel_2_clicked();
    void on_btn_cancel_clicked();
    void on_btn_ok_clicked();
    // The check; runs on the thread that the submit started for it.
    void doWork();
    void changeLayoutStatus(int status);
    void on_btn_retry_clicked();
    void on_btn_reinput_clicked();
    void textChangedEvent(QString text);

protected:
    void paintEvent(QPaintEvent *event) override;
    void done(int result) override;

private slots:
    void onCheckFinished(quint64 check, int status, QString password);

private:
    struct CheckRequest {
        quint64 id = 0;
        QString host;
        QString password;
    };
    void submit(const QString &password);
    int runCheck(const CheckRequest &request);

    Ui::DialogPassword *ui;
    QString acceptedPassword;
    QString address;
    QString requestAddress; // copied from the listed receiver
    bool useAddress = false;
    bool errorOnly = false;
    bool autoSubmitted = false;

    // Each showing and each submit gets a new id; a result is current when it
    // carries the latest one.
    quint64 currentCheck = 0;
    // Requests wait here for a check thread's doWork to take one; every
    // thread takes exactly one, and the result carries the request's id.
    QMutex checksMutex;
    QList<CheckRequest> pendingChecks;
    // Checks not yet ended; stopped and joined before the dialog goes.
    OneShotThreads checks;
};
