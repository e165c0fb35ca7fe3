/*
 * Counts the attempts of a reconnect run and shows the number in a modal dialog that does not
 * block. The count and the running flag change together: a new run sets them, while the limit, a
 * stop or Cancel clears both after hiding the dialog.
 */
#include "dialogs/DialogReconnect.h"
#include "ui_DialogReconnect.h"

#include "dialogs/DialogFrame.h"

DialogReconnect::DialogReconnect(QWidget *parent) : QDialog(parent), ui(new Ui::DialogReconnect)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Tool);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kReconnect);
    dialogframe::setFontPixels(ui->label_request_msg, s, 16);
    dialogframe::setFontPixels(ui->btn_cancel_request, s, 16);
}

DialogReconnect::~DialogReconnect()
{
    delete ui;
}

void DialogReconnect::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

void DialogReconnect::setReconnecting(bool on)
{
    reconnecting = on;
    count = 0;
}

void DialogReconnect::showReconnectCount()
{
    ++count;
    // Running out of attempts emits no signal of this class; the caller learns of it from
    // isReconnecting, which is false afterwards.
    if (count > maxCount) {
        reject();
        count = 0;
        reconnecting = false;
        return;
    }
    ui->label_request_msg->setText(tr("ReconnectingTip01").arg(count).arg(maxCount));
    if (isHidden()) {
        setModal(true);
        show();
    }
}

void DialogReconnect::stopReconnect()
{
    reject();
    count = 0;
    reconnecting = false;
}

void DialogReconnect::on_btn_cancel_request_clicked()
{
    reject();
    count = 0;
    reconnecting = false;
    // The flag is already down here, so a receiver that asks isReconnecting gets false.
    emit reconnectCancelSignal();
}
