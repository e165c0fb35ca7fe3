/*
 * Shows a modal waiting window with one of two pages and reports its cancel button through a
 * signal. Cancelling records the key state, closes the window and only then emits, so a directly
 * connected handler finds the dialog hidden and m_keysAtCancel set.
 */
#include "dialogs/DialogLoading.h"
#include "ui_DialogLoading.h"

#include "dialogs/DialogFrame.h"
#include "platform/windowstacking.h"

DialogLoading::DialogLoading(QWidget *parent) : QDialog(parent), ui(new Ui::DialogLoading)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Tool);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kLoading);
    for (QWidget *w : {static_cast<QWidget *>(ui->label_loading), static_cast<QWidget *>(ui->label_loading_2),
                       static_cast<QWidget *>(ui->btn_cancel_request)})
        dialogframe::setFontPixels(w, s, 16);
    ui->stackedWidget->setCurrentIndex(0);
    setModal(true);
}

DialogLoading::~DialogLoading()
{
    delete ui;
}

void DialogLoading::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

void DialogLoading::showLoading(bool connecting)
{
    ui->stackedWidget->setCurrentIndex(connecting ? 0 : 1);
    // Modality takes effect when a window is shown, so it is set before show().
    setModal(true);
    show();
}

void DialogLoading::on_btn_cancel_request_clicked()
{
    // Read before reject(), because hiding the window can change which window is active.
    m_keysAtCancel = platform::keysWithThisProgram();
    reject();
    emit cancelConnectSignal();
}
