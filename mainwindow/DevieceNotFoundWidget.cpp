/*
 * Shows the searching animation and passes typed addresses to AddressEntry, which receives text,
 * focus, button and Return events from the slots here. The network state is set from outside in
 * two independent calls, one for the text and one for the look of the page. The movie is started
 * on construction and belongs to the page, not to the label showing it.
 */
#include "mainwindow/DevieceNotFoundWidget.h"

#include "mainwindow/addressentry.h"
#include "mainwindow/devicepages.h"
#include "mainwindow/picturesize.h"
#include "mainwindow/pixelfont.h"
#include "ui_DevieceNotFoundWidget.h"

#include <QKeyEvent>
#include <QMovie>
#include <QRegularExpressionValidator>

DevieceNotFoundWidget::DevieceNotFoundWidget(QWidget *parent) : QWidget(parent), ui(new Ui::DevieceNotFoundWidget)
{
    ui->setupUi(this);
    // The entry works on widgets that setupUi has just made, and the slots connected below rely on
    // it.
    m_entry.reset(new AddressEntry("DevieceNotFoundWidget", ui->lineEdit_pincode, ui->label_empty, ui->btn_enter));
    // The movie lives as long as the page, which lives as long as the window.
    m_movie = new QMovie(QStringLiteral(":/res/ui/main_finding.gif"));
    ui->label_find_device_gif->setMovie(m_movie);
    m_movie->start();
    ui->btn_help->hide();
    ui->btn_help_text->hide();
    ui->label_empty->hide();
    ui->lineEdit_pincode->setPlaceholderText(tr("str_input_ip_pincode"));
    ui->lineEdit_pincode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[A-Za-z0-9.]{0,15}")), ui->lineEdit_pincode));
    connect(ui->lineEdit_pincode, &QLineEdit::textChanged, this, &DevieceNotFoundWidget::textChangeEvent);
    connect(ui->lineEdit_pincode, &MyLineEdit::focusChangeSignal, this,
            &DevieceNotFoundWidget::lineEditFocusChangeEvent);
}

DevieceNotFoundWidget::~DevieceNotFoundWidget()
{
    // The movie was made without a parent and QLabel does not take ownership in setMovie, so it
    // has to be deleted here.
    delete m_movie;
    delete ui;
}

void DevieceNotFoundWidget::setScale(float scale)
{
    m_scale = scale;
    // The same base size as the DevicesWidget page, so at equal scale one can take the other's
    // place without a jump.
    resize(int(860 * scale), int(590 * scale));
    setPixelFont(ui->label_connect_same_net, 18 * scale);
    setPixelFont(ui->label_current_net, 16 * scale);
    setPixelFont(ui->lineEdit_pincode, 16 * scale);
    setPixelFont(ui->btn_help_text, 16 * scale);
    setPixelFont(ui->label_empty, 15 * scale);
    fixPictureSizes(this, {{"btn_enter", 30, 30}, {"btn_help", 34, 34}, {"btn_expansion", 180, 32}}, scale);
    ui->btn_expansion->hide();
}

void DevieceNotFoundWidget::setNetworkText(QString text)
{
    // Set before the text, so a network called "<b>x</b>" shows those characters instead of a bold
    // x.
    ui->label_current_net->setTextFormat(Qt::PlainText);
    ui->label_current_net->setText(text);
}

void DevieceNotFoundWidget::setNetworkOk(bool ok)
{
    if (ok) {
        // Runs on each call with true, not just when the network comes back, so a repeated call
        // resets the entry as well.
        m_entry->clearInput();
        ui->label_connect_same_net->show();
        ui->widget_pincode->show();
        ui->label_current_net->setStyleSheet(QStringLiteral("color:#9A9A9A;"));
    } else {
        ui->label_connect_same_net->hide();
        ui->widget_pincode->hide();
        // Just the colour changes here; the wording stays whatever setNetworkText last set.
        ui->label_current_net->setStyleSheet(QStringLiteral("color:red;"));
    }
}

void DevieceNotFoundWidget::clearInput()
{
    m_entry->clearInput();
}

void DevieceNotFoundWidget::focusInput()
{
    m_entry->focusInput();
}

void DevieceNotFoundWidget::submitAddress(QString ip)
{
    m_entry->submitAddress(ip);
}

void DevieceNotFoundWidget::textChangeEvent(QString name)
{
    m_entry->textChanged(name);
}

void DevieceNotFoundWidget::lineEditFocusChangeEvent(bool focusIn)
{
    m_entry->focusChanged(focusIn);
}

void DevieceNotFoundWidget::on_btn_enter_clicked()
{
    m_entry->submit();
}

void DevieceNotFoundWidget::keyPressEvent(QKeyEvent *event)
{
    // Key events arrive accepted, so without ignore() an unused key would end here.
    if (!m_entry->returnPressed(event))
        event->ignore();
}
