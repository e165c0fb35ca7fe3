#pragma once
// The scale rule of the device list, the history popup and their rows: sizes
// designed for a screen whose longer side L is 1920 grow by L / 1920 on larger
// screens and stay as designed on smaller ones.

#include "platform/displaygeometry.h"

// L / 1920 when L > 1920, else 1.
inline float sideScale()
{
    const int longer = getScreenLongerSide();
    return longer > 1920 ? float(longer) / 1920.0f : 1.0f;
}

// design x L / 1920 in integer arithmetic when L > 1920, else design.
inline int scaledBySide(int design)
{
    const int longer = getScreenLongerSide();
    return longer > 1920 ? design * longer / 1920 : design;
}

// The same in floating point, truncated.
inline int scaledBySideF(int design)
{
    const int longer = getScreenLongerSide();
    return longer > 1920 ? int(double(design) * longer / 1920.0) : design;
}
