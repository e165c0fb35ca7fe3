#pragma once
// StyleAdapter: the process-wide service that fits a finished form to the
// primary screen. Call it once, right after the form's widgets are built:
//
//   const float f = horizontalScreenFactor();          // widgets/screenfactor.h
//   StyleAdapter::instance()->scaleLabels(this, f);     // every VLabel below this
//   StyleAdapter::instance()->scalePushButtons(this, f);// every VPushButton below this
//
// The walks visit every object below the root (never the root itself), pick
// objects by the class name their meta-object reports ("QLabel", "QPushButton",
// "QPlainTextEdit", "QComboBox", "VEditLine") and act only on those that really
// are the styled class (a plain QLabel reports "QLabel" too and is left alone).
// Each styled widget captures its sheet once; scaling a form again re-applies
// sizes from that first capture.
//
// The adapter also reads sheets written as selector lines and brace blocks
// into per-state rules (parseNamedStyles, parseStyleBlock) whose pixel lengths
// follow the screen factor at parse time; VWidgetButton uses the block parse.
//
// instance() may be called from any thread; everything else on the UI thread.

#include "widgets/stylerecords.h"

#include <QList>
#include <QString>
#include <QStringList>

class QObject;
class QWidget;

class StyleAdapter {
public:
    // How a whole-line declaration treats tab characters.
    enum class WholeLineTabs { Remove, Keep };

    static StyleAdapter *instance();

    // VLabel: capture, then the font size trunc(base x factor).
    void scaleLabels(QWidget *root, float factor);
    // VPushButton: capture, then font size and radius at trunc(base x factor).
    void scalePushButtons(QWidget *root, float factor);
    // VEditLine and VEditPlainText, as the push buttons.
    void scaleLineEdits(QWidget *root, float factor);
    void scalePlainTextEdits(QWidget *root, float factor);
    // VPushButton: capture, then the preset look (VPushButton::applyPresetStyle).
    void restylePushButtons(QWidget *root);
    // VCombobox: applyStyleSheet.
    void restyleComboBoxes(QWidget *root);
    // Every push button below root: resized to (trunc(width x factor), trunc(height x factor)),
    // or fixed at that size.
    void resizePushButtons(QWidget *root, int width, int height, float factor);
    void fixPushButtonSizes(QWidget *root, int width, int height, float factor);
    // The widget's font with that pixel size and weight, for sizes 1 to 299; otherwise nothing.
    void setWidgetFont(QWidget *widget, int pixelSize, int weight);
    void setColour(QString colour);

    // Every widget below root whose class name is contained in an entry of
    // classNames gets the concatenated texts of its named state rules as its sheet.
    void applyNamedStyles(QWidget *root, QStringList classNames);
    // The rules normal, hover, disabled, checked (in this order) of the selector
    // lines that contain objectName; a state without a block stays empty.
    QList<StyleRule> parseNamedStyles(QString sheet, QString objectName, QString className);
    // Fills target's declarations from the block after line start; returns the
    // index of the closing line, or the line count (target untouched) without one.
    int parseStyleBlock(QStringList lines, int start, StyleRule &target,
                        WholeLineTabs tabs = WholeLineTabs::Remove);
    // Every object below root: the direct children first, then all below the
    // first child, then all below the second, and so on. Empty for a null root.
    QList<QObject *> collectChildWidgets(QObject *root);

    // Sets and returns "QWidget#<name>{background:<colour>;border-radius:<radius x factor>px;}".
    static QString buildRoundedBackgroundSheet(QWidget *widget, int radius, QString colour);

    StyleAdapter(const StyleAdapter &) = delete;
    StyleAdapter &operator=(const StyleAdapter &) = delete;

private:
    StyleAdapter();

    QString colour;
};
