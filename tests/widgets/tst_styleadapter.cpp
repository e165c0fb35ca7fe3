// The style adapter: which objects its walks reach and change, and how it
// reads state blocks from sheets.
#include "widgets/StyleAdapter.h"
#include "widgets/VCombobox.h"
#include "widgets/VEditLine.h"
#include "widgets/VEditPlainText.h"
#include "widgets/VLabel.h"
#include "widgets/VPushButton.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <thread>

namespace {

// A label of the program's own that declares a meta-object: it reports its own
// class name and is therefore not reached by the label walk.
class NamedLabel : public VLabel {
    Q_OBJECT
public:
    using VLabel::VLabel;
};

// This one derives from QLabel directly and has a meta-object of its own, so the label walk must
// pass it by just as it does a plain QLabel.
class OwnLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
};

// Rule texts are std::string; turning them into QString lets a failing QCOMPARE print both sides.
QString text(const StyleRule &r) { return QString::fromStdString(r.text()); }

} // namespace

// The slots share the one StyleAdapter that instance() returns, so anything it remembers lives on
// from test to test. The widgets are locals of their slot, and children are deleted with their
// root form.
class TestStyleAdapter : public QObject {
    Q_OBJECT
private slots:
    // Eight threads ask for the instance at about the same time. Each writes its own array
    // element, so the array itself needs no lock.
    void instanceIsOneAcrossThreads()
    {
        // Starts out null, so an element that no thread filled would fail the comparison below.
        StyleAdapter *seen[8] = {};
        std::thread threads[8];
        // The index is captured by value because the loop changes it while earlier threads may
        // still be running; the array is captured by reference and outlives the threads thanks to
        // the joins.
        for (int i = 0; i < 8; ++i)
            threads[i] = std::thread([&seen, i] { seen[i] = StyleAdapter::instance(); });
        // The joins must come before the array is read, and before the threads are destroyed:
        // destroying a std::thread that is still joinable ends the program.
        for (auto &t : threads)
            t.join();
        for (StyleAdapter *p : seen)
            QCOMPARE(p, StyleAdapter::instance());
    }

    // The labels sit in a group box inside the form, so the walk has to go below the direct
    // children to find them. Five labels with the same font size differ just in class or sheet,
    // which shows what decides whether a label is changed.
    void scaleLabelsReachesOnlyStyledLabels()
    {
        QWidget form;
        auto *outer = new QVBoxLayout(&form);
        auto *group = new QGroupBox(&form);
        outer->addWidget(group);
        auto *inner = new QHBoxLayout(group);
        auto *styled = new VLabel(group);
        auto *picture = new VLabel(group);
        auto *plain = new QLabel(group);
        auto *named = new NamedLabel(group);
        auto *own = new OwnLabel(group);
        for (QLabel *l : {static_cast<QLabel *>(styled), static_cast<QLabel *>(picture), plain,
                          static_cast<QLabel *>(named), static_cast<QLabel *>(own)})
            inner->addWidget(l);
        const QString sheet = QStringLiteral("color: black;\nfont-size: 14px;");
        styled->setStyleSheet(sheet);
        // A VLabel like the first, but its sheet holds an image; that alone keeps its font size
        // from being scaled.
        picture->setStyleSheet(QStringLiteral("image: url(:/res/a.png);\nfont-size: 14px;"));
        plain->setStyleSheet(sheet);
        named->setStyleSheet(sheet);
        own->setStyleSheet(sheet);
        form.setStyleSheet(QStringLiteral("font-size: 14px;"));
        QCOMPARE(named->metaObject()->className(), "NamedLabel");

        StyleAdapter::instance()->scaleLabels(&form, 1.5f);
        // 14 * 1.5 = 21. The rest of the sheet, with its line break and the space after the colon,
        // must come back unchanged.
        QCOMPARE(styled->styleSheet(), QStringLiteral("color: black;\nfont-size: 21px;"));
        QCOMPARE(picture->styleSheet(), QStringLiteral("image: url(:/res/a.png);\nfont-size: 14px;"));
        QCOMPARE(plain->styleSheet(), sheet);
        QCOMPARE(named->styleSheet(), sheet);
        QCOMPARE(own->styleSheet(), sheet);
        QCOMPARE(form.styleSheet(), QStringLiteral("font-size: 14px;"));  // the root is never visited

        // Again: the first capture still holds.
        StyleAdapter::instance()->scaleLabels(&form, 2.0f);
        // Scaling starts from the size first seen, 14 * 2 = 28; starting from the current 21 would
        // give 42.
        QCOMPARE(styled->styleSheet(), QStringLiteral("color: black;\nfont-size: 28px;"));
    }

