// The styled label, push button and text entries: what their sheets become
// when captured and adapted, and the class names they report.
#include "widgets/VEditLine.h"
#include "widgets/VEditPlainText.h"
#include "widgets/VLabel.h"
#include "widgets/VPushButton.h"

#include <QApplication>
#include <QTest>

// Pins the exact sheet text that the styled widgets produce, as the scaling is done by editing
// strings. The usual path is to set a sheet, capture it once as a template, then ask for a pixel
// size, which writes a sheet made from that template back to the widget. The result codes differ
// between the classes: 0 means applied for each, but a label answers -1 when nothing was applied,
// and the button and the text entries answer 1. Because of the single capture, each data row
// builds new widgets.
class TestLabelsButtons : public QObject {
    Q_OBJECT
private slots:
    void classNames()
    {
        VLabel label;
        VPushButton button;
        VEditPlainText plain;
        VEditLine line;
        // Type selectors in a Qt style sheet go by this name, so a rule written for QLabel still
        // fits a VLabel. VEditLine, unlike the other three, reports a name of its own.
        QCOMPARE(label.metaObject()->className(), "QLabel");
        QCOMPARE(button.metaObject()->className(), "QPushButton");
        QCOMPARE(plain.metaObject()->className(), "QPlainTextEdit");
        QCOMPARE(line.metaObject()->className(), "VEditLine");
        // indexOfSignal() gives -1 for an unknown signature, so this proves that the signal can be
        // found by name at run time.
        QVERIFY(line.metaObject()->indexOfSignal("signalLongPress()") >= 0);
    }

