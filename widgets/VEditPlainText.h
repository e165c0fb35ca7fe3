#pragma once
// VEditPlainText: a QPlainTextEdit whose font size and corner radius live in
// its style sheet, rescaled by StyleAdapter::scalePlainTextEdits. The sheet is
// split at ";"; the font size and radius are read where they open a declaration,
// and the radius follows the font size in whole pixels:
//
//   edit->setStyleSheet("font-size: 14px;border-radius: 7px;");
//   edit->captureStyleTemplate(0); edit->adaptFontSize(21);  // font-size: 21px;border-radius:10px;
//
// A sheet that names an "image", or has no font size, is never changed. It
// declares no meta-object of its own: its class name reads "QPlainTextEdit".

#include "widgets/VResolutionAdapter.h"

#include <QPlainTextEdit>

class VEditPlainText : public QPlainTextEdit, public VResolutionAdapter {
public:
    explicit VEditPlainText(QWidget *parent = nullptr);
    ~VEditPlainText() override;

    int adaptFontSize(int px) override;
    int baseFontSize() override;
    int captureStyleTemplate(int unused) override;
    int setStyleTag(QString tag) override;

private:
    bool capturePending = true;
    int capturedFontSize = 0;
    int capturedRadius = 0;
    QString styleTemplate;
    QString appliedSheet;
    QString styleTag;
};
