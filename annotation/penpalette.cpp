/*
 * Maps pen colours to button indexes and back through one fixed table, and builds the style rule
 * for a button picture.
 */
#include "annotation/penpalette.h"

namespace annotation {

namespace {
const int kRgb[kPaletteSize][3] = {{255, 255, 255}, {18, 68, 235},  {255, 254, 0},  {81, 225, 10},
                                   {0, 0, 0},       {255, 0, 0},    {21, 245, 250}, {235, 30, 235}};
}

QColor paletteColour(int index)
{
    if (index < 0 || index >= kPaletteSize)
        return QColor();
    return QColor(kRgb[index][0], kRgb[index][1], kRgb[index][2]);
}

int paletteIndex(const QColor &colour)
{
    // An invalid QColor reads as 0, 0, 0 and so matches black, index 4.
    for (int i = 0; i < kPaletteSize; ++i)
        if (colour.red() == kRgb[i][0] && colour.green() == kRgb[i][1] && colour.blue() == kRgb[i][2])
            return i;
    return -1;
}

QString pictureRule(const QString &selector, const QString &picture)
{
    // The two-argument arg fills both markers in one pass, so a percent sign in the selector is
    // not expanded again.
    return QStringLiteral("%1{\nborder-image: url(:/res/icon_slices/%2);\nborder-radius: 0px;\n}")
        .arg(selector, picture);
}

} // namespace annotation
