#pragma once
// One row of the device list: name, address and a connect button.

#include "connection/MdnsDeviceInfo.h"

#include <QWidget>

namespace Ui {
class VimblyDeviceItemWidget;
}

class VimblyDeviceItemWidget : public QWidget {
    Q_OBJECT
public:
    VimblyDeviceItemWidget(QWidget *parent, const MdnsDeviceInfo &device);
    ~VimblyDeviceItemWidget() override;

    const MdnsDeviceInfo &device() const { return m_device; }

signals:
    void connect_device(QString ip, QString name, QString sn);

private slots:
    void on_btnConnect_clicked();

private:
    Ui::VimblyDeviceItemWidget *ui;
    MdnsDeviceInfo m_device;
    float m_scale = 1.0f;
};
