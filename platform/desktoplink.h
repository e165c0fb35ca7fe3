#pragma once
// Desktop launchers: a freedesktop Desktop Entry (".desktop" file) that
// starts a program with its arguments, written by hand (not through an ini
// writer, which would escape the group name).

#include <QFileDevice>
#include <QString>
#include <QStringList>

namespace platform {

// The Exec value that starts program with arguments exactly as given: every
// item quoted, with the characters the format reserves escaped.
QString desktopEntryExec(const QString &program, const QStringList &arguments);
// A name or comment as the format stores it (backslash, line breaks and tabs escaped).
QString desktopEntryString(const QString &text);

// Writes the launcher at linkPath in one step (a half-written file never
// shows), with the given permissions. The hot key and the show command have
// no counterpart in a Desktop Entry and are not written. False when the file
// could not be written; nothing is left behind then.
bool createLink(const QString &target, const QStringList &arguments, const QString &workDir, quint16 hotKey,
                const QString &description, int showCommand, const QString &linkPath, const QString &name,
                QFileDevice::Permissions permissions);

} // namespace platform
