/*
 * Builds one row of the device list from a receiver's data, scaled to the screen, and reports a
 * click on its button with that receiver's address, name and feature. The row keeps its own device
 * record, and the signal is filled from that, not from the labels, whose name may be shortened.
 * Connecting is left to whoever listens to the signal.
 */
#include "mainwindow/VimblyDeviceItemWidget.h"

#include "platform/displaygeometry.h"
#include "ui_VimblyDeviceItemWidget.h"

#include <QFontMetrics>

namespace {
QFont sizedFont(const QFont &base, double pixels)
{
    QFont f(base);
    // Cut to whole pixels and held at 1 or more, because Qt rejects a pixel size of 0 or less. At
    // scale 1.5, 16 becomes 24.
    f.setPixelSize(qMax(1, int(pixels)));
    f.setWeight(QFont::Normal);
    return f;
}
} // namespace

VimblyDeviceItemWidget::VimblyDeviceItemWidget(QWidget *parent, const MdnsDeviceInfo &device)
    : QWidget(parent), ui(new Ui::VimblyDeviceItemWidget), m_device(device)
{
    ui->setupUi(this);
    setFocusPolicy(Qt::NoFocus);
    const int longer = getScreenLongerSide();
    int nameWidth = 200;
    // Screens up to 1920 keep the default scale and a name width of 200. At 2560 the scale is
    // about 1.33 and the width 266, cut from 266.67.
    if (longer > 1920) {
        m_scale = float(longer) / 1920.0f;
        nameWidth = int(200.0 * longer / 1920.0);
    }
    ui->btnConnect->setFont(sizedFont(font(), 16 * m_scale));
    ui->ip->setFont(sizedFont(font(), 12 * m_scale));
    ui->name->setFont(sizedFont(font(), 16 * m_scale));
    ui->time->setFont(sizedFont(font(), 12 * m_scale));
    // Receiver names are shown as they are, never as rich text.
    ui->name->setTextFormat(Qt::PlainText);
    ui->ip->setTextFormat(Qt::PlainText);
    // Measured with the label's own font, so the font has to be set before this line. A longer
    // name ends in an ellipsis.
    ui->name->setText(QFontMetrics(ui->name->font()).elidedText(m_device.name, Qt::ElideRight, nameWidth));
    ui->ip->setText(m_device.ip);
    ui->btnConnect->setText(tr("connect"));
    setWindowTitle(QString());
}

VimblyDeviceItemWidget::~VimblyDeviceItemWidget()
{
    delete ui;
}

void VimblyDeviceItemWidget::on_btnConnect_clicked()
{
    emit connect_device(m_device.ip, m_device.name, m_device.feature);
}
