/*
 * Turns the font size in the sheet into a placeholder once, then writes each requested size into a
 * fresh copy of that template.
 */
#include "widgets/VEditLine.h"

#include "widgets/sheettext.h"

#include <QRegularExpression>

VEditLine::VEditLine(QWidget *parent) : QLineEdit(parent) {}

VEditLine::~VEditLine() = default;

int VEditLine::captureStyleTemplate(int)
{
    if (!capturePending)
        return -1;
    // Cleared even when no font size is found, so a sheet set after the first call is never
    // captured.
    capturePending = false;
    const QString sheet = styleSheet();
    const QStringList fontParts =
        sheettext::containing(sheet.split(QLatin1Char(';')), QStringLiteral("font-size"));
    if (!fontParts.isEmpty()) {
        capturedFontSize = sheettext::readNumber(fontParts.first(), {QStringLiteral("font-size: "),
                                                                      QStringLiteral("px")});
        styleTemplate = sheet;
        // The base is the first font size, but the placeholder replaces every match: a sheet with
        // 16px and 12px gets one common size on adaptation.
        styleTemplate.replace(QRegularExpression(QStringLiteral("font-size: ?\\d+px")),
                              QStringLiteral("font-size: %1px"));
    }
    return 0;
}

int VEditLine::baseFontSize() { return capturedFontSize; }

int VEditLine::adaptFontSize(int px)
{
    if (styleSheet().contains(QLatin1String("image")) || styleTemplate.isEmpty())
        return 1;
    appliedSheet = styleTemplate;
    appliedSheet.replace(QStringLiteral("%1"), QString::number(px));
    setStyleSheet(appliedSheet);
    return 0;
}

int VEditLine::setStyleTag(QString tag)
{
    styleTag = tag;
    return 0;
}
