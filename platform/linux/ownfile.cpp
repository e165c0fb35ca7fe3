#include "platform/ownfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The folder of path, opened (a link in the folder's own path is followed),
// and the file's name in it; -1 when path names no file or the folder
// cannot be opened.
int openFolder(const QString &path, QByteArray *name)
{
    *name = QFile::encodeName(QFileInfo(path).fileName());
    if (name->isEmpty())
        return -1;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool isPrivate(const struct stat &folder)
{
    return (folder.st_uid == ::geteuid() || folder.st_uid == 0) && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

int openOwnFile(const QString &path, bool readWrite)
{
    QByteArray name;
    const int dir = openFolder(path, &name);
    if (dir < 0)
        return -1;
    struct stat folder {};
    int fd = -1;
    if (::fstat(dir, &folder) == 0 && isPrivate(folder)) {
        // Non-blocking: a FIFO or a device answers the open at once.
        fd = ::openat(dir, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0 && readWrite) {
            // Only a folder of this user's holds it, so it is still the file just checked.
            const int rw = ::openat(dir, name.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            struct stat again {};
            const bool same = rw >= 0 && ::fstat(rw, &again) == 0 && again.st_dev == st.st_dev
                              && again.st_ino == st.st_ino;
            ::close(fd);
            fd = same ? rw : -1;
            if (!same && rw >= 0)
                ::close(rw);
        }
    }
    ::close(dir);
    return fd;
}

int createOwnFile(const QString &path)
{
    QByteArray name;
    const int dir = openFolder(path, &name);
    if (dir < 0)
        return -1;
    // Removing the name never touches what it named; O_EXCL then refuses
    // anything put there meanwhile, a link included.
    if (::unlinkat(dir, name.constData(), 0) != 0 && errno != ENOENT) {
        const int saved = errno;
        ::close(dir);
        errno = saved;
        return -1;
    }
    const int fd = ::openat(dir, name.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const int saved = errno;
    ::close(dir);
    errno = saved;
    return fd;
}

bool isFileAt(int fd, const QString &path)
{
    struct stat a {}, b {};
    return fd >= 0 && ::fstat(fd, &a) == 0 && ::lstat(QFile::encodeName(path).constData(), &b) == 0
           && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace platform