    // The factors are exact as floats, so the products are too. 13 * 0.75 = 9.75 is the row that
    // tells truncation from rounding, which would give 10; the other two products are whole
    // numbers.
    void scalingTruncates_data()
    {
        QTest::addColumn<int>("base");
        QTest::addColumn<float>("factor");
        QTest::addColumn<int>("px");
        QTest::newRow("9.75 gives 9") << 13 << 0.75f << 9;
        QTest::newRow("1.5") << 14 << 1.5f << 21;
        QTest::newRow("4K") << 16 << 2.0f << 32;
    }
    // One widget of each kind gets the same sheet, and each of the four walks is run over the same
    // form, so all of them must truncate in the same way.
    void scalingTruncates()
    {
        QFETCH(int, base);
        QFETCH(float, factor);
        QFETCH(int, px);
        QWidget form;
        auto *label = new VLabel(&form);
        auto *button = new VPushButton(&form);
        auto *line = new VEditLine(&form);
        auto *plain = new VEditPlainText(&form);
        const QString sheet = QStringLiteral("font-size: %1px;").arg(base);
        for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(button),
                           static_cast<QWidget *>(line), static_cast<QWidget *>(plain)})
            w->setStyleSheet(sheet);
        StyleAdapter *a = StyleAdapter::instance();
        a->scaleLabels(&form, factor);
        a->scalePushButtons(&form, factor);
        a->scaleLineEdits(&form, factor);
        a->scalePlainTextEdits(&form, factor);
        const QString expected = QStringLiteral("font-size: %1px;").arg(px);
        QCOMPARE(label->styleSheet(), expected);
        QCOMPARE(button->styleSheet(), expected);
        QCOMPARE(line->styleSheet(), expected);
        QCOMPARE(plain->styleSheet(), expected);
    }

    // Restyling goes by the program's own classes and leaves plain Qt widgets alone, while the two
    // size walks take in a plain QPushButton as well.
    void restyleAndSizes()
    {
        QWidget form;
        auto *button = new VPushButton(&form);
        auto *plainButton = new QPushButton(&form);
        auto *box = new VCombobox(&form);
        auto *plainBox = new QComboBox(&form);
        button->setStyleSheet(QStringLiteral("font-size: 16px;"));
        StyleAdapter *a = StyleAdapter::instance();
        a->restylePushButtons(&form);
        // The test fixes the start of the new sheet and leaves the rest open, so later
        // declarations can change without breaking it.
        QVERIFY(button->styleSheet().startsWith(QStringLiteral("color:black;font-size:16px;")));
        QCOMPARE(plainButton->styleSheet(), QString());
        a->restyleComboBoxes(&form);
        QVERIFY(box->styleSheet().startsWith(QStringLiteral("QComboBox{outline:none;")));
        QCOMPARE(plainBox->styleSheet(), QString());
        a->resizePushButtons(&form, 100, 30, 1.5f);
        QCOMPARE(button->size(), QSize(150, 45));
        // The plain button was skipped by the restyling but is resized here: 100 * 1.5 = 150 and
        // 30 * 1.5 = 45.
        QCOMPARE(plainButton->size(), QSize(150, 45));
        // Odd sizes with a factor of one half: 50.5 and 15.5 are cut to 50 and 15, not rounded up.
        // Equal minimum and maximum sizes are what keeps a layout from stretching the button.
        a->fixPushButtonSizes(&form, 101, 31, 0.5f);
        QCOMPARE(plainButton->minimumSize(), QSize(50, 15));
        QCOMPARE(plainButton->maximumSize(), QSize(50, 15));
    }

    // Both limits are exclusive: sizes from 1 to 299 are applied, 0 and 300 are refused.
    void widgetFontBounds_data()
    {
        QTest::addColumn<int>("px");
        QTest::addColumn<bool>("applied");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("1") << 1 << true;
        QTest::newRow("299") << 299 << true;
        QTest::newRow("300") << 300 << false;
    }
    void widgetFontBounds()
    {
        QFETCH(int, px);
        QFETCH(bool, applied);
        QWidget w;
        // Read from the widget instead of assumed, because QFont reports -1 here when the default
        // font is set in points.
        const int before = w.font().pixelSize();
        StyleAdapter::instance()->setWidgetFont(&w, px, QFont::Bold);
        QCOMPARE(w.font().pixelSize(), applied ? px : before);
        // A refused size must leave the weight alone too: size and weight are applied together or
        // not at all.
        QCOMPARE(w.font().weight() == QFont::Bold, applied);
    }

    void collectOrder()
    {
        StyleAdapter *a = StyleAdapter::instance();
        // A null root and a root without children both give an empty list.
        QCOMPARE(a->collectChildWidgets(nullptr), QList<QObject *>());
        QObject root;
        QCOMPARE(a->collectChildWidgets(&root), QList<QObject *>());
        auto *c1 = new QObject(&root);
        auto *c2 = new QObject(&root);
        auto *g1 = new QObject(c1);
        auto *g2 = new QObject(c2);
        auto *gg = new QObject(g1);
        // The direct children come first as a group, then the descendants of each child in turn:
        // c1 and c2, then g1 and gg from below c1, then g2 from below c2. A level-by-level walk
        // would put g2 before gg, and a plain depth-first one would put c2 after gg.
        QCOMPARE(a->collectChildWidgets(&root), (QList<QObject *>{c1, c2, g1, gg, g2}));
    }

    // The result holds four rules in a fixed order: normal, hover, disabled, checked. A state that
    // the sheet lacks keeps its place as a rule with an empty text, so callers can go by index.
    void parseNamedStyles()
    {
        StyleAdapter *a = StyleAdapter::instance();
        QList<StyleRule> r = a->parseNamedStyles(QStringLiteral("QWidget#a\n{\n\tcolor: red;\n}"), QStringLiteral("a"),
                                                 QStringLiteral("QWidget"));
        QCOMPARE(r.size(), 4);
        QCOMPARE(text(r[0]), QStringLiteral("QWidget#a{color:red;}"));
        QCOMPARE(text(r[1]), QString());
        QCOMPARE(text(r[2]), QString());
        QCOMPARE(text(r[3]), QString());

        const QString states = QStringLiteral(
            "QWidget#tile\n{\n\tborder-radius: 12px;\n}\nQWidget#tile:hover\n{\n\tborder:3px solid #009EA1;\n}\n"
            "QWidget#tile:disabled\n{\n\tcolor: gray;\n}\nQWidget#tile:checked\n{\n\tbackground: url(:/res/a.png);\n}");
        r = a->parseNamedStyles(states, QStringLiteral("tile"), QStringLiteral("QWidget"));
        QCOMPARE(text(r[0]), QStringLiteral("QWidget#tile{border-radius:12px;}"));
        QCOMPARE(text(r[1]), QStringLiteral("QWidget#tile:hover{border:3px solid #009EA1;}"));
        // The hover rule keeps its pseudo-state, but the disabled and checked rules are written
        // with the bare selector, so that they apply to the widget as it stands once they are set.
        QCOMPARE(text(r[2]), QStringLiteral("QWidget#tile{color:gray;}"));
        // A line with a url keeps the space after its colon, while the lines above lose theirs.
        QCOMPARE(text(r[3]), QStringLiteral("QWidget#tile{background: url(:/res/a.png);}"));
        // A short name found inside a declaration line takes that line as a
        // selector: the block after it (none) empties the rule.
        r = a->parseNamedStyles(states, QStringLiteral("b"), QStringLiteral("QWidget"));
        QCOMPARE(text(r[0]), QString());

        // One-line rules hold a brace and are never selector lines.
        r = a->parseNamedStyles(QStringLiteral("QWidget#a{color:red;}"), QStringLiteral("a"), QStringLiteral("QWidget"));
        QCOMPARE(text(r[0]), QString());
        // A name inside another name matches that one's selector too.
        r = a->parseNamedStyles(QStringLiteral("QWidget#ab\n{\ncolor: red;\n}"), QStringLiteral("a"),
                                QStringLiteral("QWidget"));
        // The rule is written with the name that was asked for, a, and not with the ab that was
        // found.
        QCOMPARE(text(r[0]), QStringLiteral("QWidget#a{color:red;}"));
    }

    // The return value is the index of the closing line, here 6. Of the lines in between, the
    // empty one and the one without a colon are skipped, which leaves two declarations.
    void parseStyleBlock()
    {
        StyleAdapter *a = StyleAdapter::instance();
        // The selector's fields are object name, class, sub-control and pseudo-state, in that
        // order.
        StyleRule rule(StyleSelector{"a", "QWidget", "", ""});
        QStringList lines{QStringLiteral("QWidget#a"), QStringLiteral("{"), QString(), QStringLiteral("nocolon"),
                          QStringLiteral("\tborder-radius: 12px;"), QStringLiteral("image: url(:/res/x.png);"),
                          QStringLiteral("}")};
        QCOMPARE(a->parseStyleBlock(lines, 0, rule), 6);
        QCOMPARE(int(rule.declarations.size()), 2);
        const StyleDeclaration &radius = rule.declarations.front();
        QCOMPARE(QString::fromStdString(radius.property), QStringLiteral("border-radius"));
        // A parsed declaration keeps the colon in its format and not in its property, and the 12
        // moves out of the text into number, where a scale can reach it.
        QCOMPARE(QString::fromStdString(radius.format), QStringLiteral(":%.0fpx;"));
        QCOMPARE(radius.number, 12.0f);
        QCOMPARE(QString::fromStdString(rule.declarations.back().format), QStringLiteral(":url("));
        // Scaling is done on a copy, as radius refers to the declaration inside the rule: 12 * 1.5
        // = 18.
        StyleDeclaration scaled = radius;
        scaled.scale = 1.5f;
        QCOMPARE(QString::fromStdString(StyleFormatter().text(scaled)), QStringLiteral("border-radius:18px;"));

        // No closing line: the line count, and the rule keeps what it held.
        lines.removeLast();
        // Six lines remain, so the result is again 6, but now that lies one past the last index; a
        // caller can tell the cases apart by comparing with the line count. The two declarations
        // are neither doubled nor lost.
        QCOMPARE(a->parseStyleBlock(lines, 0, rule), lines.size());
        QCOMPARE(int(rule.declarations.size()), 2);
    }

    void applyNamedStyles()
    {
        QWidget form;
        auto *label = new QLabel(&form);
        label->setObjectName(QStringLiteral("title"));
        label->setStyleSheet(QStringLiteral("QLabel#title\n{\n\tfont-size: 10px;\n}\nQLabel#title:hover\n{\n"
                                            "\tcolor: red;\n}"));
        auto *button = new QPushButton(&form);
        button->setObjectName(QStringLiteral("ok"));
        button->setStyleSheet(QStringLiteral("QPushButton#ok\n{\n\tborder-radius: 4px;\n}"));
        auto *other = new QWidget(&form);
        other->setObjectName(QStringLiteral("x"));
        other->setStyleSheet(QStringLiteral("QWidget#x\n{\n\tcolor: red;\n}"));
        // A single entry that names two classes reaches both the label and the button, and the
        // whole entry becomes the class part of the rules written back.
        StyleAdapter::instance()->applyNamedStyles(&form, {QStringLiteral("QLabel QPushButton")});
        QCOMPARE(label->styleSheet(),
                 QStringLiteral("QLabel QPushButton#title{font-size:10px;}QLabel QPushButton#title:hover{color:red;}"));
        QCOMPARE(button->styleSheet(), QStringLiteral("QLabel QPushButton#ok{border-radius:4px;}"));
        // QWidget is not in the entry, so this sheet is left alone, line breaks included.
        QCOMPARE(other->styleSheet(), QStringLiteral("QWidget#x\n{\n\tcolor: red;\n}"));
    }
};

// Widgets need a QApplication, which this macro creates. The moc output is included after it
// because the Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestStyleAdapter)
#include "tst_styleadapter.moc"
