#include "dialogs/DialogChangeName.h"
#include "ui_DialogChangeName.h"

#include "app/settings.h"
#include "connection/commandport.h"
#include "dialogs/DialogFrame.h"

#include <QHostInfo>
#include <QRegularExpressionValidator>

DialogChangeName::DialogChangeName(QWidget *parent) : QDialog(parent), ui(new Ui::DialogChangeName)
{
    ui->setupUi(this);
    dialogframe::setFlags(this, dialogframe::Variant::Plain);
    const float s = dialogframe::resizeToScreen(this, dialogframe::kChangeName);
    dialogframe::setFontPixels(ui->label_name, s, 18);
    dialogframe::setFontPixels(ui->label_tip, s, 14);
    dialogframe::setFontPixels(ui->lineEdit, s, 18);
    dialogframe::setFontPixels(ui->label_empty, s, 14);
    dialogframe::setFontPixels(ui->btn_cancel, s, 16);
    dialogframe::setFontPixels(ui->btn_ok, s, 16);
    // The close picture fills its 26-pixel slot; the row's gaps alone would
    // squash it at the design size.
    ui->btn_close->setFixedSize(int(26 * s), int(26 * s));

    // Any character but a line break or a zero byte: the name goes to the
    // receiver on a line of its own.
    ui->lineEdit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^[^\\r\\n\\x{0}]{1,13}$")), ui->lineEdit));
    ui->label_empty->hide();
    connect(ui->lineEdit, &QLineEdit::textChanged, this, &DialogChangeName::textChangeEvent);
}

DialogChangeName::~DialogChangeName()
{
    delete ui;
}

void DialogChangeName::paintEvent(QPaintEvent *)
{
    dialogframe::paint(this);
}

void DialogChangeName::readClientName()
{
    // A name written into the file by hand may hold what the entry refuses.
    ui->lineEdit->setText(commandport::singleLine(::readClientName()));
    ui->lineEdit->setFocus();
    ui->label_empty->hide();
}

void DialogChangeName::on_btn_ok_clicked()
{
    const QString name = ui->lineEdit->text().trimmed();
    if (name.isEmpty()) {
        ui->label_empty->show();
        ui->lineEdit->setFocus();
        return;
    }
    saveClientName(name);
    ui->label_empty->hide();
    emit signalNameChange();
    accept();
}

void DialogChangeName::on_btn_cancel_clicked()
{
    reject();
}

void DialogChangeName::on_btn_close_clicked()
{
    reject();
}

void DialogChangeName::textChangeEvent(QString text)
{
    if (!text.isEmpty())
        ui->label_empty->hide();
}

void initClientName(DialogChangeName *dialog, const QString &hostName)
{
    if (!readClientName().isEmpty())
        return;
    const QString name = hostName.left(DialogChangeName::kMaxNameLength);
    saveClientName(name);
    dialog->readClientName();
    dialog->setModal(true);
    dialog->show();
    if (readClientName().isEmpty())
        saveClientName(name);
}

void initClientName(DialogChangeName *dialog)
{
    initClientName(dialog, QHostInfo::localHostName());
}
