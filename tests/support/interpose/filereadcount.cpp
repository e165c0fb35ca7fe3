// A read() of the test program's own, in front of the C library's: a fortified
// inline read() from the system headers must not get in the way.
#undef _FORTIFY_SOURCE
#include "tests/support/filereadcount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <climits>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Counts {
    std::mutex mutex;
    std::map<std::string, std::string> names; // file name as the kernel shows it -> the path watched
    std::map<std::string, qint64> bytes;      // by the path watched
    std::atomic<bool> on{false};
};

Counts &counts()
{
    static Counts c;
    return c;
}

std::string kernelName(const QString &path)
{
    const QFileInfo info(path);
    return QFile::encodeName(QDir(info.absolutePath()).canonicalPath() + QLatin1Char('/') + info.fileName())
        .toStdString();
}

} // namespace

namespace filereadcount {

void watch(const QString &path)
{
    Counts &c = counts();
    const std::string key = QFile::encodeName(path).toStdString();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.names[kernelName(path)] = key;
    c.names[kernelName(path + QStringLiteral(".too-big"))] = key;
    c.bytes[key] = 0;
    c.on.store(true);
}

qint64 bytesRead(const QString &path)
{
    Counts &c = counts();
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto it = c.bytes.find(QFile::encodeName(path).toStdString());
    return it == c.bytes.end() ? -1 : it->second;
}

} // namespace filereadcount

extern "C" ssize_t read(int fd, void *buf, size_t count)
{
    const ssize_t got = ssize_t(::syscall(SYS_read, fd, buf, count));
    Counts &c = counts();
    if (got <= 0 || !c.on.load())
        return got;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return got;
    std::lock_guard<std::mutex> lock(c.mutex);
    const auto name = c.names.find(std::string(target, size_t(n)));
    if (name != c.names.end())
        c.bytes[name->second] += got;
    return got;
}
