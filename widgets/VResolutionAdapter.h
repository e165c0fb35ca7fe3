#pragma once
// The face of the styled widgets whose sheet the style adapter rescales
// (VPushButton, VEditLine, VEditPlainText). Reach it from a widget pointer by a
// cast to the derived class; the adapter calls, in this order:
//
//   a->captureStyleTemplate(0);                         // once: read the sheet's sizes
//   a->adaptFontSize(int(a->baseFontSize() * factor));  // apply, any number of times
//
// The slot order below is fixed.

#include <QString>

class VResolutionAdapter {
public:
    virtual ~VResolutionAdapter() = default;
    // Applies the captured template for a font size of px pixels: 0 when
    // applied, 1 when the sheet is not adaptable.
    virtual int adaptFontSize(int px) = 0;
    // The captured base font size in pixels.
    virtual int baseFontSize() = 0;
    // Captures the template once: 0 on capture, -1 when done before. The argument is not used.
    virtual int captureStyleTemplate(int unused) = 0;
    // Stores a tag text; returns 0.
    virtual int setStyleTag(QString tag) = 0;
};
