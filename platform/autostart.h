#pragma once
// Starting a program with the user's session: a freedesktop autostart entry
// "<config>/autostart/<name>.desktop" stands for the value <name> under the
// user's Run key.

#include <QString>
#include <QStringList>

namespace platform {

// Writes the entry so that the session starts program with arguments; an
// empty program keeps the entry but starts nothing (its command is empty).
// The file is written whole or not at all; false when it could not be.
bool setAutostartEntry(const QString &name, const QString &program, const QStringList &arguments);
// The entry's command line as written (empty when there is no entry or it starts nothing).
QString autostartCommand(const QString &name);
// "<config>/autostart/<name>.desktop".
QString autostartEntryPath(const QString &name);

} // namespace platform
