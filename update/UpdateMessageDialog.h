#pragma once
// The new-version window: the service's release text with Upgrade and Cancel.
// An ordinary titled window; its close box ends the program.

#include <QByteArray>
#include <QDialog>

namespace Ui {
class UpdateMessageDialog;
}

class UpdateMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateMessageDialog(QWidget *parent = nullptr);
    ~UpdateMessageDialog() override;

    int versionCode() const { return m_versionCode; }

signals:
    void EventdownLoadVersion();
    void EventCancel();
    void EventIgnore();

public slots:
    void on_BtnOk_clicked();
    void on_BtnCancel_clicked();
    void Slot_EventNewVersion(QByteArray body);
    void on_BtnIgnore_clicked();
    // Escape declines the offer as Cancel does, so the main window comes back.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::UpdateMessageDialog *ui;
    int m_versionCode = 0;
};
