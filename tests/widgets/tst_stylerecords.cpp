// Style-sheet records: declaration texts, rule templates, font and padding
// composition, and the formatter's handling of formats it does not know.
#include "widgets/stylerecords.h"

#include <QTest>

// Lets these structs be column types in test data; the declarations must stand at global scope,
// ahead of the first addColumn that uses them.
Q_DECLARE_METATYPE(StyleDeclaration)
Q_DECLARE_METATYPE(StyleSelector)

class TestStyleRecords : public QObject {
    Q_OBJECT
private slots:
    // The arguments are property, format, text, number and scale. The printed length is number *
    // scale, rounded to a whole number, and a negative scale marks a declaration that has text but
    // no length.
    void declarationText_data()
    {
        QTest::addColumn<StyleDeclaration>("declaration");
        QTest::addColumn<QString>("text");
        // 1 * 2 = 2 fills the length, and the text fills %s.
        QTest::newRow("scaled border") << StyleDeclaration("border:", "%.0fpx solid %s;", "gray", 1, 2)
                                       << "border:2px solid gray;";
        // A format without conversions is copied as it is, whatever the number and scale.
        QTest::newRow("literal value") << StyleDeclaration("outline:", "none;", "", 0, 2) << "outline:none;";
        QTest::newRow("text only") << StyleDeclaration("background:", "%s;", "#CDE8FF", 0, -1)
                                   << "background:#CDE8FF;";
        QTest::newRow("text only never prints its number")
            << StyleDeclaration("color:", "%s;", "red", 99, -1) << "color:red;";
        // 25 * 0.75 = 18.75, which becomes 19; the formatter rounds where the adapter's font sizes
        // are truncated.
        QTest::newRow("rounded to whole pixels") << StyleDeclaration("width:", "%.0fpx;", "", 25, 0.75f)
                                                 << "width:19px;";
        // printf would usually turn 0.5 into 0 here, since it rounds halves to the even number;
        // the formatter must give 1, or a thin border would vanish.
        QTest::newRow("half rounds up") << StyleDeclaration("border:", "%.0fpx solid %s;", "#E1E1E1", 0.5f, 1)
                                        << "border:1px solid #E1E1E1;";
        // Formats parsed from sheets can hold anything: unknown conversions are
        // copied, missing arguments print nothing, nothing is read beyond them.
        QTest::newRow("percent kept") << StyleDeclaration("width", ":50%;", "", 0, 1) << "width:50%;";
        // The doubled percent sign prints one, and the conversion after it still gets its number.
        QTest::newRow("escaped percent") << StyleDeclaration("a:", "%%%.0f;", "", 3, 1) << "a:%3;";
        // The second length finds no number left, so it prints nothing, but the px behind it is
        // literal text and stays.
        QTest::newRow("more lengths than numbers")
            << StyleDeclaration("padding", ":%.0fpx %.0fpx;", "", 4, 1) << "padding:4px px;";
        // Read from left to right: %n and %p are copied, the first %s takes the t, the second has
        // nothing left to print, and %x and the lone percent sign at the end are copied.
        QTest::newRow("hostile conversions") << StyleDeclaration("x", ":%n%p%s%s%x%", "t", 1, 1) << "x:%n%pt%x%";
        // With a negative scale the length prints nothing, and neither does the %s after it,
        // although there is a text; the literal px and the space remain.
        QTest::newRow("number conversion on a text-only one")
            << StyleDeclaration("x", ":%.0fpx %s;", "t", 1, -1) << "x:px ;";
    }
    void declarationText()
    {
        QFETCH(StyleDeclaration, declaration);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(StyleFormatter().text(declaration)), text);
    }

    // An empty selector part drops out together with its separator, so no stray #, :: or : is left
    // behind. The body is held open by %s between the braces.
    void ruleTemplate_data()
    {
        QTest::addColumn<StyleSelector>("selector");
        QTest::addColumn<QString>("ruleTemplate");
        QTest::newRow("object and class") << StyleSelector{"box", "QComboBox", "", ""} << "QComboBox#box{%s}";
        QTest::newRow("everything") << StyleSelector{"boxListView", "QListView", "item", "hover"}
                                    << "QListView#boxListView::item:hover{%s}";
        QTest::newRow("pseudo-state alone") << StyleSelector{"", "QWidget", "", "hover"} << "QWidget:hover{%s}";
        QTest::newRow("no object name") << StyleSelector{"", "QSlider", "handle", ""} << "QSlider::handle{%s}";
    }
    void ruleTemplate()
    {
        QFETCH(StyleSelector, selector);
        QFETCH(QString, ruleTemplate);
        const StyleRule rule(selector);
        QCOMPARE(QString::fromStdString(rule.ruleTemplate), ruleTemplate);
        QCOMPARE(QString::fromStdString(rule.bodyPlaceholder), QStringLiteral("%s"));
    }

    // A rule without declarations gives an empty text, not a selector with empty braces, so texts
    // can be joined without a check.
    void ruleText()
    {
        StyleRule rule(StyleSelector{"box", "QComboBox", "", ""});
        QCOMPARE(QString::fromStdString(rule.text()), QString());
        rule.declarations = {StyleDeclaration("outline:", "none;", "", 0, 1),
                             StyleDeclaration("border:", "%.0fpx solid %s;", "gray", 1, 1)};
        QCOMPARE(QString::fromStdString(rule.text()), QStringLiteral("QComboBox#box{outline:none;border:1px solid gray;}"));
        // textOf() wraps just the declaration it is given; the two that the rule holds do not show
        // up.
        QCOMPARE(QString::fromStdString(rule.textOf(StyleDeclaration("width:", "%.0fpx;", "", 25, 1))),
                 QStringLiteral("QComboBox#box{width:25px;}"));
        QCOMPARE(QString::fromStdString(rule.fill("a:b;")), QStringLiteral("QComboBox#box{a:b;}"));
        // An object name holding the placeholder does not take the body.
        const StyleRule odd(StyleSelector{"x%sy", "QWidget", "", ""});
        QCOMPARE(QString::fromStdString(odd.fill("a:b;")), QStringLiteral("QWidget#x%sy{a:b;}"));
        QCOMPARE(QString::fromStdString(StyleRule().text()), QString());
    }

    // The joined text follows the list order and needs no separator, because these formats end in
    // a semicolon.
    void formatterJoinAndAssign()
    {
        const StyleFormatter f;
        const std::list<StyleDeclaration> list{StyleDeclaration("outline:", "none;", "", 0, 1),
                                               StyleDeclaration("color:", "%s;", "red", 0, -1)};
        QCOMPARE(QString::fromStdString(f.join(list)), QStringLiteral("outline:none;color:red;"));
        StyleDeclaration target;
        f.assign(target, StyleDeclaration("width:", "%.0fpx;", "t", 25, 2));
        QCOMPARE(QString::fromStdString(f.text(target)), QStringLiteral("width:50px;"));
        // The format has no %s, so the copied text never shows in the output and has to be checked
        // on its own.
        QCOMPARE(QString::fromStdString(target.text), QStringLiteral("t"));
    }

    // Nothing is composed until compose() is called; after that the setters refresh composedText
    // themselves.
    void fontComposition()
    {
        FontStyleBuilder font(FontStyle{18, "微软雅黑", "black", "normal", 1});
        QCOMPARE(QString::fromStdString(font.composedText), QString());
        const QString expected = QStringLiteral("color:black;font-size:18px;font-weight:normal;font-family:\"微软雅黑\";");
        QCOMPARE(QString::fromStdString(font.compose()), expected);
        QCOMPARE(int(font.declarations.size()), 4);
        // The list starts with the size although the composed text starts with the colour, so the
        // two orders are separate and both are fixed here.
        QCOMPARE(QString::fromStdString(font.declarations.front().property), QStringLiteral("font-size:"));
        // 18 * 2 = 36, read from composedText without another compose().
        font.setScale(2);
        QCOMPARE(QString::fromStdString(font.composedText),
                 QStringLiteral("color:black;font-size:36px;font-weight:normal;font-family:\"微软雅黑\";"));
        font.setColor("#333333");
        QVERIFY(QString::fromStdString(font.composedText).startsWith(QStringLiteral("color:#333333;font-size:36px;")));
        FontStyleBuilder copy;
        // Composing again on the copy shows that the assignment carries over the font's values,
        // not just the finished text.
        copy = font;
        QCOMPARE(QString::fromStdString(copy.compose()), QString::fromStdString(font.composedText));
    }

    // The two constructors give two forms. With four sides the lengths are printed as given, and
    // neither the scale of 2 nor the later 3 changes them; with one length the scale applies, 4 *
    // 1.5 = 6. The fields of the form not in use hold kUnset.
    void padding()
    {
        PaddingDeclaration four(0, 0, 2, 8, 2);
        QCOMPARE(QString::fromStdString(four.text()), QStringLiteral("padding:0px 0px 2px 8px;"));
        four.setScale(3);
        QCOMPARE(QString::fromStdString(four.text()), QStringLiteral("padding:0px 0px 2px 8px;"));
        QCOMPARE(four.number, PaddingDeclaration::kUnset);
        // The marker is tiny but not zero, because 0 is a real padding, as in the first two sides
        // above.
        QCOMPARE(PaddingDeclaration::kUnset, 1.17549435e-38f);
        const PaddingDeclaration one(4, 1.5f);
        QCOMPARE(QString::fromStdString(one.text()), QStringLiteral("padding:6px;"));
        QCOMPARE(one.top, PaddingDeclaration::kUnset);
    }
};

// No application object is created: the records are plain strings and numbers and need no window
// system.
QTEST_APPLESS_MAIN(TestStyleRecords)
#include "tst_stylerecords.moc"
