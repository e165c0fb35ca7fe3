#pragma once
// The local control API's own list of the receivers found on the network:
// its own discovery thread and its own directory (sorted by name, a receiver
// dropped when a ten-second pass has not seen it), apart from the main
// window's list.

#include "connection/DeviceDirectory.h"
#include "connection/MdnsDeviceInfo.h"

#include <QJsonArray>
#include <QObject>
#include <QTimer>

class desktop_mdns;

class DevicesManager : public QObject {
    Q_OBJECT
public:
    // The process-wide list, created (and its discovery started) on first use.
    static DevicesManager *getInstance();

    // startDiscovery false: batches come only through updateDeviceList (tests).
    explicit DevicesManager(bool startDiscovery = true, QObject *parent = nullptr);
    ~DevicesManager() override;

    // Any thread: the number of listed receivers, and one {"name","ip"} object
    // per receiver, in list order, appended to data.
    void getDeviceListJson(int &length, QJsonArray &data) const;
    // Any thread: the first listed receiver with this address.
    bool findDevice(QString ip, MdnsDeviceInfo &out) const;

    int clearInterval() const { return m_clearInterval; }

public slots:
    // One discovery batch (a heap MdnsDeviceList, taken over and deleted).
    void updateDeviceList(void *data);
    // The pruning pass: drops the receivers not reported since the last one.
    void clearUselessDevices();

private:
    DeviceDirectory m_devices;
    QTimer m_clearTimer;
    const int m_clearInterval = 10000;
    desktop_mdns *m_discovery = nullptr;
};
