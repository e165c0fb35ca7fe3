#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "kits/logger.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
QString ensured(const QString &dir)
{
    if (!dir.isEmpty())
        QDir().mkpath(dir);
    return dir;
}

// The per-user data folder holds the log (receiver addresses, names and
// replies), the settings and crash dumps: the user's alone. A folder or file
// left open to others by an older version is closed again.
QString privateDir(const QString &dir)
{
    if (dir.isEmpty())
        return dir;
    const QByteArray path = QFile::encodeName(dir);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        QDir().mkpath(QFileInfo(dir).absolutePath());
        ::mkdir(path.constData(), 0700);
    } else if (S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0) {
        ::chmod(path.constData(), 0700);
    }
    return dir;
}

// The file, created empty 0600 when missing (the settings writer keeps the
// mode of a file it replaces), or made 0600 when others may read it.
QString privateFile(const QString &file)
{
    const QByteArray path = QFile::encodeName(file);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
    } else if (S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        ::chmod(path.constData(), 0600);
    }
    return file;
}

// A folder of this user's alone: made 0700, or an existing one of the user's
// (not a link) closed to others.
bool privateFolder(const QString &dir, QString *why)
{
    const QByteArray path = QFile::encodeName(dir);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st;
    if (::lstat(path.constData(), &st) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *why = QStringLiteral("not a folder");
        return false;
    }
    if (st.st_uid != ::getuid()) {
        *why = QStringLiteral("owned by user %1").arg(st.st_uid);
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// One file or folder under two names: a link, or a home that ignores case.
bool sameNode(const QString &a, const QString &b)
{
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    if (!canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath())
        return true;
    struct stat sa, sb;
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

QString appName()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("nortaviaClient") : name;
}
} // namespace

QString userDataDir()
{
    // AppDataLocation needs an application name; fall back to the program's own.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return privateDir(base + QLatin1Char('/') + appName());
}

QString appDataConfigDir()
{
    return ensured(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString annotationStoreDir()
{
    // Named as the program, beside its registry file: under the data folder
    // the same name is the per-user folder, whose own nortavia.ini it would share.
    const QString dir = ensured(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                + QStringLiteral("/nortaviaClient"));
    // Earlier builds kept the store in the data folder as "NortaviaClient"; its file moves here once.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QString earlierDir = data + QStringLiteral("/NortaviaClient");
    const QString earlier = earlierDir + QStringLiteral("/nortavia.ini");
    const QString now = dir + QStringLiteral("/nortavia.ini");
    if (!QFile::exists(now) && QFile::exists(earlier)) {
        // On a home that ignores case (vfat, exfat, casefold) that folder is
        // the per-user data folder and the file the user's own settings: only
        // a plain file that is neither moves.
        const QString userDir = data + QLatin1Char('/') + appName();
        struct stat st;
        const bool plain = ::lstat(QFile::encodeName(earlier).constData(), &st) == 0 && S_ISREG(st.st_mode);
        if (plain && !sameNode(earlierDir, userDir) && !sameNode(earlier, userDir + QStringLiteral("/nortavia.ini")))
            QFile::rename(earlier, now);
        else
            LOG_INFO() << "annotation store:" << earlier << "is the user's settings or not a plain file; not moved";
    }
    return dir;
}

QString annotationPictureDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Pictures");
    return dir + QStringLiteral("/VimblyBoard/");
}

QString runtimeDir()
{
    // The system's runtime folder is checked for owner and mode on the way.
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!dir.isEmpty())
        return ensured(dir);
    // In the shared temporary folder anyone may have made the folder first:
    // its owner could then take over the socket and the locks in it.
    const QString fallback = QDir::tempPath() + QStringLiteral("/nortavia-") + QString::number(::getuid());
    QString why;
    if (privateFolder(fallback, &why))
        return fallback;
    LOG_ERROR() << "runtime folder " << fallback << " refused: " << why;
    return QString();
}

QString downloadDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Downloads");
    return ensured(dir);
}

QString desktopDir()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/Desktop");
    return ensured(dir);
}

QString settingsIniPath() { return privateFile(userDataDir() + QStringLiteral("/settings.ini")); }
QString nortaviaIniPath() { return privateFile(userDataDir() + QStringLiteral("/nortavia.ini")); }
QString logFilePath() { return userDataDir() + QStringLiteral("/nortavia.txt"); }

} // namespace platform
