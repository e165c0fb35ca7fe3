/*
 * Picks lines out of a split sheet and reads the whole number that remains once known text is
 * removed.
 */
#include "widgets/sheettext.h"

namespace sheettext {

QStringList containing(const QStringList &parts, const QString &text)
{
    QStringList out;
    for (const QString &p : parts)
        if (p.contains(text))
            out << p;
    return out;
}

int toIntOrZero(const QString &text)
{
    bool ok = false;
    // Fractions, leftover letters and values beyond the int range fail here and become 0.
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

int readNumber(QString part, const QStringList &removals)
{
    // Every occurrence of a removal goes: "font-size: 14px;" without "font-size: " and "px;"
    // leaves "14".
    for (const QString &r : removals)
        part.remove(r);
    return toIntOrZero(part);
}

} // namespace sheettext
