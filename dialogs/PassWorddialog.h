#pragma once
// PassWorddialog: the earlier form of the receiver-password dialog (the one
// in use is DialogPassword). A tool window with its own title strip, painted
// by the application style sheet, over two pages: the password entry (at most
// six ASCII letters and digits) and "Verifying...". OK checks the password
// with the receiver ("CHECKPASSWORD" on its text command port, TCP 8121) on a
// thread of its own and closes accepted when the answer holds "success";
// otherwise the entry page shows "Password error!" in red for another try.
// Nothing in the program opens it.
//
//   PassWorddialog dialog;
//   if (dialog.showForAddress("192.0.2.2")) ...   // exec: true once accepted
//   if (dialog.showForDevice(&listed)) ...        // true at once when no password is needed
//
// The receiver's address is copied when the dialog opens: the listed record
// may be pruned while a check runs. A check still running when the dialog is
// opened again no longer acts on it. The password is never logged.

#include "app/threadkit.h"

#include <QDialog>
#include <QList>
#include <QMutex>
#include <QString>

namespace Ui {
class PassWorddialog;
}
class QShowEvent;
struct MdnsDeviceInfo;

class PassWorddialog : public QDialog {
    Q_OBJECT
public:
    explicit PassWorddialog(QWidget *parent = nullptr);
    ~PassWorddialog() override;

    // For a listed receiver: true without showing anything when its feature
    // text says no password is needed; else runs the dialog and returns
    // whether it ended accepted. False at once when the dialog is showing.
    bool showForDevice(const MdnsDeviceInfo *device);
    // For a typed address: runs the dialog; false at once when it is showing.
    bool showForAddress(QString address);
    // The feature text as a signed 32-bit hexadecimal number (0 when it is
    // not one) has the password bit 0x40.
    static bool isHavePassword(const QString &featureText);
    // The entry page with the "Input Password" prompt in black.
    void resetInputPage();

    // The fixed size for a primary screen of the given width.
    static QSize sizeForScreenWidth(int screenWidth);

signals:
    void SignalNotifyStatus(int status); // 0 checking, 1 accepted, -1 refused or no answer
    // From a check's thread to the UI thread.
    void checkFinished(quint64 check, int status);

public slots:
    void on_btn_close_clicked();
    void on_btn_Cancel_clicked();
    void on_btn_OK_clicked();
    void changeLayoutStatus(int status);
    // The check; runs on the thread that OK started for it.
    void doWork();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private slots:
    void onCheckFinished(quint64 check, int status);

private:
    struct CheckRequest {
        quint64 id = 0;
        QString host;
        QString password;
    };
    int runCheck(const CheckRequest &request);

    Ui::PassWorddialog *ui;
    QString password;
    QString address;
    QString deviceAddress; // copied from the listed receiver
    bool byAddress = false;

    // Each opening and each OK get a new id; only the latest check acts.
    quint64 currentCheck = 0;
    // Each check thread takes one request; the result carries its id.
    QMutex checksMutex;
    QList<CheckRequest> pendingChecks;
    OneShotThreads checks; // joined before the dialog goes
};
