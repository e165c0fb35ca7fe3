/*
 * Keeps the current list of receivers and tells views how it changed. Batches come in through
 * takeBatch and merge, which update the sorted entries and a second list of records seen since the
 * last prune; prune then drops the entries missing from that second list. Both collect their edits
 * under the lock and emit them only after releasing it, because a slot that calls entries() or
 * count() takes the same lock again.
 */
#include "connection/DeviceDirectory.h"

#include <QCoreApplication>
#include <QLocale>

#include <memory>

namespace {
bool sameDevice(const MdnsDeviceInfo &a, const MdnsDeviceInfo &b)
{
    return a.ip == b.ip && a.feature == b.feature && a.name == b.name;
}
} // namespace

bool containsDevice(const QList<MdnsDeviceInfo> &list, MdnsDeviceInfo device)
{
    for (const MdnsDeviceInfo &d : list)
        if (sameDevice(d, device))
            return true;
    return false;
}

int indexOfChangedDevice(const QList<MdnsDeviceInfo> &list, MdnsDeviceInfo device)
{
    for (int i = 0; i < list.size(); ++i) {
        const MdnsDeviceInfo &d = list.at(i);
        if (d.ip == device.ip && (d.name != device.name || d.feature != device.feature))
            return i;
    }
    return -1;
}

DeviceDirectory::DeviceDirectory(QObject *parent) : QObject(parent)
{
    // Lets a record travel through queued signal connections, which copy their arguments by
    // registered type.
    qRegisterMetaType<MdnsDeviceInfo>();
    m_collator.setLocale(QLocale(QLocale::Chinese, QLocale::AnyCountry));
}

DeviceDirectory::~DeviceDirectory() = default;

DeviceDirectory *DeviceDirectory::instance()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together.
    static DeviceDirectory *directory = [] {
        auto *d = new DeviceDirectory;
        // The first call may come from a connect worker, whose thread ends
        // soon: the directory belongs to the application's (UI) thread, where
        // the queued batches and the views' slots run.
        if (QCoreApplication *app = QCoreApplication::instance())
            d->moveToThread(app->thread());
        return d;
    }();
    return directory;
}

int DeviceDirectory::findInsertPosition(const MdnsDeviceList &list, const MdnsDeviceInfo &device) const
{
    // On equal names the new record goes before the listed one, as the loop stops at the first
    // comparison that is not negative.
    for (int i = 0; i < list.size(); ++i)
        if (m_collator.compare(list.at(i).name, device.name) >= 0)
            return i;
    return list.size();
}

void DeviceDirectory::merge(const MdnsDeviceList &batch)
{
    QList<Change> changes;
    {
        QMutexLocker lock(&m_mutex);
        for (const MdnsDeviceInfo &r : batch) {
            // Removing the outdated entry first lets the record come back where its new name
            // sorts. With A, B, D listed, renaming A to C gives a removal at 0, then an insertion
            // at 1.
            const int changed = indexOfChangedDevice(m_entries, r);
            if (changed != -1) {
                m_entries.removeAt(changed);
                changes.append({changed, false, MdnsDeviceInfo()});
            }
            if (!containsDevice(m_seen, r))
                m_seen.append(r);
            if (!containsDevice(m_entries, r)) {
                const int p = findInsertPosition(m_entries, r);
                m_entries.insert(p, r);
                changes.append({p, true, r});
            }
        }
    }
    emitChanges(changes);
}

void DeviceDirectory::takeBatch(void *batch)
{
    std::unique_ptr<MdnsDeviceList> owned(static_cast<MdnsDeviceList *>(batch));
    if (owned)
        merge(*owned);
}

void DeviceDirectory::prune()
{
    QList<Change> changes;
    {
        QMutexLocker lock(&m_mutex);
        for (int i = 0; i < m_entries.size(); ++i) {
            // With A, B, C listed and only B seen, A goes at index 0 and C, by then second, at
            // index 1.
            if (!containsDevice(m_seen, m_entries.at(i))) {
                m_entries.removeAt(i);
                changes.append({i, false, MdnsDeviceInfo()});
                // The next entry has moved into this index and must be checked too.
                --i;
            }
        }
        m_seen.clear();
    }
    emitChanges(changes);
}

void DeviceDirectory::clear()
{
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
        m_seen.clear();
    }
    emit cleared();
}

void DeviceDirectory::emitChanges(const QList<Change> &changes)
{
    for (const Change &c : changes) {
        if (c.inserted)
            emit deviceInserted(c.index, c.device);
        else
            emit deviceRemoved(c.index);
    }
}

bool DeviceDirectory::findDeviceByIp(const QString &ip, MdnsDeviceInfo *out) const
{
    QMutexLocker lock(&m_mutex);
    for (const MdnsDeviceInfo &d : m_entries) {
        if (d.ip == ip) {
            if (out)
                *out = d;
            return true;
        }
    }
    return false;
}

MdnsDeviceList DeviceDirectory::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

int DeviceDirectory::count() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}
