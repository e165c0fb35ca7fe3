#pragma once
// The download window of the self-update: what is being done, how far, and
// Cancel, which ends the program. A plain frameless window.

#include <QDialog>
#include <QString>

class QAbstractButton;

namespace Ui {
class UpdateProgressDialog;
}

class UpdateProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateProgressDialog(QWidget *parent = nullptr);
    ~UpdateProgressDialog() override;

    // "512 Bytes", "1.50 KB", "1,024.00 KB" (the locale's separators).
    static QString formatSize(qint64 bytes);
    // The download failed or its file failed the check, and nothing has come since.
    bool hasFailed() const { return m_failed; }

public slots:
    void EventDownloadStart();
    void EventDownloadFinish(QString path);
    void EventDownloadProgress(qint64 received, qint64 total);
    void EventDownloadError();
    // The download was refused: the disk has no room for it.
    void EventDownloadNoSpace();
    void EventCheckingFile();
    void EventCheckingFileFailed();
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    Ui::UpdateProgressDialog *ui;
    bool m_failed = false;
};
