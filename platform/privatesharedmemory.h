#pragma once
// Reading a shared-memory segment that another program of this user fills
// (segments made with QSharedMemory under a key). Segments under a fixed key
// can be made by any local account, so only one that this user created and
// owns, and that no other account may write, is read. The segment's lock is
// not taken: another account could hold it for ever.

#include <QString>
#include <QtGlobal>

namespace platform {

// The segment's first 32-bit integer; false when there is no such segment,
// it is too small, or it is not private to this user.
bool readPrivateSharedInt(const QString &key, qint32 *value);

} // namespace platform
