#include "app/settings.h"
#include "app/windowgrant.h"

#include "kits/logger.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>

#include <algorithm>

#include <sys/stat.h>
#include <time.h>

namespace {

// Lines the ini reader cannot take: a section header without its "]", or a
// line that is neither a comment nor "key=value". QSettings reports these only
// the first time it reads a file and serves its cached, partly parsed content
// afterwards, so the check is made here on every read.
bool looksMalformed(const QByteArray &content)
{
    bool continued = false;
    for (const QByteArray &raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        const bool wasContinued = continued;
        continued = line.endsWith('\\');
        if (wasContinued || line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            if (!line.contains(']'))
                return true;
            continue;
        }
        if (!line.contains('='))
            return true;
    }
    return false;
}

// Settings files are small; a larger one is no settings file of ours (and
// reading, splitting and checking it at every read would keep a core busy).
const qint64 kMaxSettingsFileBytes = 1024 * 1024;

QMutex g_oversizedMutex;
QSet<QString> g_oversizedTold; // refused to readers, and said so once

// Writers run on more than one thread (the receiver stores its address from
// the key's thread): a file is moved aside, and rewritten, by one at a time.
QMutex g_writeMutex;

// Whether the file's size allows reading it; a refusal is logged once per
// file (again after it has been small in between).
bool readableSize(const QString &path, qint64 size)
{
    QMutexLocker lock(&g_oversizedMutex);
    if (size <= kMaxSettingsFileBytes) {
        g_oversizedTold.remove(path);
        return true;
    }
    if (!g_oversizedTold.contains(path)) {
        g_oversizedTold.insert(path);
        LOG_WARN().noquote() << "settings file" << path << "is larger than 1 MiB; using the defaults";
    }
    return false;
}

// The cursor's loop (60 times a second) and the sound's (every 10 ms) read
// their settings each time: a file unchanged since it was last read whole is
// not read again. A file changed within the last second is always read: its
// times are too coarse to tell two quick changes of the same size apart.
struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    bool operator==(const FileStamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct ReadFile {
    FileStamp stamp;
    QHash<QString, QVariant> values; // an invalid value: the key is absent
};

QMutex g_readMutex;
QHash<QString, ReadFile> g_read;

// The file's stamp, when it is a settings file old enough to be trusted.
bool settledStamp(const QString &path, FileStamp *out)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t newest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
    if (now.tv_sec - newest < 2)
        return false;
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->size = st.st_size;
    out->mtime = st.st_mtim;
    out->ctime = st.st_ctim;
    return true;
}

int readSettingsInt(const QString &key, const char *def)
{
    return readIniValue(platform::settingsIniPath(), key, QString::fromLatin1(def)).toInt();
}

} // namespace

QVariant readIniValue(const QString &path, const QString &key, const QVariant &def)
{
    FileStamp stamp;
    const bool settled = settledStamp(path, &stamp);
    if (settled) {
        QMutexLocker lock(&g_readMutex);
        const auto file = g_read.constFind(path);
        if (file != g_read.constEnd() && file->stamp == stamp) {
            const auto value = file->values.constFind(key);
            if (value != file->values.constEnd())
                return value->isValid() ? *value : def;
        }
    }
    QFile file(path);
    if (file.exists()) {
        if (!readableSize(path, file.size()))
            return def;
        if (!file.open(QIODevice::ReadOnly) || QFileInfo(path).isDir()) {
            LOG_WARN().noquote() << "settings file" << path << "cannot be read; using the default of" << key;
            return def;
        }
        // One byte more than allowed tells a file that has grown since.
        const QByteArray content = file.read(kMaxSettingsFileBytes + 1);
        if (!readableSize(path, content.size()))
            return def;
        if (looksMalformed(content)) {
            LOG_WARN().noquote() << "settings file" << path << "is malformed; using the default of" << key;
            return def;
        }
    }
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    const auto status = settings.status(); // (Xlib defines Status)
    if (status != QSettings::NoError) {
        LOG_WARN().noquote() << "settings file" << path
                             << (status == QSettings::AccessError ? "cannot be read" : "is malformed")
                             << "; using the default of" << key;
        return def;
    }
    const QVariant value = settings.value(key);
    if (settled) {
        QMutexLocker lock(&g_readMutex);
        ReadFile &read = g_read[path];
        if (!(read.stamp == stamp)) {
            read.stamp = stamp;
            read.values.clear();
        }
        read.values.insert(key, value);
    }
    return value.isValid() ? value : def;
}

bool writeIniValue(const QString &path, const QString &key, const QVariant &value)
{
    QMutexLocker writing(&g_writeMutex);
    {
        QMutexLocker lock(&g_readMutex);
        g_read.remove(path);
    }
    if (QFileInfo(path).size() > kMaxSettingsFileBytes) {
        // Rewriting it would read it whole first: it is kept aside, and the settings start afresh.
        const QString aside = path + QStringLiteral(".too-big");
        QFile::remove(aside);
        if (!QFile::rename(path, aside)) {
            LOG_WARN().noquote() << "settings file" << path << "is larger than 1 MiB and cannot be moved aside;"
                                 << key << "is not stored";
            return false;
        }
        LOG_WARN().noquote() << "settings file" << path << "is larger than 1 MiB; moved aside to" << aside
                             << "and started afresh";
    }
    QSettings::Status status;
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setIniCodec("UTF-8");
        settings.setValue(key, value);
        settings.sync();
        status = settings.status();
    }
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    if (status != QSettings::NoError) {
        LOG_WARN().noquote() << "settings file" << path << "cannot be written; " << key << "is not stored";
        return false;
    }
    return true;
}

