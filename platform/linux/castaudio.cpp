/*
 * Loads and unloads the cast_audio null sink, and can keep it across sound-server restarts by
 * editing the user's default.pa. Installing loads the module first and touches the file only if
 * that worked; removing goes on to the file whatever the unloading returned. Two text functions
 * work out the new content, and the file helpers around them write or delete by comparing it with
 * the old. Both directions recognise earlier work by the marker texts and the nortavia.client=1
 * property, so these must stay in step.
 */
#include "platform/castaudio.h"

#include "kits/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {
namespace audio {

// The nortavia.client=1 property is also what isOurLoadLine searches for; without it an added line
// would not be found again, and each install would append another.
const char *const kCastAudioModuleArgs =
    "sink_name=cast_audio sink_properties=\"device.description='cast audio' nortavia.client=1\"";

namespace {
const char *const kMarkLine = "### nortaviaClient: the virtual audio cable (remove this line and the next to undo)";
const char *const kHeaderLine = "### nortaviaClient: the server's own start-up file, then the virtual audio cable";
const char *const kSystemStartup = "/etc/pulse/default.pa";

QByteArray loadLine()
{
    return QByteArray("load-module module-null-sink ") + kCastAudioModuleArgs;
}

// A commented-out line fails the prefix test, so it counts as absent.
bool isOurLoadLine(const QByteArray &line)
{
    const QByteArray t = line.trimmed();
    return t.startsWith("load-module module-null-sink") && t.contains("nortavia.client=1");
}
} // namespace

QString userSoundServerStartupFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/pulse/default.pa");
}

QByteArray startupWithCastAudio(const QByteArray &current, bool existed, const QString &systemFile)
{
    // Returning the input unchanged lets the caller's comparison skip the write, so repeated
    // installs add the pair once.
    for (const QByteArray &line : current.split('\n'))
        if (isOurLoadLine(line))
            return current;
    QByteArray out;
    if (existed) {
        out = current;
        if (!out.isEmpty() && !out.endsWith('\n'))
            out += '\n';
    } else {
        // A user file replaces the server's own: include it first.
        out = QByteArray(kHeaderLine) + "\n.include " + QFile::encodeName(systemFile) + "\n";
    }
    return out + kMarkLine + "\n" + loadLine() + "\n";
}

QByteArray startupWithoutCastAudio(const QByteArray &current, bool *nothingLeft)
{
    QList<QByteArray> kept;
    bool ours = false;
    for (const QByteArray &line : current.split('\n')) {
        const QByteArray t = line.trimmed();
        if (t == kMarkLine || isOurLoadLine(line))
            continue;
        // The header shows that the include line came from here; without it a lone .include is
        // taken as the user's and the file is kept.
        if (t == kHeaderLine) {
            ours = true;
            continue;
        }
        kept << line;
    }
    // Splitting text that ends in a line break leaves an empty last item; it goes here and one
    // break is put back below.
    while (!kept.isEmpty() && kept.last().trimmed().isEmpty())
        kept.removeLast();
    QByteArray out = kept.join('\n');
    if (!out.isEmpty())
        out += '\n';
    if (nothingLeft) {
        // Only the include we wrote ourselves is left.
        const bool onlyInclude =
            kept.size() == 1 && kept.first().trimmed().startsWith(".include ") && ours;
        *nothingLeft = kept.isEmpty() || onlyInclude;
    }
    return out;
}

namespace {

// QSaveFile replaces the target only on commit, so a failed write leaves the old start-up file
// whole.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

void persistCastAudio()
{
    const QString path = userSoundServerStartupFile();
    QFile f(path);
    const bool existed = f.exists();
    // Without a start-up file of PulseAudio's own there is nothing to extend.
    if (!existed && !QFile::exists(QLatin1String(kSystemStartup))) {
        LOG_INFO() << "cast audio: no sound-server start-up file, the device lasts until the server restarts";
        return;
    }
    QByteArray current;
    if (existed && f.open(QIODevice::ReadOnly))
        current = f.readAll();
    const QByteArray next = startupWithCastAudio(current, existed, QLatin1String(kSystemStartup));
    if (next != current && !writeFile(path, next)) {
        LOG_WARN() << "cast audio: cannot write" << path;
    }
}

void unpersistCastAudio()
{
    const QString path = userSoundServerStartupFile();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray current = f.readAll();
    f.close();
    bool nothingLeft = false;
    const QByteArray next = startupWithoutCastAudio(current, &nothingLeft);
    if (nothingLeft) {
        // With the user file gone, the server falls back to its own start-up file.
        QFile::remove(path);
    } else if (next != current && !writeFile(path, next)) {
        LOG_WARN() << "cast audio: cannot write" << path;
    }
}

} // namespace

// The server side (loadCastAudioModule, unloadCastAudioModules) lives beside the
// other sound-server calls.
bool loadCastAudioModule();
int unloadCastAudioModules();

bool installCastAudioSink(bool persist)
{
    if (!loadCastAudioModule())
        return false;
    if (persist)
        persistCastAudio();
    return true;
}

bool removeCastAudioSink()
{
    const int removed = unloadCastAudioModules();
    unpersistCastAudio();
    // Zero unloaded modules still counts as success; only a negative result is a failure.
    return removed >= 0;
}

} // namespace audio
} // namespace platform
