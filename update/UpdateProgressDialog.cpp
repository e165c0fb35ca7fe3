/*
 * Shows the state of a download: the slots set the label and the bar, and a click in the button
 * box ends the program with code 0. Only EventDownloadStart shows the window; the other slots
 * change what it displays. m_failed links them: the three failure slots set it, a start or a
 * progress report clears it, and through hasFailed it decides whether closing the window brings
 * the main window back.
 */
#include "update/UpdateProgressDialog.h"

#include "kits/logger.h"
#include "update/updateinstall.h"

#include "ui_UpdateProgressDialog.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

UpdateProgressDialog::UpdateProgressDialog(QWidget *parent) : QDialog(parent), ui(new Ui::UpdateProgressDialog)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint);
    // button returns null when the form's box has no Cancel button.
    if (QPushButton *cancel = ui->buttonBox->button(QDialogButtonBox::Cancel))
        cancel->setText(tr("Cancel"));
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int width = screen ? screen->geometry().width() : 1920;
    // A screen 1920 wide gives a window of 480 by 160.
    setFixedSize(width / 4, width / 4 / 3);
}

UpdateProgressDialog::~UpdateProgressDialog()
{
    delete ui;
}

// value carries the truncated number into the next step, while quotient keeps the fraction for
// display: 2621440 becomes 2560, then 2.5, shown as 2.50 MB. Rounding comes after the unit is
// chosen, so 1048575 stays in KB and reads 1,024.00. Three steps are the limit; larger sizes
// remain in GB.
QString UpdateProgressDialog::formatSize(qint64 bytes)
{
    qint64 value = bytes;
    double quotient = 0;
    int unit = 0;
    // Each step divides the whole number the step before left.
    while (value / 1024 >= 1 && unit < 3) {
        quotient = value / 1024.0;
        value = qint64(quotient);
        ++unit;
    }
    switch (unit) {
    case 0: return tr("%L1 Bytes").arg(value);
    case 1: return tr("%L1 KB").arg(quotient, 0, 'f', 2);
    case 2: return tr("%L1 MB").arg(quotient, 0, 'f', 2);
    default: return tr("%L1 GB").arg(quotient, 0, 'f', 2);
    }
}

void UpdateProgressDialog::EventDownloadStart()
{
    LOG_DEBUG() << "UpdateProgressDialog show";
    // The same window serves every attempt, so the failure mark, the text and a busy bar left by
    // the last one are reset here.
    m_failed = false;
    ui->progressLable->setText(tr("Updating"));
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);
    show();
}

void UpdateProgressDialog::EventDownloadProgress(qint64 received, qint64 total)
{
    m_failed = false;
    QString text = tr("Updating") + QLatin1Char('(') + formatSize(received);
    // A negative total means the size is unknown and is left out of the text.
    if (total >= 0)
        text += QLatin1Char('/') + formatSize(total);
    ui->progressLable->setText(text + QLatin1Char(')'));
    if (total > 0) {
        // The range is set again because an earlier report may have made the bar busy. 512 of 2048
        // bytes gives 25, and qBound stops at 100 when more arrives than was announced.
        ui->progressBar->setRange(0, 100);
        ui->progressBar->setValue(int(qBound<qint64>(0, received * 100 / total, 100)));
    } else {
        // No size to measure against: a busy bar.
        ui->progressBar->setRange(0, 0);
    }
}

void UpdateProgressDialog::EventCheckingFile()
{
    ui->progressLable->setText(tr("CheckingFile"));
}

void UpdateProgressDialog::EventCheckingFileFailed()
{
    m_failed = true;
    ui->progressLable->setText(tr("CheckingFileFailed"));
}

void UpdateProgressDialog::EventDownloadError()
{
    m_failed = true;
    ui->progressLable->setText(tr("DownloadError"));
}

void UpdateProgressDialog::EventDownloadNoSpace()
{
    m_failed = true;
    ui->progressLable->setText(tr("DownloadNoSpace"));
}

// Nothing is drawn here: UpdateManager's slot for the same signal opens the file and ends the
// program.
void UpdateProgressDialog::EventDownloadFinish(QString path)
{
    Q_UNUSED(path);
    LOG_DEBUG() << "UpdateProgressDialog EventDownloadFinish";
}

void UpdateProgressDialog::on_buttonBox_clicked(QAbstractButton *button)
{
    Q_UNUSED(button);
    LOG_DEBUG() << "UpdateProgressDialog closeEvent";
    quitForUpdate(0);
}