    void labelAdapt_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<float>("base");
        QTest::addColumn<int>("px");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("applied");
        QTest::newRow("font line of its own") << "color: black;\nfont-size: 14px;" << 14.0f << 21 << 0
                                              << "color: black;\nfont-size: 21px;";
        // A sheet with an image is left alone: the base reads 0 and asking for 21 changes nothing.
        QTest::newRow("picture sheet is left") << "image: url(:/res/a.png);\nfont-size: 14px;" << 0.0f << 21 << -1
                                               << "image: url(:/res/a.png);\nfont-size: 14px;";
        QTest::newRow("indented line keeps its placeholder")
            << "color: black;\n\tfont-size: 14px;" << 14.0f << 21 << 0 << "color: black;\n\tfont-size: %1px;";
        QTest::newRow("no font size") << "color: black;" << 0.0f << 21 << -1 << "color: black;";
        QTest::newRow("inside a rule: not a line of its own")
            << "QLabel{font-size: 14px;}" << 0.0f << 21 << 0 << "QLabel{font-size: %1px;}";
    }
    void labelAdapt()
    {
        QFETCH(QString, sheet);
        QFETCH(float, base);
        QFETCH(int, px);
        QFETCH(int, result);
        QFETCH(QString, applied);
        VLabel label;
        // A margin other than 0, so that the check at the end can see adapting reset it.
        label.setMargin(5);
        label.setStyleSheet(sheet);
        QCOMPARE(label.adaptFontSize(px), -1);  // not captured yet
        label.captureStyleTemplate(0);
        // Read before adapting, so this is the size in the sheet as it was set, not the requested
        // one.
        QCOMPARE(label.baseFontSize(), base);
        QCOMPARE(label.adaptFontSize(px), result);
        QCOMPARE(label.styleSheet(), applied);
        // The margin is cleared only when a sheet was really applied; a refused call leaves the 5.
        QCOMPARE(label.margin(), result == 0 ? 0 : 5);
    }

    void labelBaseWithoutCapture()
    {
        VLabel label;
        label.setStyleSheet(QStringLiteral("QLabel{font-size: 13px;}"));
        // Without a capture the size is read straight from the sheet, and here a size inside a
        // rule is found. After a capture the same kind of sheet reads 0, as a row of labelAdapt
        // shows.
        QCOMPARE(label.baseFontSize(), 13.0f);
        // The base read counts as the capture: no template, nothing to apply.
        label.captureStyleTemplate(0);
        QCOMPARE(label.adaptFontSize(20), -1);
    }

    void labelAppliesTemplateNotLaterSheet()
    {
        VLabel label;
        label.setStyleSheet(QStringLiteral("color: black;\nfont-size: 14px;"));
        label.captureStyleTemplate(0);
        label.setStyleSheet(QStringLiteral("color: red;\nfont-size: 40px;"));
        label.captureStyleTemplate(0);  // once only
        // The size goes into the template from the first capture, so the red sheet set in between
        // is lost as a whole and not just resized.
        QCOMPARE(label.adaptFontSize(16), 0);
        QCOMPARE(label.styleSheet(), QStringLiteral("color: black;\nfont-size: 16px;"));
    }

    void labelLineHeight_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QString>("text");
        QTest::newRow("last line") << "font-size: 14px;\nline-height: 30px" << "<html><head/><body><p style='line-height:30px'>Hi</p></body></html>";
        QTest::newRow("with its semicolon") << "font-size: 14px;\nline-height: 30px;" << "<html><head/><body><p style='line-height:30px'>Hi</p></body></html>";
        QTest::newRow("none") << "font-size: 14px;" << "Hi";
    }
    void labelLineHeight()
    {
        QFETCH(QString, sheet);
        QFETCH(QString, text);
        VLabel label;
        // The text has to be there before the capture, because the capture wraps the present text
        // in markup with the line height.
        label.setText(QStringLiteral("Hi"));
        label.setStyleSheet(sheet);
        label.captureStyleTemplate(0);  // the factor is 1 on this screen
        QCOMPARE(label.text(), text);
        // The factor applies to the captured line height: 30 x 1.5 = 45 pixels. Without a line
        // height in the sheet the new text is set plain.
        label.setLineHeightText(QStringLiteral("Two"), 1.5f);
        if (text != QLatin1String("Hi"))
            QCOMPARE(label.text(), QStringLiteral("<html><head/><body><p style='line-height:45px'>Two</p></body></html>"));
        else
            QCOMPARE(label.text(), QStringLiteral("Two"));
    }

    void labelSetColor()
    {
        VLabel label;
        label.setStyleSheet(QStringLiteral("background-color: white;\ncolor: black;\nfont-size: 14px;"));
        // Before a capture there is no template to put the colour into, so the call is refused and
        // the sheet stays as it was.
        QCOMPARE(label.setColor(QStringLiteral("red")), -1);
        QCOMPARE(label.styleSheet(), QStringLiteral("background-color: white;\ncolor: black;\nfont-size: 14px;"));
        label.captureStyleTemplate(0);
        QCOMPARE(label.setColor(QStringLiteral("red")), 0);
        // The first line holding "color:" is the background one; the size is 14 x 1920 / 1920.
        QCOMPARE(label.styleSheet(), QStringLiteral("color:red;\n\ncolor: black;\nfont-size: 14px;"));
    }

    void buttonAdapt_data()
    {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("px");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("applied");
        // The radius keeps its proportion to the size: 8 x 24 / 16 = 12.
        QTest::newRow("size and radius") << "QPushButton{\nfont-size: 16px;\nborder-radius: 8px;\n}" << 16 << 24 << 0
                                         << "QPushButton{\nfont-size: 24px;\nborder-radius:12px;\n}";
        // The first size, 16, is the base for the whole sheet. The hover rule's 18 and 9 are
        // overwritten with the same 20 and 8 x 20 / 16 = 10, not scaled by themselves.
        QTest::newRow("every state takes the one value")
            << "QPushButton{\nfont-size: 16px;\nborder-radius: 8px;\n}\nQPushButton:hover{\nfont-size:18px;\n"
               "border-radius:9px;\n}"
            << 16 << 20 << 0
            << "QPushButton{\nfont-size: 20px;\nborder-radius:10px;\n}\nQPushButton:hover{\nfont-size: 20px;\n"
               "border-radius:10px;\n}";
        // 5 x 20 / 16 = 6.25 is written with its fraction, unlike in a plain text entry, which
        // cuts it off.
        QTest::newRow("radius not a whole pixel") << "font-size: 16px;\nborder-radius: 5px;" << 16 << 20 << 0
                                                  << "font-size: 20px;\nborder-radius:6.25px;";
        // With a base of 0 there is no ratio to scale by, so the radius stays 8 while the size is
        // still replaced.
        QTest::newRow("no space: base reads 0, radius kept") << "font-size:16px;\nborder-radius: 8px;" << 0 << 0 << 0
                                                             << "font-size: 0px;\nborder-radius:8px;";
        // Without a font size nothing is applied, not even to the radius, and the result is 1.
        QTest::newRow("no font size") << "border-radius: 8px;" << 0 << 24 << 1 << "border-radius: 8px;";
    }
    void buttonAdapt()
    {
        QFETCH(QString, sheet);
        QFETCH(int, base);
        QFETCH(int, px);
        QFETCH(int, result);
        QFETCH(QString, applied);
        VPushButton button;
        button.setStyleSheet(sheet);
        VResolutionAdapter *a = &button;
        QCOMPARE(a->captureStyleTemplate(0), 0);
        // A second capture is refused, so the template can't be replaced by a sheet that was
        // already scaled.
        QCOMPARE(a->captureStyleTemplate(0), -1);
        QCOMPARE(a->baseFontSize(), base);
        QCOMPARE(a->adaptFontSize(px), result);
        QCOMPARE(button.styleSheet(), applied);
        QCOMPARE(a->setStyleTag(QStringLiteral("tag")), 0);
    }

    void buttonAdaptBeforeCaptureKeepsSheet()
    {
        VPushButton button;
        button.setStyleSheet(QStringLiteral("font-size: 16px;"));
        // Without a template the button answers 1 where a label answers -1. In both cases the
        // sheet is untouched.
        QCOMPARE(button.adaptFontSize(24), 1);
        QCOMPARE(button.styleSheet(), QStringLiteral("font-size: 16px;"));
    }

    void buttonPresetAndSheet()
    {
        VPushButton button;
        button.setStyleSheet(QStringLiteral("font-size: 16px;"));
        button.captureStyleTemplate(0);
        button.applyPresetStyle();
        // The preset replaces the whole sheet; nothing of the former one is merged in.
        QCOMPARE(button.styleSheet(),
                 QStringLiteral("color:black;font-size:16px;font-weight:normal;font-family:\"微软雅黑\";"
                                "border:1px solid #E1E1E1;border-radius:5px;background:#D6D7D7;"));
        // Sets the given text as the whole sheet, in place of the preset and without going through
        // the template.
        QCOMPARE(button.setButtonStyleSheet(QStringLiteral("color: red;")), 0);
        QCOMPARE(button.styleSheet(), QStringLiteral("color: red;"));
    }

    void textEntries_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<int>("base");
        QTest::addColumn<int>("px");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("applied");
        QTest::newRow("line edit") << false << "color:#333333;font-size: 16px;" << 16 << 20 << 0
                                   << "color:#333333;font-size: 20px;";
        // Reading and writing differ here: the size inside the rule isn't read as a base, but it
        // is still replaced by 20.
        QTest::newRow("line edit: size inside a rule reads 0")
            << false << "QLineEdit{font-size: 14px;}" << 0 << 20 << 0 << "QLineEdit{font-size: 20px;}";
        // The picture stops the change but not the reading, so the base is 16, where a label with
        // a picture reads 0.
        QTest::newRow("line edit with a picture") << false << "image: url(a.png);font-size: 16px;" << 16 << 20 << 1
                                                  << "image: url(a.png);font-size: 16px;";
        QTest::newRow("line edit without size") << false << "color: red;" << 0 << 20 << 1 << "color: red;";
        // 7 x 21 / 14 = 10.5, cut to a whole 10.
        QTest::newRow("plain text, radius truncated") << true << "font-size: 14px;border-radius: 7px;" << 14 << 21
                                                      << 0 << "font-size: 21px;border-radius:10px;";
        QTest::newRow("plain text with a picture") << true << "image: url(a.png);font-size: 14px;" << 14 << 21 << 1
                                                   << "image: url(a.png);font-size: 14px;";
        // A base of 0 gives no ratio, so only the size changes and the radius stays 7.
        QTest::newRow("plain text base 0 keeps the radius")
            << true << "QPlainTextEdit{font-size: 14px;border-radius: 7px;}" << 0 << 21 << 0
            << "QPlainTextEdit{font-size: 21px;border-radius:7px;}";
    }
    void textEntries()
    {
        QFETCH(bool, plain);
        QFETCH(QString, sheet);
        QFETCH(int, base);
        QFETCH(int, px);
        QFETCH(int, result);
        QFETCH(QString, applied);
        VEditLine line;
        VEditPlainText text;
        // The same object is held twice, as a widget for its sheet and as an adapter for the
        // scaling. Both pointers come from the concrete object, so each conversion is a plain
        // upcast, and the cast on one branch gives both branches a common type.
        QWidget *w = plain ? static_cast<QWidget *>(&text) : &line;
        VResolutionAdapter *a = plain ? static_cast<VResolutionAdapter *>(&text) : &line;
        w->setStyleSheet(sheet);
        QCOMPARE(a->captureStyleTemplate(0), 0);
        QCOMPARE(a->captureStyleTemplate(0), -1);
        QCOMPARE(a->baseFontSize(), base);
        QCOMPARE(a->adaptFontSize(px), result);
        // Compares the whole sheet, so a row with result 1 also proves that nothing was rewritten.
        QCOMPARE(w->styleSheet(), applied);
    }
};

QTEST_MAIN(TestLabelsButtons)
#include "tst_labels_buttons.moc"
