#include "platform/desktoplink.h"

#include <QSaveFile>

namespace platform {

namespace {
QString quoted(const QString &item)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : item) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        // A literal percent sign would be read as a field code.
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out + QLatin1Char('"');
}
} // namespace

QString desktopEntryString(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            continue; // no other control character belongs in a line
        else
            out += c;
    }
    return out;
}

QString desktopEntryExec(const QString &program, const QStringList &arguments)
{
    QStringList items{quoted(program)};
    for (const QString &a : arguments)
        items << quoted(a);
    // The Exec value is itself a string of the format: its backslashes and
    // line breaks are escaped once more.
    return desktopEntryString(items.join(QLatin1Char(' ')));
}

bool createLink(const QString &target, const QStringList &arguments, const QString &workDir, quint16 hotKey,
                const QString &description, int showCommand, const QString &linkPath, const QString &name,
                QFileDevice::Permissions permissions)
{
    Q_UNUSED(hotKey);
    Q_UNUSED(showCommand);
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + desktopEntryString(name) + QLatin1Char('\n');
    if (!description.isEmpty())
        text += QStringLiteral("Comment=") + desktopEntryString(description) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + desktopEntryExec(target, arguments) + QLatin1Char('\n');
    if (!workDir.isEmpty())
        text += QStringLiteral("Path=") + desktopEntryString(workDir) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");

    QSaveFile file(linkPath);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Set before anything is written, so a password never sits in a readable file.
    if (!file.setPermissions(permissions) || file.write(text.toUtf8()) < 0) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace platform
