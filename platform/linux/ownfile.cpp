/*
 * Opens, creates and re-identifies files meant to belong to the current user. Both openers open
 * the folder first and then work by name relative to that descriptor, so a folder renamed midway
 * does not redirect them. Opening an existing file also requires a folder that passes a check of
 * owner, mode and, if its group may write, ACL and account database. The accounts are reached
 * through a replaceable directory object, by default the system's own.
 */
#include "platform/ownfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// The folder of path, opened (a link in the folder's own path is followed),
// and the file's name in it; -1 when path names no file or the folder
// cannot be opened.
int openFolder(const QString &path, QByteArray *name)
{
    *name = QFile::encodeName(QFileInfo(path).fileName());
    // A path ending in a slash has no file name and stops here.
    if (name->isEmpty())
        return -1;
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Asks lookup(buffer, size) again with a buffer twice as large while it
// answers ERANGE, up to 1 MiB; its last answer.
template <typename Lookup>
int withRoom(std::vector<char> &buf, Lookup lookup)
{
    int err = 0;
    // From 16384 bytes, six doublings reach 1048576, where a further ERANGE is returned. The
    // pointer is fetched anew each round because resize may move the storage.
    while ((err = lookup(buf.data(), buf.size())) == ERANGE && buf.size() < (1u << 20))
        buf.resize(buf.size() * 2);
    return err;
}

class SystemAccounts : public AccountDirectory {
public:
    bool account(uid_t uid, QByteArray *name, gid_t *primaryGroup) const override
    {
        std::vector<char> buf(16384);
        struct passwd pw {}, *found = nullptr;
        withRoom(buf, [&](char *b, size_t n) { return ::getpwuid_r(uid, &pw, b, n, &found); });
        // Stays null for an unknown uid as well as for a failed lookup. The strings of pw lie in
        // buf, so the name is copied out before buf goes.
        if (!found)
            return false;
        *name = QByteArray(found->pw_name);
        *primaryGroup = found->pw_gid;
        return true;
    }
    bool group(gid_t gid, QByteArray *name, QList<QByteArray> *members) const override
    {
        std::vector<char> buf(16384);
        struct group gr {}, *found = nullptr;
        withRoom(buf, [&](char *b, size_t n) { return ::getgrgid_r(gid, &gr, b, n, &found); });
        if (!found)
            return false;
        *name = QByteArray(found->gr_name);
        members->clear();
        for (char **m = found->gr_mem; m && *m; ++m)
            members->append(QByteArray(*m));
        return true;
    }
    QList<QPair<uid_t, gid_t>> accounts() const override
    {
        // The enumeration's position is the process's own.
        static std::mutex enumerating;
        std::lock_guard<std::mutex> lock(enumerating);
        QList<QPair<uid_t, gid_t>> out;
        std::vector<char> buf(16384);
        struct passwd pw {}, *found = nullptr;
        ::setpwent();
        while (withRoom(buf, [&](char *b, size_t n) { return ::getpwent_r(&pw, b, n, &found); }) == 0 && found)
            out.append(qMakePair(found->pw_uid, found->pw_gid));
        ::endpwent();
        return out;
    }
    QByteArray nameServiceConfig() const override
    {
        QFile f(QStringLiteral("/etc/nsswitch.conf"));
        if (!f.exists())
            return QByteArray("");
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        constexpr qint64 kMax = 64 * 1024;
        // One byte past the limit is requested, so that exactly 65536 bytes are accepted and a
        // longer file is noticed.
        const QByteArray text = f.read(kMax + 1);
        return text.size() > kMax ? QByteArray() : text;
    }
};

// Not owned: the object must stay alive while checks may use it. Null selects the system's
// accounts.
std::atomic<const AccountDirectory *> testDirectory{nullptr};

const AccountDirectory &directory()
{
    static const SystemAccounts system;
    const AccountDirectory *d = testDirectory.load();
    return d ? *d : system;
}

// Whether the folder's access ACL grants anything its mode does not show: with
// named entries the group bits are the ACL's mask, not the group's own.
bool hasExtendedAcl(int dir)
{
    char buf[4096];
    const ssize_t n = ::fgetxattr(dir, "system.posix_acl_access", buf, sizeof buf);
    // Without an ACL, or on a filesystem that has none, the mode bits tell everything. Other
    // errors, such as ERANGE for a list over 4096 bytes, count as an extended ACL.
    if (n < 0)
        return !(errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP);
    constexpr size_t kHeader = 4, kEntry = 8;
    uint32_t version = 0;
    if (size_t(n) < kHeader || (size_t(n) - kHeader) % kEntry != 0)
        return true;
    std::memcpy(&version, buf, sizeof version);
    if (version != 2)
        return true;
    // A plain ACL repeats the mode in three entries, 4 + 3 * 8 = 28 bytes. A named user, a named
    // group or a mask ends the loop with true.
    for (size_t at = kHeader; at < size_t(n); at += kEntry) {
        uint16_t tag = 0;
        std::memcpy(&tag, buf + at, sizeof tag);
        constexpr uint16_t kUserObj = 0x01, kGroupObj = 0x04, kOther = 0x20;
        if (tag != kUserObj && tag != kGroupObj && tag != kOther)
            return true;
    }
    return false;
}

// This is about writing, not reading: 0755 passes, 0777 fails even with the sticky bit, and 0775
// passes only when the group is the user's private one. The folder may also be root's.
bool isPrivate(int dir, const struct stat &folder)
{
    if (folder.st_uid != ::geteuid() && folder.st_uid != 0)
        return false;
    if (folder.st_mode & S_IWOTH)
        return false;
    if (!(folder.st_mode & S_IWGRP))
        return true;
    return !hasExtendedAcl(dir) && isOwnPrivateGroup(folder.st_gid, ::geteuid());
}

} // namespace

