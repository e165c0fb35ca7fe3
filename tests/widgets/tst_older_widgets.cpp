// The older widgets on a real X screen: the IPv4 address editor's typing,
// limits and moves between octets; the Backspace-reporting line edit that
// stays read-only between keys; the loading strip with and without its
// picture; their texts in the ten languages. With NORTAVIA_SHOT_DIR set, the
// widgets are also saved there as pictures to be looked at.
#include "widgets/CircleLoadingProgressBar.h"
#include "widgets/IPCtrl.h"
#include "widgets/LineEdit.h"
#include "tests/support/hangbound.h"
#include "tests/support/widgettestutil.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMovie>
#include <QSignalSpy>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

using widgettest::kCodes;

// The list index serves as the octet number in the tests below, so the names must stay in
// left-to-right order. findChild returns null for a name it can't find and the callers use the
// entries unchecked, so these names must match the object names inside IPCtrl.
QList<QLineEdit *> octetsOf(IPCtrl &ip)
{
    QList<QLineEdit *> out;
    for (const char *name : {"lineEdit", "lineEdit_2", "lineEdit_3", "lineEdit_4"})
        out << ip.findChild<QLineEdit *>(QLatin1String(name));
    return out;
}

// Types the keys into whatever has the focus, letting queued work run after
// each key as it would between real key presses. '\b' is Backspace, '<' Left
// and '>' Right.
void typeKeys(const QString &keys)
{
    for (const QChar c : keys) {
        // Looked up again for each key, because a key may itself move the focus: in "1.2" the 2
        // has to go to the octet that the full stop moved to.
        QWidget *target = QApplication::focusWidget();
        // A failed QVERIFY here returns only from this helper. The failure is recorded, but the
        // calling test runs on to its own comparisons.
        QVERIFY(target);
        if (c == QLatin1Char('\b'))
            QTest::keyClick(target, Qt::Key_Backspace);
        else if (c == QLatin1Char('<'))
            QTest::keyClick(target, Qt::Key_Left);
        else if (c == QLatin1Char('>'))
            QTest::keyClick(target, Qt::Key_Right);
        else
            QTest::keyClick(target, c.toLatin1());
        // The second round gives work queued during the first one a chance to run before the next
        // key asks for the focus.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
}

// Without the environment variable this returns at once, so an ordinary run writes no files.
void saveShot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("NORTAVIA_SHOT_DIR");
    if (dir.isEmpty())
        return;
    // The result of mkpath isn't looked at; a directory that couldn't be made shows up as a failed
    // save on the next line.
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

// The picture of the loading strip lives in the widgets' resources.
int qInitResources_widgets();
// Qt's resource compiler generates both functions for a resource collection named widgets. They
// are declared outside the unnamed namespace because the generated ones are global; inside it they
// would be different functions and the link would fail.
int qCleanupResources_widgets();

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Each test builds its own widgets. What they
// share is the installed translator, the clipboard and the registered resources, which
// loadingStripWithoutPicture takes away and puts back.
class TestOlderWidgets : public QObject {
    Q_OBJECT

private:
    // The application keeps only a pointer to an installed translator, so this is a member that
    // lives as long as the test object, not a local of initTestCase.
    QTranslator english;

private slots:
    // Runs before the other tests, so the English texts are in place before the first widget is
    // built. If the load fails, Qt Test skips the remaining tests.
    void initTestCase()
    {
        QVERIFY(english.load(QStringLiteral(":/lang/en.qm")));
        QCoreApplication::installTranslator(&english);
    }

    // Each row is a state before, some keys and a state after. addressTyping fetches the columns
    // by name and type, so a renamed or retyped column must be changed in both places. The rows
    // with -1 are ones where the focus has just moved to a following octet.
    void addressTyping_data()
    {
        QTest::addColumn<QStringList>("initial");   // the four octets before
        QTest::addColumn<int>("focus");             // the octet that has the focus
        QTest::addColumn<int>("cursor");            // its cursor position
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QStringList>("expected");  // the four octets after
        QTest::addColumn<int>("focusAfter");
        QTest::addColumn<int>("cursorAfter");       // -1: not checked
        QTest::addColumn<QString>("selectedAfter"); // the focused octet's selection

        const QStringList empty{"", "", "", ""};
        // The third digit fills octet 0 and the focus moves by itself. The 45 is selected on
        // arrival, so the next digit typed would replace it.
        QTest::newRow("three digits move on, the next octet selected")
            << QStringList{"", "45", "", ""} << 0 << 0 << "192" << QStringList{"192", "45", "", ""} << 1 << -1 << "45";
        // 2 and 5 are taken; the 6 would make 256, above the limit of 255, and is refused. Two
        // digits don't fill the octet, so the focus stays with the cursor at 2.
        QTest::newRow("256 stops at 25") << empty << 0 << 0 << "256" << QStringList{"25", "", "", ""} << 0 << 2 << "";
        // A 0 as the first digit completes the octet at once, while a 1 could still grow to three
        // digits.
        QTest::newRow("0 in an empty octet fills it and moves on")
            << empty << 0 << 0 << "0" << QStringList{"0", "", "", ""} << 1 << -1 << "";
        // The text never becomes 00, yet the key still counts as finishing the octet.
        QTest::newRow("0 into 0 stays 0 and moves on")
            << QStringList{"0", "7", "", ""} << 0 << 1 << "0" << QStringList{"0", "7", "", ""} << 1 << -1 << "7";
        // Here the 0 follows a 1, so it is an ordinary second digit and the octet waits for a
        // third.
        QTest::newRow("0 after a digit is typed") << empty << 0 << 0 << "10" << QStringList{"10", "", "", ""} << 0 << 2
                                                  << "";
        // A separator can't skip an octet that has no digits. The whole-address rows further down
        // depend on this.
        QTest::newRow("full stop in an empty octet does nothing")
            << empty << 0 << 0 << "." << empty << 0 << 0 << "";
        QTest::newRow("comma in an empty octet does nothing") << empty << 1 << 0 << "," << empty << 1 << 0 << "";
        QTest::newRow("full stop in a filled octet moves on, itself refused")
            << QStringList{"12", "34", "", ""} << 0 << 2 << "." << QStringList{"12", "34", "", ""} << 1 << -1 << "34";
        QTest::newRow("comma in a filled octet moves on")
            << QStringList{"12", "", "", ""} << 0 << 2 << "," << QStringList{"12", "", "", ""} << 1 << 0 << "";
        // The cursor lands behind the 3 of 123, position 3, and the 3 is still there; deleting it
        // would take a second press.
        QTest::newRow("Backspace at the start goes back without deleting")
            << QStringList{"123", "45", "", ""} << 1 << 0 << "\b" << QStringList{"123", "45", "", ""} << 0 << 3 << "";
        QTest::newRow("Backspace in an empty octet goes back")
            << QStringList{"12", "", "", ""} << 1 << 0 << "\b" << QStringList{"12", "", "", ""} << 0 << 2 << "";
        QTest::newRow("Backspace inside deletes as usual")
            << QStringList{"123", "45", "", ""} << 1 << 2 << "\b" << QStringList{"123", "4", "", ""} << 1 << 1 << "";
        // There is no octet to the left, so neither the text nor the focus changes.
        QTest::newRow("Backspace in the first octet stays")
            << QStringList{"", "", "", ""} << 0 << 0 << "\b" << empty << 0 << 0 << "";
        QTest::newRow("Left at the start goes back to the end")
            << QStringList{"123", "45", "", ""} << 1 << 0 << "<" << QStringList{"123", "45", "", ""} << 0 << 3 << "";
        QTest::newRow("Left inside moves the cursor")
            << QStringList{"123", "45", "", ""} << 1 << 1 << "<" << QStringList{"123", "45", "", ""} << 1 << 0 << "";
        QTest::newRow("Right at the end moves on, the next octet selected")
            << QStringList{"123", "45", "", ""} << 0 << 3 << ">" << QStringList{"123", "45", "", ""} << 1 << -1 << "45";
        QTest::newRow("Right inside moves the cursor")
            << QStringList{"123", "45", "", ""} << 0 << 1 << ">" << QStringList{"123", "45", "", ""} << 0 << 2 << "";
        // Unlike a full stop or comma, Right does leave an empty octet.
        QTest::newRow("Right in an empty octet moves on") << empty << 2 << 0 << ">" << empty << 3 << 0 << "";
        // 255 fills the octet, then the full stop and Right both ask to move on. With no octet
        // after this one, the focus stays and the cursor remains at 3.
        QTest::newRow("the last octet never moves on")
            << empty << 3 << 0 << "255.>" << QStringList{"", "", "", "255"} << 3 << 3 << "";
        QTest::newRow("0 in the last octet stays there")
            << empty << 3 << 0 << "0" << QStringList{"", "", "", "0"} << 3 << 1 << "";
        // 192 fills octet 0 and moves on, so the full stop after it arrives in the empty octet 1
        // and does nothing. The same happens after 168. The single 1 doesn't fill octet 2, so
        // there the full stop does the moving, and 20 ends in octet 3 with the cursor at 2.
        QTest::newRow("a whole address") << empty << 0 << 0 << "192.168.1.20"
                                         << QStringList{"192", "168", "1", "20"} << 3 << 2 << "";
        // The full stop after 10 moves on; each 0 then completes its octet and moves on by itself,
        // and the full stops behind them fall into empty octets. The 7 therefore lands in octet 3.
        QTest::newRow("an address with zero octets")
            << empty << 0 << 0 << "10.0.0.7" << QStringList{"10", "0", "0", "7"} << 3 << 1 << "";
        // Of the five keys only the 1 is kept; the letters, the minus sign and the space leave
        // neither text nor a cursor move behind.
        QTest::newRow("letters and signs are refused") << empty << 0 << 0 << "a-1 x" << QStringList{"1", "", "", ""}
                                                       << 0 << 1 << "";
    }
    void addressTyping()
    {
        QFETCH(QStringList, initial);
        QFETCH(int, focus);
        QFETCH(int, cursor);
        QFETCH(QString, keys);
        QFETCH(QStringList, expected);
        QFETCH(int, focusAfter);
        QFETCH(int, cursorAfter);
        QFETCH(QString, selectedAfter);

        IPCtrl ip;
        ip.show();
        ip.activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, so the
        // test must wait for activation before it sets or compares the focus.
        QVERIFY(QTest::qWaitForWindowActive(&ip, hang::kBoundMs));
        const QList<QLineEdit *> octets = octetsOf(ip);
        // The texts go in before the focus is set, so filling the octets can't disturb the
        // starting position that the row asks for.
        for (int i = 0; i < 4; ++i)
            octets[i]->setText(initial[i]);
        octets[focus]->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(octets[focus]), hang::kBoundMs);
        // Clears a selection that gaining the focus may have made; otherwise the first key would
        // replace the octet's text. The cursor is placed last, since deselecting comes before it
        // in the starting state.
        octets[focus]->deselect();
        octets[focus]->setCursorPosition(cursor);

        typeKeys(keys);

        QStringList texts;
        for (QLineEdit *e : octets)
            texts << e->text();
        QCOMPARE(texts, expected);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(octets[focusAfter]));
        if (cursorAfter >= 0)
            QCOMPARE(octets[focusAfter]->cursorPosition(), cursorAfter);
        QCOMPARE(octets[focusAfter]->selectedText(), selectedAfter);
    }

    // An address with a gap is reported as the four-letter text NULL, not as a null or empty
    // string, so callers have to compare with that word.
    void addressText()
    {
        IPCtrl ip;
        const QList<QLineEdit *> octets = octetsOf(ip);
        QCOMPARE(ip.addressText(), QStringLiteral("NULL"));
        const QStringList parts{"192", "168", "1", "20"};
        for (int i = 0; i < 4; ++i)
            octets[i]->setText(parts[i]);
        QCOMPARE(ip.addressText(), QStringLiteral("192.168.1.20"));
        // Each round empties one octet and fills it again, so exactly one is missing at a time and
        // each of the four positions is tried.
        for (int empty = 0; empty < 4; ++empty) {
            octets[empty]->clear();
            QCOMPARE(ip.addressText(), QStringLiteral("NULL"));
            octets[empty]->setText(parts[empty]);
        }

        ip.show();
        ip.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&ip, hang::kBoundMs));
        // The focus starts in the third octet, so finding it in the first afterwards shows that
        // clearAddress moved it.
        octets[2]->setFocus();
        ip.clearAddress();
        for (QLineEdit *e : octets)
            QVERIFY(e->text().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), static_cast<QWidget *>(octets[0]), hang::kBoundMs);
    }

    void addressForm()
    {
        IPCtrl ip;
        QCOMPARE(ip.objectName(), QStringLiteral("IPCtrl"));
        QCOMPARE(ip.frameShape(), QFrame::StyledPanel);
        QCOMPARE(ip.frameShadow(), QFrame::Sunken);
        QCOMPARE(ip.windowTitle(), QStringLiteral("IP address"));
        for (QLineEdit *e : octetsOf(ip)) {
            QVERIFY(!e->hasFrame());
            QCOMPARE(e->alignment(), Qt::AlignCenter);
            QVERIFY(e->font().fixedPitch());
            QCOMPARE(e->font().styleHint(), QFont::Monospace);
        }
        for (const char *name : {"label", "label_2", "label_3"}) {
            auto *dot = ip.findChild<QLabel *>(QLatin1String(name));
            QCOMPARE(dot->text(), QStringLiteral("."));
            QVERIFY(dot->font().bold());
        }
        // The octets don't all share one policy: in a layout, spare width goes to an Expanding
        // widget before a Preferred one.
        QCOMPARE(octetsOf(ip)[1]->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(octetsOf(ip)[0]->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        ip.resize(312, 37);
        ip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ip, hang::kBoundMs));
        octetsOf(ip)[0]->setText(QStringLiteral("192"));
        octetsOf(ip)[1]->setText(QStringLiteral("168"));
        octetsOf(ip)[2]->setText(QStringLiteral("1"));
        octetsOf(ip)[3]->setText(QStringLiteral("20"));
        saveShot(&ip, QStringLiteral("ipctrl"));
    }

    // Backspace is reported before it is handled, once per press, also when
    // held down and also in an empty entry.
    void lineEditBackspace()
    {
        LineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit, hang::kBoundMs));
        QVERIFY(edit.isReadOnly());
        QCOMPARE(edit.alignment(), Qt::AlignCenter);
        // Two characters against four presses: two presses have something to delete and two meet
        // an empty entry.
        edit.setText(QStringLiteral("ab"));
        QSignalSpy backspaces(&edit, &LineEdit::keyBackSpace);
        QStringList textAtSignal;
        // The connection is direct, so the lambda runs while the signal is being emitted and
        // records the text as it stands at that moment.
        connect(&edit, &LineEdit::keyBackSpace, this, [&] { textAtSignal << edit.text(); });
        for (int i = 0; i < 4; ++i) {
            // The last argument marks auto-repeat: the first press is a fresh one and the other
            // three look like a key held down.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, QString(), i > 0);
            QApplication::sendEvent(&edit, &press);
            QVERIFY(edit.isReadOnly());
        }
        QCOMPARE(backspaces.count(), 4);
        // The first signal still sees "ab", so it came before the deletion; then "a", then twice
        // the empty text. Had the signal followed the deletion, the list would begin with "a".
        QCOMPARE(textAtSignal, (QStringList{"ab", "a", "", ""}));
        QVERIFY(edit.text().isEmpty());
        // Another key must be handled without the signal, so the count stays at 4.
        QTest::keyClick(&edit, Qt::Key_X);
        QCOMPARE(backspaces.count(), 4);
    }

    // Keys edit, the paste shortcut included; between keys the entry is
    // read-only, so the context menu and input-method text change nothing.
    void lineEditReadOnlyBetweenKeys()
    {
        LineEdit edit;
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit, hang::kBoundMs));
        QTest::keyClicks(&edit, QStringLiteral("12ab"));
        QCOMPARE(edit.text(), QStringLiteral("12ab"));
        QVERIFY(edit.isReadOnly());

        // This overwrites the clipboard of the X session. The pasted XY goes to the cursor, which
        // the typing left at the end.
        QApplication::clipboard()->setText(QStringLiteral("XY"));
        QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit.text(), QStringLiteral("12abXY"));
        QVERIFY(edit.isReadOnly());

        // The context menu of a read-only entry offers no editing at all.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        // Menu texts carry a shortcut after a tab and an ampersand for the mnemonic, so
        // "&Copy\tCtrl+C" is cut down to "Copy" before comparing.
        QStringList offered;
        for (QAction *a : menu->actions())
            if (!a->isSeparator())
                offered << a->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
        QCOMPARE(offered, (QStringList{"Copy", "Select All"}));

        // A commit string reaches the entry as an input-method event, not a key press, so nothing
        // lifts the read-only state for it.
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("zz"));
        QApplication::sendEvent(&edit, &composed);
        QCOMPARE(edit.text(), QStringLiteral("12abXY"));
    }

    void loadingStrip()
    {
        QWidget ground;
        // The dark ground makes the white text visible, both to the pixel search below and in the
        // saved picture.
        ground.setStyleSheet(QStringLiteral("background: #2B2B2B;"));
        auto *layout = new QVBoxLayout(&ground);
        auto *strip = new CircleLoadingProgressBar(&ground);
        layout->addWidget(strip);
        ground.resize(360, 90);
        ground.show();
        QVERIFY(QTest::qWaitForWindowExposed(&ground, hang::kBoundMs));

        const QList<QLabel *> labels = strip->findChildren<QLabel *>();
        QCOMPARE(labels.size(), 2);
        // The labels are told apart by which one has a movie, so the test doesn't depend on the
        // order in which the strip creates them.
        QLabel *picture = labels[0]->movie() ? labels[0] : labels[1];
        QLabel *text = picture == labels[0] ? labels[1] : labels[0];
        QVERIFY(picture->movie()->isValid());
        QCOMPARE(picture->movie()->state(), QMovie::Running);
        QVERIFY(picture->movie()->frameCount() > 1);
        QCOMPARE(text->text(), QStringLiteral("Loading..."));
        QCOMPARE(text->styleSheet(), QStringLiteral("font-size: 20px; font-weight: bold; color: white"));
        // The picture comes before the text, both in the middle.
        QVERIFY(picture->geometry().right() < text->geometry().left());
        // The middle of picture and text taken together. With the picture starting at 110 and the
        // text ending at 229 it is 169, and in a strip 340 wide that is 1 away from 170, within
        // the 4 pixels allowed for rounding and spacing.
        const int middle = (picture->geometry().left() + text->geometry().right()) / 2;
        QVERIFY(qAbs(middle - strip->width() / 2) <= 4);
        // White text painted.
        const QImage shot = strip->grab().toImage();
        bool white = false;
        // The search stops at the first nearly white pixel. The limit of 240 out of 255 tolerates
        // smoothed letter edges, while the ground #2B2B2B has a lightness of only 43.
        for (int y = text->y(); y < text->geometry().bottom() && !white; ++y)
            for (int x = text->x(); x < text->geometry().right() && !white; ++x)
                white = shot.pixelColor(x, y).lightness() > 240;
        QVERIFY(white);
        saveShot(&ground, QStringLiteral("loading_strip"));

        strip->setText(QStringLiteral("Still loading"));
        QCOMPARE(text->text(), QStringLiteral("Still loading"));
    }

    void loadingStripWithoutPicture()
    {
        // Unregisters the resources before the strip is built, so its constructor can't find the
        // picture. The inner block destroys the strip before they are registered again.
        qCleanupResources_widgets();
        {
            CircleLoadingProgressBar strip;
            strip.show();
            QVERIFY(QTest::qWaitForWindowExposed(&strip, hang::kBoundMs));
            QLabel *text = nullptr;
            QLabel *picture = nullptr;
            // The label still owns a movie object when the file is absent, only an invalid one, so
            // asking for movie() tells the two labels apart here too.
            for (QLabel *l : strip.findChildren<QLabel *>())
                (l->movie() ? picture : text) = l;
            QVERIFY(picture && text);
            QVERIFY(!picture->movie()->isValid());
            QVERIFY(text->isVisible());
            QCOMPARE(text->text(), QStringLiteral("Loading..."));
        }
        // The registration belongs to the whole process, so it is put back for the tests that
        // follow.
        qInitResources_widgets();
    }

    // Each language file is asked directly and isn't installed. A text it lacks comes back empty,
    // whereas tr() would fall back to another translator or the source text and hide the gap.
    void textsInEveryLanguage()
    {
        struct Message {
            const char *context;
            const char *source;
            bool translated; // reads differently from English
        };
        // str_loading is a key, not a readable text, so even English needs an entry for it. The
        // full stop is the same in all languages and is only checked for being there.
        const Message messages[] = {
            {"IPCtrl", "Frame", true},
            {"IPCtrl", ".", false},
            {"CircleLoadingProgressBar", "str_loading", true},
        };
        QTranslator en;
        QVERIFY(en.load(QStringLiteral(":/lang/en.qm")));
        for (const char *code : kCodes) {
            QTranslator t;
            QVERIFY2(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))), code);
            for (const Message &m : messages) {
                const QString text = t.translate(m.context, m.source);
                const QString where = QStringLiteral("%1 %2 %3").arg(QLatin1String(code), QLatin1String(m.context),
                                                                     QLatin1String(m.source));
                QVERIFY2(!text.isEmpty(), qPrintable(where));
                // English is left out because it would be compared with itself.
                if (m.translated && qstrcmp(code, "en") != 0)
                    QVERIFY2(text != en.translate(m.context, m.source), qPrintable(where));
            }
        }
        QTranslator ja;
        QVERIFY(ja.load(QStringLiteral(":/lang/ja.qm")));
        // One exact non-Latin text shows that the characters survive the way through the
        // translation file, which a mere difference from English would not.
        QCOMPARE(ja.translate("CircleLoadingProgressBar", "str_loading"), QStringLiteral("読み込み中..."));
    }
};

// Creates the QApplication and runs the slots. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestOlderWidgets)
#include "tst_older_widgets.moc"
