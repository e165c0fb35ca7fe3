/*
 * Sets up a small version window and passes its update button on as a signal. The constructor does
 * nearly all the work, taking flags, size and font scale from dialogframe. The on_..._clicked
 * slots are connected by name inside setupUi, so renaming a slot or its button breaks the link
 * without a compile error.
 */
#include "dialogs/DialogAbout.h"
#include "ui_DialogAbout.h"

#include "app/clientversion.h"
#include "dialogs/DialogFrame.h"

DialogAbout::DialogAbout(QWidget *parent) : QDialog(parent), ui(new Ui::DialogAbout)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Plain);
    ui->label_ver->setText(tr("Ver:%1").arg(QLatin1String(clientversion::kVersionName)));

    const float s = dialogframe::resizeToScreen(this, dialogframe::kAbout);
    dialogframe::setFontPixels(ui->label_title, s, 16);
    dialogframe::setFontPixels(ui->label_vimbly, s, 18);
    dialogframe::setFontPixels(ui->label_ver, s, 12);
    dialogframe::setFontPixels(ui->btn_update, s, 12);
    dialogframe::setFontPixels(ui->btn_policy, s, 12);
    dialogframe::setFontPixels(ui->btn_protocol, s, 12);
    dialogframe::setFontPixels(ui->label_bottom_2, s, 12);
    dialogframe::setFontPixels(ui->label_bottom, s, 12);

    // The policy and agreement links lead nowhere in this build.
    ui->btn_policy->hide();
    ui->btn_protocol->hide();
    ui->label_line->hide();
    ui->label_bottom->clear();
    ui->label_bottom_2->clear();
}

DialogAbout::~DialogAbout()
{
    // Frees only the struct of pointers; the widgets themselves are children of the dialog and go
    // with it.
    delete ui;
}

void DialogAbout::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

void DialogAbout::on_btn_close_clicked()
{
    reject();
}

void DialogAbout::on_btn_update_clicked()
{
    emit updtateClickSignal();
}
