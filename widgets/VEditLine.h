#pragma once
// VEditLine: a QLineEdit whose font size lives in its style sheet, rescaled by
// StyleAdapter::scaleLineEdits like VPushButton. The sheet is split at ";" and a
// font size is read only where "font-size: Npx" opens a declaration:
//
//   edit->setStyleSheet("color:#333333;font-size: 16px;");   // base 16
//   edit->captureStyleTemplate(0); edit->adaptFontSize(20);  // color:#333333;font-size: 20px;
//
// A sheet that names an "image", or has no font size, is never changed. Unlike
// the other styled widgets it has a meta-object of its own ("VEditLine").

#include "widgets/VResolutionAdapter.h"

#include <QLineEdit>

class VEditLine : public QLineEdit, public VResolutionAdapter {
    Q_OBJECT
public:
    explicit VEditLine(QWidget *parent = nullptr);
    ~VEditLine() override;

    int adaptFontSize(int px) override;
    int baseFontSize() override;
    int captureStyleTemplate(int unused) override;
    int setStyleTag(QString tag) override;

signals:
    // Declared for forms that wire a long press; nothing emits it yet.
    void signalLongPress();

private:
    bool capturePending = true;
    int capturedFontSize = 0;
    QString styleTemplate;
    QString appliedSheet;
    QString styleTag;
};
