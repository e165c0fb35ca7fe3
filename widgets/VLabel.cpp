/*
 * Keeps a label's sheet as a list of template lines, so that font size and colour can be changed
 * separately and the sheet put together again. captureStyleTemplate has to run first, as it fills
 * the template that adaptFontSize and setColor work on. A line height found in the sheet is
 * applied through the label's text, as rich text, instead of through the sheet.
 */
#include "widgets/VLabel.h"

#include "widgets/screenfactor.h"
#include "widgets/sheettext.h"

#include <QRegularExpression>

namespace {
// Needs exactly one space after the colon; other spellings do not match.
const QRegularExpression &fontSizePattern()
{
    static const QRegularExpression re(QStringLiteral("font-size: (\\d+)px"));
    return re;
}
} // namespace

VLabel::VLabel(QWidget *parent)
    : QLabel(parent), initialObjectName(objectName()),
      appliedSheet(QStringLiteral("color:%1;\nfont-size:%2px;\nfont-family:%3;")), colour(QStringLiteral("black"))
{
}

VLabel::~VLabel() = default;

void VLabel::captureStyleTemplate(int)
{
    if (!capturePending)
        return;
    capturePending = false;
    const QString sheet = styleSheet();
    // Leaves the base size at 0 and the template empty, so adaptFontSize refuses later calls too.
    if (sheet.contains(QLatin1String("image")))
        return;
    const QStringList lines = sheet.split(QLatin1Char('\n'));
    const QStringList fontLines = sheettext::containing(lines, QStringLiteral("font-size"));
    const QStringList heightLines = sheettext::containing(lines, QStringLiteral("line-height"));
    if (!fontLines.isEmpty()) {
        capturedFontSize = float(sheettext::readNumber(fontLines.first(), {QStringLiteral("font-size: "),
                                                                            QStringLiteral("px;")}));
        styleTemplate = sheet;
        styleTemplate.replace(fontSizePattern(), QStringLiteral("font-size: %1px"));
    }
    if (!heightLines.isEmpty()) {
        // A line height written as the sheet's other declarations, with its
        // semicolon, is read as well as one without.
        QString h = heightLines.first();
        h.remove(QStringLiteral("line-height: "));
        h.remove(QStringLiteral("px"));
        h = h.trimmed();
        if (h.endsWith(QLatin1Char(';')))
            h.chop(1);
        capturedLineHeight = float(sheettext::toIntOrZero(h));
        // Wraps the text the label has now. The capture runs once, so this step cannot nest a
        // second wrapper.
        setLineHeightText(text(), horizontalScreenFactor());
    }
    templateLines = styleTemplate.split(QLatin1Char('\n'));
}

// Called before a capture, this reads the size alone and ends the pending state. A later
// captureStyleTemplate then returns at once and the label can no longer be scaled, so capture
// first.
float VLabel::baseFontSize()
{
    if (capturePending) {
        capturePending = false;
        const QRegularExpressionMatch m = fontSizePattern().match(styleSheet());
        capturedFontSize = m.hasMatch() ? float(m.captured(1).toInt()) : 0.0f;
    }
    return capturedFontSize;
}

int VLabel::adaptFontSize(int px)
{
    if (capturePending || styleSheet().contains(QLatin1String("image")) || styleTemplate.isEmpty())
        return -1;
    // Works on a copy so that templateLines keeps its placeholder for the next size. The font size
    // must fill a line by itself, without indentation, to be found.
    QStringList lines = templateLines;
    fontLineIndex = lines.indexOf(QStringLiteral("font-size: %1px;"));
    if (fontLineIndex >= 0)
        lines[fontLineIndex].replace(QStringLiteral("%1"), QString::number(px));
    appliedSheet = lines.join(QLatin1Char('\n'));
    setStyleSheet(appliedSheet);
    setMargin(0);
    return 0;
}

int VLabel::setColor(QString newColour)
{
    if (capturePending)
        return -1;
    colour = newColour;
    colourLineIndex = -1;
    for (int i = 0; i < templateLines.size(); ++i) {
        if (templateLines.at(i).contains(QLatin1String("color:"))) {
            colourLineIndex = i;
            break;
        }
    }
    // Changes the template itself, so the colour survives later font size changes. A sheet without
    // a colour line gains none.
    if (colourLineIndex >= 0)
        templateLines[colourLineIndex] = QStringLiteral("color:") + colour + QStringLiteral(";\n");
    // Applies the sheet again at the screen-scaled base size, not at the size last passed to
    // adaptFontSize.
    adaptFontSize(screenWidthScaled(capturedFontSize));
    return 0;
}

void VLabel::setLineHeightText(QString newText, float factor)
{
    if (capturedLineHeight <= 0.0f) {
        setText(newText);
        return;
    }
    // A captured height of 24 at factor 1.25 is written as 30px, and 18 as 22.5px: fractions are
    // kept here, unlike in font sizes.
    const float height = capturedLineHeight * factor;
    setText(QStringLiteral("<html><head/><body><p style='line-height:") + QString::number(double(height), 'g', 6) +
            QStringLiteral("px'>") + newText + QStringLiteral("</p></body></html>"));
}
