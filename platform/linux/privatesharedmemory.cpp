/*
 * Reads one 32-bit integer out of the System V segment that a QSharedMemory key names, on
 * condition that no other account can have made it or can write to it.
 */
#include "platform/privatesharedmemory.h"

#include <QFile>
#include <QSharedMemory>

#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace platform {

bool readPrivateSharedInt(const QString &key, qint32 *value)
{
    if (!value)
        return false;
    // The System V key QSharedMemory derives from its key file.
    const QByteArray file = QFile::encodeName(QSharedMemory(key).nativeKey());
    const key_t ipcKey = ::ftok(file.constData(), 'Q');
    if (ipcKey == key_t(-1))
        return false;
    // No IPC_CREAT and a size of 0: an existing segment is found, a missing one is not made.
    const int id = ::shmget(ipcKey, 0, 0);
    if (id < 0)
        return false;
    shmid_ds info;
    if (::shmctl(id, IPC_STAT, &info) != 0)
        return false;
    const uid_t me = ::geteuid();
    // Mode 0600 passes, 0640 does not; owner and creator must both be this account.
    if (info.shm_perm.uid != me || info.shm_perm.cuid != me || (info.shm_perm.mode & 0077) != 0
        || info.shm_segsz < sizeof(qint32)) {
        return false;
    }
    void *at = ::shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void *>(-1))
        return false;
    std::memcpy(value, at, sizeof(qint32));
    ::shmdt(at);
    return true;
}

} // namespace platform