int readHardwareEncode() { return readSettingsInt(QStringLiteral("HardwareEncode"), "1"); }
int readExtendScreenEnable() { return readSettingsInt(QStringLiteral("extend_screen_enable"), "0"); }
int readVolumeSetting() { return readSettingsInt(QStringLiteral("/other/volume"), "100"); }
int readVirtualAudioEnable() { return readSettingsInt(QStringLiteral("virtual_audio_enable"), "1"); }

QString readUpdateUrl()
{
    return readIniValue(platform::settingsIniPath(), QStringLiteral("update_url"), QString()).toString().trimmed();
}

QString readUpdateAppKey()
{
    return readIniValue(platform::settingsIniPath(), QStringLiteral("update_app_key"), QString()).toString().trimmed();
}

QString readPinLookupUrl()
{
    return readIniValue(platform::settingsIniPath(), QStringLiteral("pin_lookup_url"), QString()).toString().trimmed();
}

QString readMakerName()
{
    const QString name =
        readIniValue(platform::settingsIniPath(), QStringLiteral("maker_name"), QString()).toString().trimmed();
    return name.isEmpty() ? QStringLiteral("Nortavia") : name;
}

QString readMakerWebsite()
{
    return readIniValue(platform::settingsIniPath(), QStringLiteral("maker_website"), QString()).toString().trimmed();
}

int readAspectRatio()
{
    return readIniValue(platform::nortaviaIniPath(), QStringLiteral("AspectRatio"), 0).toInt();
}

QString readClientName()
{
    return readIniValue(platform::nortaviaIniPath(), QStringLiteral("client_name"), QString()).toString();
}

namespace {
QString readShortcut(const QString &key, const QString &def)
{
    const QString chord = readIniValue(platform::nortaviaIniPath(), key, QString()).toString();
    return chord.isEmpty() ? def : chord;
}
} // namespace

QString getCastShortcut()
{
    return readShortcut(QStringLiteral("/other/CastShortcut"), QStringLiteral("Ctrl+E"));
}

QString getPauseCastShortcut()
{
    return readShortcut(QStringLiteral("/other/PauseCastShortcut"), QStringLiteral("Ctrl+P"));
}

QString getMuteShortcut()
{
    return readShortcut(QStringLiteral("/other/MuteShortcut"), QStringLiteral("Ctrl+Alt+M"));
}

void saveCastShortcut(const QString &chord)
{
    writeIniValue(platform::nortaviaIniPath(), QStringLiteral("/other/CastShortcut"), chord);
}

void savePauseCastShortcut(const QString &chord)
{
    writeIniValue(platform::nortaviaIniPath(), QStringLiteral("/other/PauseCastShortcut"), chord);
}

void saveMuteShortcut(const QString &chord)
{
    writeIniValue(platform::nortaviaIniPath(), QStringLiteral("/other/MuteShortcut"), chord);
}

QString getShortcutPath()
{
    return readIniValue(platform::nortaviaIniPath(), QStringLiteral("/other/ShortcutPath"), QString()).toString();
}

void setShortcutPath(const QString &path)
{
    writeIniValue(platform::nortaviaIniPath(), QStringLiteral("/other/ShortcutPath"), path);
}

void saveClientName(const QString &name)
{
    writeIniValue(platform::nortaviaIniPath(), QStringLiteral("client_name"), name);
}

int readInviteCastAutoAccept()
{
    // "true" written by hand is not a number: 0, as callers compare with 1.
    return readSettingsInt(QStringLiteral("invate_cast_auto_accept"), "1");
}

namespace {
void saveSettingsFlag(const QString &key, bool on)
{
    writeIniValue(platform::settingsIniPath(), key, on ? 1 : 0);
}
} // namespace

void saveSetting(QString key, QString value)
{
    writeIniValue(platform::settingsIniPath(), key, value);
}

void saveVolumeSetting(int volume)
{
    saveSetting(QStringLiteral("/other/volume"), QString::number(volume));
}

void saveHardwareEncode(bool on)
{
    saveSettingsFlag(QStringLiteral("HardwareEncode"), on);
}

void saveInviteCastAutoAccept(bool on)
{
    saveSettingsFlag(QStringLiteral("invate_cast_auto_accept"), on);
}

void saveExtendScreenEnable(bool on)
{
    saveSettingsFlag(QStringLiteral("extend_screen_enable"), on);
}

void saveVirtualAudioEnable(bool on)
{
    saveSettingsFlag(QStringLiteral("virtual_audio_enable"), on);
}

QString readScreenCastToken()
{
    return readIniValue(platform::settingsIniPath(), QStringLiteral("screencast_restore_token"), QString())
        .toString()
        .trimmed();
}

void saveScreenCastToken(const QString &token)
{
    writeIniValue(platform::settingsIniPath(), QStringLiteral("screencast_restore_token"), token);
}

QString readScreenCastWindowToken()
{
    return readIniValue(platform::settingsIniPath(), QStringLiteral("screencast_window_restore_token"), QString())
        .toString()
        .trimmed();
}

void saveScreenCastWindowToken(const QString &token)
{
    writeIniValue(platform::settingsIniPath(), QStringLiteral("screencast_window_restore_token"), token);
}
