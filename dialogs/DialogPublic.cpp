/*
 * Runs a small modal box that shows one page at a time and reports the pressed button as a signal.
 * Each show operation goes through beginShow first, which drops a pending close and hides a box
 * still up, then picks the page, sets its text and shows it without blocking. The two question
 * pages close directly from their button slots, while the message page closes through closeTimer.
 */
#include "dialogs/DialogPublic.h"
#include "ui_DialogPublic.h"

#include "dialogs/DialogFrame.h"
#include "kits/logger.h"

namespace {
enum Page { PageConfirm = 0, PageRequest = 1, PageMessage = 2 };
}

DialogPublic::DialogPublic(QWidget *parent) : QDialog(parent), ui(new Ui::DialogPublic)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Tool);
    setModal(true);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kPublic);
    for (QWidget *w : {static_cast<QWidget *>(ui->label_msg), static_cast<QWidget *>(ui->btn_ok),
                       static_cast<QWidget *>(ui->btn_cancel), static_cast<QWidget *>(ui->label_request_msg),
                       static_cast<QWidget *>(ui->btn_cancel_request), static_cast<QWidget *>(ui->label_msg_msg),
                       static_cast<QWidget *>(ui->btn_OK_msg)})
        dialogframe::setFontPixels(w, s, 16);
    ui->stackedWidget->setCurrentIndex(PageConfirm);

    closeTimer.setSingleShot(true);
    closeTimer.setTimerType(Qt::PreciseTimer);
    closeTimer.setInterval(kCloseDelayMs);
    connect(&closeTimer, &QTimer::timeout, this, &QDialog::accept);
}

DialogPublic::~DialogPublic()
{
    delete ui;
}

void DialogPublic::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

void DialogPublic::beginShow()
{
    // A close still pending from an earlier OK would take the new page down
    // unseen.
    closeTimer.stop();
    // Ending the earlier showing first gives the opener of that one its rejected result, and makes
    // the show that follows a fresh one.
    if (isVisible())
        reject();
}

void DialogPublic::showReceivedInvite(QString, QString msg)
{
    beginShow();
    ui->stackedWidget->setCurrentIndex(PageConfirm);
    ui->label_msg->setText(msg);
    setModal(true);
    show();
}

void DialogPublic::showCastRequest(QString, QString msg)
{
    beginShow();
    ui->stackedWidget->setCurrentIndex(PageRequest);
    ui->label_request_msg->setText(msg);
    setModal(true);
    show();
}

void DialogPublic::showMessage(QString, QString msg)
{
    LOG_DEBUG() << "DialogPublic::showMessage" << " msg:" << msg;
    beginShow();
    ui->stackedWidget->setCurrentIndex(PageMessage);
    ui->label_msg_msg->setText(msg);
    ui->btn_OK_msg->setFocus();
    setModal(true);
    show();
    raise();
    // Unless whoever opened it leaves the keys where they are.
    if (!testAttribute(Qt::WA_ShowWithoutActivating))
        activateWindow();
}

// The box is hidden before the signal goes out, so a slot that shows it again from there is not
// closed by a late accept. The Deny and Cancel slots keep the same order.
void DialogPublic::on_btn_ok_clicked()
{
    accept();
    emit allowInviteCastSignal();
}

void DialogPublic::on_btn_cancel_clicked()
{
    reject();
    emit denyInviteCastSignal();
}

void DialogPublic::on_btn_cancel_request_clicked()
{
    reject();
    emit cancelRequestSignal();
}

void DialogPublic::on_btn_OK_msg_clicked()
{
    LOG_DEBUG() << "DialogPublic::on_btn_OK_msg_clicked";
    ui->label_msg_msg->clear();
    // Pressing OK again while the box is still up restarts the single-shot timer, so the close
    // counts from the last press.
    closeTimer.start();
}
