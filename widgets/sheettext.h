#pragma once
// Small readers of style-sheet text shared by the styled widgets.

#include <QString>
#include <QStringList>

namespace sheettext {

// The parts of a split that contain the text (case-sensitive), in order.
QStringList containing(const QStringList &parts, const QString &text);

// A decimal integer, surrounding white space allowed; 0 when the text is none.
int toIntOrZero(const QString &text);

// The part with each removal applied in turn, then read as an integer.
int readNumber(QString part, const QStringList &removals);

} // namespace sheettext
