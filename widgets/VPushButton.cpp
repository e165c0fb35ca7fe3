/*
 * Turns a button's style sheet into a template with markers for font size and corner radius, then
 * fills the markers for a requested size. captureStyleTemplate() has to run first, because
 * adaptFontSize() derives the radius from the base sizes it reads. applyPresetStyle() takes
 * another way: it composes a complete sheet from style records and needs only the captured font
 * size.
 */
#include "widgets/VPushButton.h"

#include "widgets/screenfactor.h"
#include "widgets/sheettext.h"

#include <QRegularExpression>

VPushButton::VPushButton(QWidget *parent) : QPushButton(parent) {}

VPushButton::~VPushButton() = default;

int VPushButton::captureStyleTemplate(int)
{
    if (!capturePending)
        return -1;
    // Cleared before reading, so a sheet without a font size also counts as captured and is not
    // read again.
    capturePending = false;
    const QString sheet = styleSheet();
    const QStringList lines = sheet.split(QLatin1Char('\n'));
    const QStringList fontLines = sheettext::containing(lines, QStringLiteral("font-size"));
    if (!fontLines.isEmpty()) {
        // The removals need the exact spacing: "font-size: 16px;" gives 16, while
        // "font-size:16px;" leaves letters behind and gives 0, although the expression below
        // accepts both and builds a template.
        capturedFontSize =
            sheettext::readNumber(fontLines.first(), {QStringLiteral("font-size: "), QStringLiteral("px;")});
        styleTemplate = sheet;
        styleTemplate.replace(QRegularExpression(QStringLiteral("font-size: ?\\d+px")),
                              QStringLiteral("font-size: %1px"));
    }
    const QStringList radiusLines = sheettext::containing(lines, QStringLiteral("border-radius"));
    if (!radiusLines.isEmpty()) {
        capturedRadius =
            sheettext::readNumber(radiusLines.first(), {QStringLiteral("border-radius: "), QStringLiteral("px;")});
        // Does nothing when there was no font size line, because the template is then still empty.
        styleTemplate.replace(QRegularExpression(QStringLiteral("border-radius: ?\\d+px")),
                              QStringLiteral("border-radius:%2px"));
    }
    return 0;
}

int VPushButton::baseFontSize() { return capturedFontSize; }

int VPushButton::adaptFontSize(int px)
{
    // Without a captured template there is nothing to apply: the form's sheet stays.
    if (!styleSheet().contains(QLatin1String("font-size")) || styleTemplate.isEmpty())
        return 1;
    // A base that did not read as a number leaves the radius as captured.
    const double radius = capturedFontSize != 0 ? capturedRadius * (double(px) / capturedFontSize)
                                                : double(capturedRadius);
    appliedSheet = styleTemplate;
    appliedSheet.replace(QStringLiteral("%1"), QString::number(px));
    // With base 16 and radius 5, a px of 20 gives 5 x 1.25, written as "6.25"; a template without
    // this marker stays as it is.
    appliedSheet.replace(QStringLiteral("%2"), QString::number(radius, 'g', 6));
    setStyleSheet(appliedSheet);
    return 0;
}

int VPushButton::setStyleTag(QString tag)
{
    styleTag = tag;
    return 0;
}

void VPushButton::applyPresetStyle()
{
    const float f = horizontalScreenFactor();
    // The size is 0 until captureStyleTemplate() has read one.
    presetFont = FontStyleBuilder(FontStyle{float(capturedFontSize), "微软雅黑", "black", "normal", f});
    // 0.5 at factor 1 is written as 1px, since halves round away from zero.
    presetBorder = StyleDeclaration("border:", "%.0fpx solid %s;", "#E1E1E1", 0.5f, f);
    presetRadius = StyleDeclaration("border-radius:", "%.0fpx;", "", 5.0f, f);
    // Scale -1 marks a declaration without a number, so the colour becomes the first argument of
    // its format.
    presetBackground = StyleDeclaration("background:", "%s;", "#D6D7D7", 0.0f, -1.0f);
    const StyleFormatter formatter;
    const std::string sheet = presetFont.compose() + formatter.text(presetBorder) + formatter.text(presetRadius) +
                              formatter.text(presetBackground);
    setStyleSheet(QString::fromStdString(sheet));
}

int VPushButton::setButtonStyleSheet(QString sheet)
{
    setStyleSheet(sheet);
    return 0;
}
