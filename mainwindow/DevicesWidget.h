#pragma once
// The device-list page: the receivers discovery reports (VimblyDeviceListView),
// a refresh button, the address entry and the current network's name. It owns
// the list's prune timer: every 10 s the receivers no batch reported since the
// last tick leave the list, and an empty list emits signalShowEmpty.

#include "connection/MdnsDeviceInfo.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class DevicesWidget;
}
class AddressEntry;
class VimblyDeviceListView;

class DevicesWidget : public QWidget {
    Q_OBJECT
public:
    explicit DevicesWidget(QWidget *parent = nullptr);
    ~DevicesWidget() override;

    static const int kRefreshIntervalMs = 10000;

    void setScale(float scale);
    // Merges one discovery batch (the caller keeps it).
    void updateDevices(const QList<MdnsDeviceInfo> *batch);
    void autoConnect();
    bool isEmpty() const;
    void refreshDevices();
    // Stops pruning while paused (a cast), restarts the 10 s tick otherwise.
    void setRefreshPaused(bool paused);
    void clearInput();
    void focusInput();
    void submitAddress(QString ip);
    void setNetworkText(QString text);

    VimblyDeviceListView *listView() const;
    QTimer *refreshTimer() { return &m_refreshTimer; }

signals:
    void signalShowEmpty();
    void showHistorySignal(bool show);

public slots:
    void clearUselessDevices();
    void textChangeEvent(QString name);
    void lineEditFocusChangeEvent(bool focusIn);

private slots:
    void on_btn_refresh_devices_clicked();
    void on_btn_enter_clicked();
    void on_btn_expansion_clicked(bool checked);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::DevicesWidget *ui;
    float m_scale = 1.0f;
    QTimer m_refreshTimer;
    int m_refreshInterval = kRefreshIntervalMs;
    std::unique_ptr<AddressEntry> m_entry;
};
