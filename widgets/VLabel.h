#pragma once
// VLabel: a QLabel whose font size lives in its style sheet, so that the style
// adapter can rescale it to the screen. Build it as any label (in a form:
// promote a QLabel to VLabel, header "widgets/VLabel.h"), give it a sheet with
// the font size on a line of its own, written exactly like this:
//
//   label->setStyleSheet("color: #333333;\nfont-size: 14px;");
//   StyleAdapter::instance()->scaleLabels(form, horizontalScreenFactor());  // 21px at 1.5
//
// It declares no meta-object of its own on purpose: its class name reads
// "QLabel", which is how the adapter finds it (and a plain QLabel it then
// leaves alone). A subclass that adds Q_OBJECT is no longer found.
//
// The sheet is captured once, as a template; later sheet changes are
// overwritten by the next adaptation. A sheet that names an "image" is never
// changed. A "line-height: Npx" line makes the label's text a paragraph with that
// line height (rich text), scaled with the screen.

#include <QLabel>
#include <QStringList>

class VLabel : public QLabel {
public:
    explicit VLabel(QWidget *parent = nullptr);
    ~VLabel() override;

    // Once: reads the base sizes from the sheet and builds the template.
    void captureStyleTemplate(int unused);
    // The captured base font size (captures it from the sheet when not done yet).
    float baseFontSize();
    // Applies the template with px: 0 when applied, -1 when not (not captured, an
    // image sheet, or no font size in the sheet). Also sets the margin to 0.
    int adaptFontSize(int px);
    // Replaces the colour line and re-applies at the screen's size: -1 before
    // the capture, else 0.
    int setColor(QString colour);
    // Sets the text, wrapped in a paragraph with the captured line height times
    // factor when one was captured. The text is shown as rich text then: pass
    // only text the program owns (escape anything that comes from outside).
    void setLineHeightText(QString text, float factor);

private:
    QString initialObjectName;
    QString styleTemplate;
    QString appliedSheet;
    QString colour;
    QStringList templateLines;
    int fontLineIndex = -1;
    int colourLineIndex = -1;
    bool capturePending = true;
    float capturedFontSize = 0.0f;
    float capturedLineHeight = 0.0f;
};
