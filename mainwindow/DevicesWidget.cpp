/*
 * Connects the page's widgets to two helpers: the list view does the work on devices, and
 * AddressEntry handles the typed address, its text, focus and Return key. The page's own logic is
 * the timer, whose tick prunes the list. Refreshing, pausing and resuming all act on that one
 * timer, and each start begins a full interval.
 */
#include "mainwindow/DevicesWidget.h"

#include "connection/ConnectServerHelper.h"
#include "kits/logger.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "mainwindow/addressentry.h"
#include "mainwindow/devicepages.h"
#include "mainwindow/picturesize.h"
#include "mainwindow/pixelfont.h"
#include "ui_DevicesWidget.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>

DevicesWidget::DevicesWidget(QWidget *parent) : QWidget(parent), ui(new Ui::DevicesWidget)
{
    // Besides creating the widgets, setupUi connects the on_<object>_<signal> slots by name.
    // Renaming a button or such a slot breaks the link without a compile error.
    ui->setupUi(this);
    // Comes after setupUi because it is given the widgets made there, and before the connects
    // because the slots use m_entry.
    m_entry.reset(new AddressEntry("DevicesWidget", ui->lineEdit_pincode, ui->label_empty, ui->btn_enter));
    ui->lineEdit_pincode->setPlaceholderText(tr("str_input_ip_pincode"));
    ui->lineEdit_pincode->setValidator(
        new QRegularExpressionValidator(QRegularExpression(devicepages::entryPattern()), ui->lineEdit_pincode));
    ui->label_empty->hide();
    // textChanged also fires when code sets the text, so the entry hears of that as well as of
    // typing.
    connect(ui->lineEdit_pincode, &QLineEdit::textChanged, this, &DevicesWidget::textChangeEvent);
    connect(ui->lineEdit_pincode, &MyLineEdit::focusChangeSignal, this, &DevicesWidget::lineEditFocusChangeEvent);
    connect(ui->listWidget, &VimblyDeviceListView::connect_device_signal, ConnectServerHelper::instance(),
            &ConnectServerHelper::on_clicked_connect_device);
    connect(&m_refreshTimer, &QTimer::timeout, this, &DevicesWidget::clearUselessDevices);
    m_refreshTimer.start(m_refreshInterval);
}

DevicesWidget::~DevicesWidget()
{
    // Frees only the struct of pointers. The widgets are children of the page and go later, in the
    // QWidget destructor, so they still exist while m_entry is destroyed.
    delete ui;
}

VimblyDeviceListView *DevicesWidget::listView() const
{
    return ui->listWidget;
}

void DevicesWidget::setScale(float scale)
{
    m_scale = scale;
    // Fractions are cut off: a scale of 1.25 gives 1075 x 737, from 737.5.
    resize(int(860 * scale), int(590 * scale));
    setPixelFont(ui->label_devices_title, 18 * scale, QFont::Bold);
    setPixelFont(ui->btn_expansion, 14 * scale);
    setPixelFont(ui->lineEdit_pincode, 16 * scale);
    setPixelFont(ui->label_ssid, 16 * scale);
    setPixelFont(ui->label_empty, 15 * scale);
    // Nothing shows the history button again.
    fixPictureSizes(this, {{"btn_refresh_devices", 32, 32}, {"btn_enter", 30, 30}, {"btn_expansion", 180, 32}}, scale);
    ui->btn_expansion->hide();
}

void DevicesWidget::updateDevices(const QList<MdnsDeviceInfo> *batch)
{
    ui->listWidget->updateDevices(batch);
}

void DevicesWidget::autoConnect()
{
    ui->listWidget->autoConnect();
}

bool DevicesWidget::isEmpty() const
{
    return ui->listWidget->count() == 0;
}

void DevicesWidget::refreshDevices()
{
    ui->listWidget->clearDevices();
    if (m_refreshTimer.isActive())
        m_refreshTimer.stop();
    // Starting over gives the receivers that report again a whole interval before the next prune.
    m_refreshTimer.start(m_refreshInterval);
}

void DevicesWidget::on_btn_refresh_devices_clicked()
{
    refreshDevices();
}

void DevicesWidget::setRefreshPaused(bool paused)
{
    // The time already run is not kept: paused 7 s into the interval, the timer needs another full
    // 10 s after resuming.
    m_refreshTimer.stop();
    if (!paused)
        m_refreshTimer.start(m_refreshInterval);
}

void DevicesWidget::clearUselessDevices()
{
    LOG_DEBUG() << "DevicesWidget::clearUselessDevices";
    ui->listWidget->pruneDevices();
    // Sent on each tick that finds the list empty, even if it was empty before, so receivers must
    // cope with repeats.
    if (ui->listWidget->count() == 0)
        emit signalShowEmpty();
}

void DevicesWidget::clearInput()
{
    m_entry->clearInput();
}

void DevicesWidget::focusInput()
{
    m_entry->focusInput();
}

void DevicesWidget::submitAddress(QString ip)
{
    m_entry->submitAddress(ip);
}

void DevicesWidget::setNetworkText(QString text)
{
    // A network's name is chosen by whoever runs it: never markup.
    ui->label_ssid->setTextFormat(Qt::PlainText);
    ui->label_ssid->setText(text);
}

void DevicesWidget::textChangeEvent(QString name)
{
    m_entry->textChanged(name);
}

void DevicesWidget::lineEditFocusChangeEvent(bool focusIn)
{
    m_entry->focusChanged(focusIn);
}

void DevicesWidget::on_btn_enter_clicked()
{
    m_entry->submit();
}

void DevicesWidget::on_btn_expansion_clicked(bool checked)
{
    emit showHistorySignal(checked);
}

void DevicesWidget::keyPressEvent(QKeyEvent *event)
{
    // A key the entry did not use is ignored so that Qt offers it to the parent widget.
    if (!m_entry->returnPressed(event))
        event->ignore();
}
