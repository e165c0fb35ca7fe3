/*
 * Writes a desktop launcher that starts a cast to one receiver, and reads back the password kept
 * for it. createShortcutWithInfor derives a file name, builds the arguments, stores the password,
 * writes the link and only then removes the launcher recorded earlier. A failing step returns
 * false before the later ones, so the recorded path changes only after a link was written.
 * shortcutPassword looks under the same address key, so both functions must be given the address
 * in the same form.
 */
#include "dialogs/desktopshortcut.h"

#include "app/settings.h"
#include "kits/logger.h"
#include "platform/desktoplink.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const int kMaxFileNameLength = 64;
const QString kSuffix = QStringLiteral(".desktop");

// Turns text into a single file name part: "TV/Room:1" becomes "TV_Room_1". A name such as "..."
// comes out empty, which makes shortcutFileName try the fallback.
QString safeComponent(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const bool reserved = QStringLiteral("/\\:*?\"<>|").contains(c);
        out += (reserved || c.unicode() < 0x20 || c.unicode() == 0x7F) ? QLatin1Char('_') : c;
    }
    out = out.trimmed();
    // No hidden file, no "." or "..".
    while (out.startsWith(QLatin1Char('.')))
        out.remove(0, 1);
    // The cut can leave a space at the end, hence the second trim. The limit does not count the
    // suffix.
    return out.left(kMaxFileNameLength).trimmed();
}

bool inFolder(const QString &path, const QString &folder)
{
    return QFileInfo(path).absoluteDir() == QDir(folder);
}

QString passwordKey(const QString &address)
{
    return QStringLiteral("ShortcutPassword/") + address;
}

} // namespace

QString shortcutFileName(const QString &linkName, const QString &fallback)
{
    QString name = safeComponent(linkName);
    if (name.isEmpty())
        name = safeComponent(fallback);
    // Without a usable name the result is empty rather than a bare suffix; createShortcutWithInfor
    // takes that as a failure.
    return name.isEmpty() ? QString() : name + kSuffix;
}

bool createShortcutWithInfor(const ReceiverSessionInfo &receiver, StartCommandState command, bool extendScreen)
{
    const QString desktop = platform::desktopDir();
    const QString target = QCoreApplication::applicationFilePath();
    const QString workDir = QFileInfo(target).absolutePath() + QLatin1Char('/');

    QString linkName = receiver.name;
    if (linkName.isEmpty())
        linkName = receiver.ip;
    else if (linkName == QLatin1String("Vimbly"))
        linkName = QStringLiteral("Vimbly(1)");
    const QString fileName = shortcutFileName(linkName, receiver.ip);
    const QString linkPath = QDir(desktop).filePath(fileName);
    if (desktop.isEmpty() || fileName.isEmpty() || !inFolder(linkPath, desktop)) {
        LOG_WARN() << "createShortcutWithInfor: no file name for this receiver";
        return false;
    }

    QStringList arguments{receiver.ip};
    // extendScreen wins over the mode: mode 2 with it set still gives ShareExtendScreen. Modes
    // other than 2 and 3 fall through to ShareScreen.
    if (extendScreen || command.mode == 3)
        arguments << QStringLiteral("ShareExtendScreen");
    else if (command.mode == 2)
        arguments << QStringLiteral("TVMirror");
    else
        arguments << QStringLiteral("ShareScreen");
    arguments << QStringLiteral("Shortcut");

    LOG_DEBUG().noquote() << "lnkName:" << linkPath;
    LOG_DEBUG().noquote() << "parameter:" << arguments.join(QLatin1Char(' '));
    LOG_DEBUG().noquote() << "AppPath:" << target;
    LOG_DEBUG().noquote() << "appDir:" << workDir;

    // The password first: a launcher is never there without what it needs.
    // An empty one clears what an earlier shortcut kept.
    if (!writeIniValue(platform::nortaviaIniPath(), passwordKey(receiver.ip), receiver.password)) {
        LOG_WARN() << "createShortcutWithInfor: the password could not be kept";
        return false;
    }
    // rwxr-xr-x: a launcher the desktop may start
    const QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // On failure the earlier launcher and its recorded path stay as they were, though the password
    // has already been written.
    if (!platform::createLink(target, arguments, workDir, 0, QStringLiteral("Vimbly lnk to share screen"), 0,
                              linkPath, linkName, permissions))
        return false;

    // The earlier shortcut goes only once the new one is there, and only if
    // it is one of ours on the desktop.
    const QString old = getShortcutPath();
    // When old equals linkPath the new launcher took the same name, and removing it would delete
    // what was just written.
    if (!old.isEmpty() && old != linkPath && old.endsWith(kSuffix) && inFolder(old, desktop))
        QFile::remove(old);
    setShortcutPath(linkPath);
    return true;
}

QString shortcutPassword(const QString &address)
{
    if (address.isEmpty())
        return QString();
    return readIniValue(platform::nortaviaIniPath(), passwordKey(address), QString()).toString();
}
