#pragma once
// The list of discovered receivers: one row per address, sorted by name,
// pruned when a receiver stops answering.

#include "connection/MdnsDeviceInfo.h"

#include <QCollator>
#include <QListWidget>
#include <QMutex>

// Same record: equal ip, feature text and name (the integers are not compared).
bool containsDevice(const QList<MdnsDeviceInfo> &list, MdnsDeviceInfo device);
// Index of the first element with the same ip but another name or feature text, or -1.
int indexOfChangedDevice(const QList<MdnsDeviceInfo> &list, MdnsDeviceInfo device);

// The longer side of the primary screen's whole area, in pixels.
int getScreenLongerSide();

class VimblyDeviceListView : public QListWidget {
    Q_OBJECT
public:
    explicit VimblyDeviceListView(QWidget *parent = nullptr);
    ~VimblyDeviceListView() override;

    // The process-wide view, or null before it exists.
    static VimblyDeviceListView *instance();

    void updateDevices(const QList<MdnsDeviceInfo> *batch);
    void pruneDevices();
    void clearDevices();
    void autoConnect();
    // Any thread: copies the first entry with this address into *out.
    bool findDeviceByIp(const QString &ip, MdnsDeviceInfo *out);
    int findInsertPosition(const QList<MdnsDeviceInfo> &list, const MdnsDeviceInfo &device);
    void addDeviceRow(const MdnsDeviceInfo &device, int row);

    // Read on the UI thread only.
    const QList<MdnsDeviceInfo> &entries() const { return m_entries; }
    int rowHeight() const { return m_rowHeight; }

public slots:
    void connect_device(QString ip, QString name, QString sn);

signals:
    void connect_device_signal(QString ip, QString name, QString sn);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void removeRowAt(int row);

    QList<MdnsDeviceInfo> m_entries;
    QMutex m_listMutex;
    QList<MdnsDeviceInfo> m_seen;
    int m_rowHeight = 60;
    int m_lastDragY = 0;
    QCollator m_collator;
};
