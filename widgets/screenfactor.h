#pragma once
// Screen factors of the styled widgets: how far pixel sizes written for a
// 1920 x 1080 screen are stretched on the screen at hand. Each rule is written
// once here; widgets and forms call these instead of dividing by hand.
//
// All factors are computed afresh at every call, in single precision, from the
// primary screen's whole area (task bars not subtracted). A portrait screen
// (narrower than tall) measures its width against 1080 instead of 1920.
//
//   float f = horizontalScreenFactor();            // 1 on 1920 x 1080, 1.333 on 2560 x 1440
//   StyleAdapter::instance()->scaleLabels(form, f);
//
// The overloads that take a size do the arithmetic alone (for tests and for
// callers that already hold the geometry).

#include <QSize>

class QWidget;

// W / 1920, or W / 1080 when W < H.
float horizontalScreenFactor();
float horizontalScreenFactor(const QSize &primary);

// H / 1080, or H / 1920 when W < H.
float verticalScreenFactor();
float verticalScreenFactor(const QSize &primary);

// The factors of a widget measured on its own screen (the one it is shown on,
// else the primary one), with the reference sides chosen by the primary
// screen's orientation: horizontal Ws / 1920 (Ws / 1080 on a portrait primary),
// vertical Hs / 1080 (Hs / 1920 on a portrait primary). The combo box uses them.
struct ScreenFactors {
    float horizontal = 1.0f;
    float vertical = 1.0f;
};
ScreenFactors ownScreenFactors(const QWidget *widget);
ScreenFactors ownScreenFactors(const QSize &own, const QSize &primary);

// A reference length stretched with the primary screen's width: the integer
// part of (W x reference) / d, d = 1920 (1080 on a portrait screen), single
// precision. The slider's sizes and the label's re-colouring use this form.
int screenWidthScaled(float reference);
int screenWidthScaled(float reference, const QSize &primary);

// The primary screen's whole size; 1920 x 1080 when no screen is known.
QSize primaryScreenSize();
