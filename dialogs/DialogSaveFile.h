#pragma once
// DialogSaveFile: asks the user whether to take a file that the receiver
// offers. Save opens a save-file dialog in the download folder, proposing the
// offered name; Cancel refuses; ten seconds without a decision end the offer
// as timed out. The main window keeps one, built without a parent:
//
//   dialog->showMessage(receiverName, fileName);   // starts the 10 s limit
//   if (dialog->exec() == QDialog::Accepted)       // 1; 0 refused; 10 timed out
//       download into dialog->getSavePath();
//
// The offered name comes from the receiver: it is reduced to a plain base
// name (safeFileName) before it is shown or proposed, and both names are shown
// as text, never as markup.

#include <QDialog>
#include <QDeadlineTimer>
#include <QString>
#include <QTimer>

#include <functional>

namespace Ui {
class DialogSaveFile;
}

class DialogSaveFile : public QDialog {
    Q_OBJECT
public:
    // exec()'s answer when the offer ran out of time.
    static const int kTimedOut = 10;
    static const int kLimitMs = 10000;

    explicit DialogSaveFile(QWidget *parent = nullptr);
    ~DialogSaveFile() override;

    void showMessage(QString receiverName, QString fileName);
    QString getSavePath() const { return m_savePath; }
    // The name proposed for the last offer.
    QString fileName() const { return m_fileName; }
    QString messageText() const;

    // The last path component of name with separators, control and
    // direction characters removed, at most 255 UTF-8 bytes; "received_file"
    // when nothing usable is left (empty, "." or "..").
    static QString safeFileName(const QString &name);

    // Replaces the platform's save-file dialog (tests): gets the proposed
    // path, answers the chosen one or empty.
    using Chooser = std::function<QString(const QString &proposedPath)>;
    static void setSaveFileChooser(Chooser chooser);

public slots:
    void on_btn_cancel_clicked();
    void on_btn_save_clicked();
    void checkTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Ui::DialogSaveFile *ui;
    QString m_fileName;
    QString m_savePath;
    QTimer m_timer;
    quint32 m_shownTick = 0;
};
