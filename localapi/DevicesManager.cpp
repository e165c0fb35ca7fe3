/*
 * Discovery batches arrive through a signal at updateDeviceList and go into m_devices, which a
 * repeating timer prunes; the JSON list and the address lookup both read that same directory.
 */
#include "localapi/DevicesManager.h"

#include "connection/desktop_mdns.h"

#include <QJsonObject>
#include <QMutex>

DevicesManager *DevicesManager::getInstance()
{
    // Held across test and creation, so threads racing on the first call get one instance. Timer
    // and slots belong to the thread that called first, which must run an event loop.
    static QMutex creation;
    static DevicesManager *instance = nullptr;
    QMutexLocker lock(&creation);
    if (!instance)
        instance = new DevicesManager(true);
    return instance;
}

DevicesManager::DevicesManager(bool startDiscovery, QObject *parent) : QObject(parent)
{
    m_clearTimer.setInterval(m_clearInterval);
    connect(&m_clearTimer, &QTimer::timeout, this, &DevicesManager::clearUselessDevices);
    m_clearTimer.start();
    if (startDiscovery) {
        m_discovery = new desktop_mdns;
        connect(m_discovery, SIGNAL(notifyResults(void *)), this, SLOT(updateDeviceList(void *)));
        m_discovery->startThread();
    }
}

DevicesManager::~DevicesManager()
{
    delete m_discovery; // stops its loop first
}

void DevicesManager::updateDeviceList(void *data)
{
    m_devices.takeBatch(data);
}

void DevicesManager::clearUselessDevices()
{
    m_devices.prune();
}

void DevicesManager::getDeviceListJson(int &length, QJsonArray &data) const
{
    const MdnsDeviceList entries = m_devices.entries();
    // Set from this snapshot, while data is only appended to: an array passed in non-empty ends up
    // longer than length.
    length = entries.size();
    for (const MdnsDeviceInfo &d : entries)
        data.append(QJsonObject{{QStringLiteral("name"), d.name}, {QStringLiteral("ip"), d.ip}});
}

bool DevicesManager::findDevice(QString ip, MdnsDeviceInfo &out) const
{
    return m_devices.findDeviceByIp(ip, &out);
}
