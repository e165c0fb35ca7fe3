#pragma once
// VPushButton: a QPushButton whose font size and corner radius live in its
// style sheet, so that the style adapter can rescale both to the screen. In a
// form promote a QPushButton to VPushButton (header "widgets/VPushButton.h") and
// write the sizes with "font-size: Npx;" and "border-radius: Npx;" on lines of
// their own:
//
//   button->setStyleSheet("QPushButton{\nfont-size: 16px;\nborder-radius: 8px;\n}");
//   StyleAdapter::instance()->scalePushButtons(form, 1.5f);   // 24px, radius 12px
//
// Every font size and radius in the sheet, in all its rules and states, takes
// the one adapted value, derived from the first occurrence. The sheet is
// captured once, as a template; later sheet changes are overwritten by the next
// adaptation.
//
// It declares no meta-object of its own on purpose: its class name reads
// "QPushButton", which is how the adapter finds it.

#include "widgets/VResolutionAdapter.h"
#include "widgets/stylerecords.h"

#include <QPushButton>

class VPushButton : public VResolutionAdapter, public QPushButton {
public:
    explicit VPushButton(QWidget *parent = nullptr);
    ~VPushButton() override;

    int adaptFontSize(int px) override;
    int baseFontSize() override;
    int captureStyleTemplate(int unused) override;
    int setStyleTag(QString tag) override;

    // The program's plain button look at the screen's size: black text at the
    // captured size, a thin #E1E1E1 border, radius 5, #D6D7D7 background.
    void applyPresetStyle();
    // Sets the button's sheet; returns 0.
    int setButtonStyleSheet(QString sheet);

private:
    bool capturePending = true;
    int capturedFontSize = 0;
    int capturedRadius = 0;
    FontStyleBuilder presetFont;
    StyleDeclaration presetBorder;
    StyleDeclaration presetRadius;
    StyleDeclaration presetBackground;
    QString styleTemplate;
    QString appliedSheet;
    QString styleTag;
};
