#pragma once
// Where the annotation bars and the floating ball sit, as plain functions of
// the primary screen's whole size (W x H, task bar included). Sizes and
// horizontal offsets are drawn for a 1920-wide screen and scale as
// n x W / 1920 in truncating integers; offsets from the bottom scale as
// n x H / B, B = 1080 on a landscape and 1920 on a portrait screen (W < H),
// in single precision, truncated. The widgets call these with the screen's
// size read afresh at each use.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace annotation {

// The floating ball's drag range (of its top-left corner), its home and its side.
struct BallDock {
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    QPoint home;
    int side = 0;
};
// At construction the range is worked out for the form's 60 x 60 before the
// ball takes its scaled side; after a desktop resize, for the new side.
BallDock ballDockAtConstruction(const QSize &screen);
BallDock ballDockAfterResize(const QSize &screen);

// The board bar and the ball's popup (440 x 70 designs): the constructor's
// place and the one after a desktop resize, whose bottom margin scales with
// the width.
QRect boardBarAtConstruction(const QSize &screen);
QRect boardBarAfterResize(const QSize &screen);

// The eraser bar (150 x 60), just above the board bar's eraser button.
QRect eraserBarPlacement(const QSize &screen);

// The pen-style panel (256 x 250), above the left end of the board bar.
QRect penStyleBarPlacement(const QSize &screen);

// n x W / 1920 in integers.
int widthScaled(int n, const QSize &screen);

// The primary screen's whole size (1920 x 1080 when none is known).
QSize primaryScreen();

// The older pen dialog on a screen of that width: the strip (Wi x H, its
// button row rowWidth x H after an H x H handle) and its colour and width
// picker (pickerWidth x pickerHeight when open). At most 1920 wide: 250 x 50
// and 250 x 58.
struct OlderPenDialogSizes {
    int width = 0, height = 0, rowWidth = 0;
    int pickerWidth = 0, pickerHeight = 0;
};
OlderPenDialogSizes olderPenDialogSizes(int screenWidth);

// The side of the older square button window (44 up to a 1600-wide screen).
int openWindowSide(int screenWidth);

// The older right-edge strip's scale: 1 up to 1920 wide, width / 1920 above.
float olderDrawScale(int screenWidth);

} // namespace annotation
