#pragma once
// The annotation pens' eight colours, in the order of their buttons and
// pictures (btn_pen_color1 ... btn_pen_color8).

#include <QColor>

namespace annotation {

constexpr int kPaletteSize = 8;
// White, blue, yellow, green, black, red, light blue, purple.
QColor paletteColour(int index); // 0 to 7
// The index (0 to 7) of the first palette colour with the same red, green and
// blue (alpha is not compared), or -1.
int paletteIndex(const QColor &colour);
// A border-image sheet rule for a picture under :/res/icon_slices/.
QString pictureRule(const QString &selector, const QString &picture);

} // namespace annotation
