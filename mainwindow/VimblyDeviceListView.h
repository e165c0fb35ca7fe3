#pragma once
// The list of discovered receivers: one row per entry of the device
// directory, which keeps them sorted by name and prunes the silent ones. The
// view only shows the directory; the connect procedures ask the directory.

#include "connection/DeviceDirectory.h"

#include <QListWidget>

class VimblyDeviceListView : public QListWidget {
    Q_OBJECT
public:
    // Shows the process-wide directory, starting with what it lists now.
    explicit VimblyDeviceListView(QWidget *parent = nullptr);
    ~VimblyDeviceListView() override;

    // The process-wide view, or null before it exists. UI thread only.
    static VimblyDeviceListView *instance();

    // Merges a batch into the directory; the caller keeps the batch.
    void updateDevices(const QList<MdnsDeviceInfo> *batch);
    void pruneDevices();
    void clearDevices();
    void autoConnect();
    // Any thread: the directory's lookup (the widget is not touched).
    bool findDeviceByIp(const QString &ip, MdnsDeviceInfo *out);
    int findInsertPosition(const QList<MdnsDeviceInfo> &list, const MdnsDeviceInfo &device);
    void addDeviceRow(const MdnsDeviceInfo &device, int row);

    // The directory's entries; row i shows entry i.
    MdnsDeviceList entries() const { return m_directory->entries(); }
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

    DeviceDirectory *m_directory;
    int m_rowHeight = 60;
    int m_lastDragY = 0;
};
