#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace platform {

namespace {
// One argument of an Exec line, quoted as the desktop entry format asks.
QString quotedArgument(const QString &arg)
{
    QString out;
    for (const QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        if (c.unicode() < 0x20)
            continue; // a line break would end the key
        out += c;
    }
    return QLatin1Char('"') + out + QLatin1Char('"');
}

// The value escapes of the format: a backslash becomes "\\\\".
QString escapedValue(QString v)
{
    return v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
}
} // namespace

QString autostartEntryPath(const QString &name)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + name + QStringLiteral(".desktop");
}

bool setAutostartEntry(const QString &name, const QString &program, const QStringList &arguments)
{
    const QString path = autostartEntryPath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString exec;
    if (!program.isEmpty()) {
        QStringList parts{quotedArgument(program)};
        for (const QString &a : arguments)
            parts << quotedArgument(a);
        exec = parts.join(QLatin1Char(' '));
    }
    // Written by hand: the settings class would escape the group's space.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream out(&file);
    out.setCodec("UTF-8");
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << name << "\n"
        << "Exec=" << escapedValue(exec) << "\n";
    // An entry that starts nothing is also marked hidden, which disables it.
    if (exec.isEmpty())
        out << "Hidden=true\n";
    out.flush();
    return file.commit();
}

QString autostartCommand(const QString &name)
{
    QFile file(autostartEntryPath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&file);
    in.setCodec("UTF-8");
    bool inEntry = false;
    QString exec;
    bool hidden = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inEntry = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inEntry)
            continue;
        if (line.startsWith(QLatin1String("Exec=")))
            exec = line.mid(5).replace(QLatin1String("\\\\"), QLatin1String("\\"));
        else if (line == QLatin1String("Hidden=true"))
            hidden = true;
    }
    return hidden ? QString() : exec;
}

} // namespace platform
