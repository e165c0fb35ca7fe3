#pragma once
// The receivers that discovery reports: one entry per address, sorted by
// name, pruned when a receiver stops answering. This is the list the device
// list widget shows and the connect procedures look receivers up in, so that
// no worker thread ever touches a widget.
//
// Threads: lookups and copies (findDeviceByIp, entries, count) are safe from
// any thread; they copy under the directory's lock. Changes (merge,
// takeBatch, prune, clear) run on the directory's own thread, the UI thread
// in the program, so the change signals reach a view there in order.

#include "connection/MdnsDeviceInfo.h"

#include <QCollator>
#include <QMutex>
#include <QObject>

// Same record: equal ip, feature text and name (the integers are not compared).
bool containsDevice(const QList<MdnsDeviceInfo> &list, MdnsDeviceInfo device);
// Index of the first element with the same ip but another name or feature text, or -1.
int indexOfChangedDevice(const QList<MdnsDeviceInfo> &list, MdnsDeviceInfo device);

class DeviceDirectory : public QObject {
    Q_OBJECT
public:
    explicit DeviceDirectory(QObject *parent = nullptr);
    ~DeviceDirectory() override;

    // The process-wide directory, created on first use (from any thread) and
    // never deleted; it belongs to the application's thread.
    static DeviceDirectory *instance();

    // Merges one discovery batch; the caller keeps it. For each record in
    // order: a listed entry with the same address but another name or
    // feature text is removed; the record is remembered as seen; when it is
    // not listed as it stands, it is inserted before the first entry whose
    // name does not order before its own.
    void merge(const MdnsDeviceList &batch);
    // Takes over a batch as desktop_mdns::notifyResults hands it out (a heap
    // MdnsDeviceList), merges it and deletes it. Null is ignored.
    void takeBatch(void *batch);
    // Removes the entries no batch reported since the last prune, then
    // forgets what was seen.
    void prune();
    // Empties the entries and the seen list.
    void clear();

    // Any thread: copies the first entry with this address into *out (all
    // fields) and returns true; false leaves *out as it was.
    bool findDeviceByIp(const QString &ip, MdnsDeviceInfo *out) const;
    // Any thread: a copy of the entries, in order.
    MdnsDeviceList entries() const;
    int count() const;

    // Index before which device goes in list: the first entry whose name is
    // not ordered before device's name (Chinese collation), else the end.
    int findInsertPosition(const MdnsDeviceList &list, const MdnsDeviceInfo &device) const;

signals:
    // Each change of the entries, emitted after it is made and in order, so
    // that applying them one by one keeps row i showing entry i.
    void deviceRemoved(int index);
    void deviceInserted(int index, const MdnsDeviceInfo &device);
    void cleared();

private:
    struct Change {
        int index;
        bool inserted;
        MdnsDeviceInfo device;
    };
    void emitChanges(const QList<Change> &changes);

    mutable QMutex m_mutex; // guards the entries and the seen list
    MdnsDeviceList m_entries;
    MdnsDeviceList m_seen;
    QCollator m_collator;
};
