/*
 * Captures the sheet once as a template with placeholders for font size and corner radius, then
 * fills both for each new size. The radius is derived from the captured pair, so repeated scaling
 * does not add up rounding losses.
 */
#include "widgets/VEditPlainText.h"

#include "widgets/sheettext.h"

#include <QRegularExpression>

VEditPlainText::VEditPlainText(QWidget *parent) : QPlainTextEdit(parent) {}

VEditPlainText::~VEditPlainText() = default;

int VEditPlainText::captureStyleTemplate(int)
{
    if (!capturePending)
        return -1;
    capturePending = false;
    const QString sheet = styleSheet();
    const QStringList parts = sheet.split(QLatin1Char(';'));
    const QStringList fontParts = sheettext::containing(parts, QStringLiteral("font-size"));
    if (!fontParts.isEmpty()) {
        capturedFontSize = sheettext::readNumber(fontParts.first(), {QStringLiteral("font-size: "),
                                                                      QStringLiteral("px")});
        styleTemplate = sheet;
        styleTemplate.replace(QRegularExpression(QStringLiteral("font-size: ?\\d+px")),
                              QStringLiteral("font-size: %1px"));
    }
    // Has to follow the font size step, whose assignment of the whole sheet would wipe out the
    // radius placeholder. Without a font size the template is empty, this replacement finds
    // nothing, and adaptFontSize leaves the sheet alone.
    const QStringList radiusParts = sheettext::containing(parts, QStringLiteral("border-radius"));
    if (!radiusParts.isEmpty()) {
        capturedRadius = sheettext::readNumber(radiusParts.first(), {QStringLiteral("border-radius:"),
                                                                      QStringLiteral("px")});
        styleTemplate.replace(QRegularExpression(QStringLiteral("border-radius: ?\\d+px")),
                              QStringLiteral("border-radius:%2px"));
    }
    return 0;
}

int VEditPlainText::baseFontSize() { return capturedFontSize; }

// The radius is multiplied before it is divided: 7 * 21 / 14 gives 10, while 21 / 14 first would
// give 1 and leave the radius at 7. The 64-bit product cannot overflow for int inputs.
int VEditPlainText::adaptFontSize(int px)
{
    if (styleSheet().contains(QLatin1String("image")) || styleTemplate.isEmpty())
        return 1;
    // Without a base size the radius stays as captured.
    const int radius = capturedFontSize != 0 ? int(qint64(capturedRadius) * px / capturedFontSize) : capturedRadius;
    appliedSheet = styleTemplate;
    appliedSheet.replace(QStringLiteral("%1"), QString::number(px));
    appliedSheet.replace(QStringLiteral("%2"), QString::number(radius));
    setStyleSheet(appliedSheet);
    return 0;
}

int VEditPlainText::setStyleTag(QString tag)
{
    styleTag = tag;
    return 0;
}