// Returns a descriptor the caller must close, or -1 for a missing file, a link as the last part,
// something other than a regular file, or another user's file. Write access is requested only
// after a read-only descriptor has shown type and owner.
int openOwnFile(const QString &path, bool readWrite)
{
    QByteArray name;
    const int dir = openFolder(path, &name);
    if (dir < 0)
        return -1;
    struct stat folder {};
    int fd = -1;
    if (::fstat(dir, &folder) == 0 && isPrivate(dir, folder)) {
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
            // The first descriptor is still open here, which keeps its inode number from being
            // reused; equal device and inode therefore mean the same file.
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

// Makes a new file instead of emptying the old one, so a process that has the old file open keeps
// its contents. A folder under that name makes the removal fail, and the result is -1.
int createOwnFile(const QString &path)
{
    QByteArray name;
    const int dir = openFolder(path, &name);
    if (dir < 0)
        return -1;
    // Removing the name never touches what it named; O_EXCL then refuses
    // anything put there meanwhile, a link included.
    if (::unlinkat(dir, name.constData(), 0) != 0 && errno != ENOENT) {
        // Closing the folder may change errno, so the failed call's value is put back for the
        // caller.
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

// Uses lstat, so a link to the open file does not count as the file. Inode numbers are unique only
// within one device, hence both are compared.
bool isFileAt(int fd, const QString &path)
{
    struct stat a {}, b {};
    return fd >= 0 && ::fstat(fd, &a) == 0 && ::lstat(QFile::encodeName(path).constData(), &b) == 0
           && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void setAccountDirectory(const AccountDirectory *d)
{
    testDirectory.store(d);
}

// With "passwd: files [NOTFOUND=return] systemd" the bracketed action is dropped and both sources
// pass; "group: files sss" fails at sss. A null text means the configuration could not be read and
// gives false.
bool accountsAreLocal(const QByteArray &nsswitch)
{
    if (nsswitch.isNull())
        return false;
    static const QRegularExpression actions(QStringLiteral("\\[[^\\]]*\\]"));
    for (QByteArray line : nsswitch.split('\n')) {
        const int hash = line.indexOf('#');
        if (hash >= 0)
            line.truncate(hash);
        const int colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray database = line.left(colon).trimmed();
        if (database != "passwd" && database != "group")
            continue;
        const QString sources = QString::fromLatin1(line.mid(colon + 1)).replace(actions, QStringLiteral(" ")).simplified();
        for (const QString &source : sources.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (source != QLatin1String("files") && source != QLatin1String("systemd"))
                return false;
    }
    // Without a line the C library reads the local files.
    return true;
}

// The group must be the user's primary one, bear the user's name and list no members. Member lists
// need not show accounts that have the group as primary, so those are searched too: if uid 1001
// also has uid 1000's group as primary, the answer for 1000 is false.
bool isOwnPrivateGroup(gid_t gid, uid_t uid)
{
    const AccountDirectory &d = directory();
    QByteArray user, groupName;
    gid_t primary = 0;
    QList<QByteArray> members;
    if (!d.account(uid, &user, &primary) || primary != gid || !d.group(gid, &groupName, &members))
        return false;
    if (groupName.isEmpty() || groupName != user || !members.isEmpty())
        return false;
    // A network source need not list all its accounts, so the search below would prove nothing
    // there.
    if (!accountsAreLocal(d.nameServiceConfig()))
        return false;
    for (const QPair<uid_t, gid_t> &a : d.accounts())
        if (a.second == gid && a.first != uid)
            return false;
    return true;
}

} // namespace platform

