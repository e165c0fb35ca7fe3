// The widget button: its signals for presses, double clicks and other events,
// and how its state sheets are split, merged and applied.
#include "widgets/VWidgetButton.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

// Lets the event pointers travel as signal arguments inside a QVariant, which is how QSignalSpy
// stores them.
Q_DECLARE_METATYPE(QMouseEvent *)
Q_DECLARE_METATYPE(QWheelEvent *)


namespace {

// The default-checked line in the checked block makes the button start out checked.
const char *kCheckedPreset =
    "QWidget#tile\n{\n\tbackground-color: #6D6D6D;\n\tborder-radius: 12px;\n}\n"
    "QWidget#tile:hover\n{\n\tborder:2px solid white;\n}\n"
    "QWidget#tile:checked\n{\n\tdefault-checked:true;\n\tbackground-color: #009EA1;\n}";
// A checked block without the default-checked line: the button can be checked but starts
// unchecked.
const char *kCheckable = "QWidget#tile\n{\n\tbackground-color: #6D6D6D;\n}\nQWidget#tile:checked\n{\n"
                         "\tbackground-color: #009EA1;\n}";
// There is no checked block here, so the button stays a plain one that reports clicks.
const char *kPlain = "QWidget#tile\n{\n\tbackground-color: #6D6D6D;\n}\nQWidget#tile:hover\n{\n"
                     "\tbackground-color: #888888;\n}\nQWidget#tile:disable\n{\n\tbackground-color: #111111;\n}";

// A shown window with one button in it. The button is a child of the window and is deleted with
// it, so the struct needs no destructor.
struct Shown {
    QWidget window;
    VWidgetButton *tile;
    explicit Shown(const char *sheet)
    {
        tile = new VWidgetButton(&window);
        // The name must match the one in the sheets' selectors, since the state blocks are looked
        // up by object name.
        tile->setObjectName(QStringLiteral("tile"));
        tile->setStyleSheet(QString::fromLatin1(sheet));
        tile->setGeometry(20, 20, 120, 80);
        window.resize(200, 140);
        window.show();
    }
};

} // namespace

class TestWidgetButton : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the tests. The spies below need these types known at run time in order to
    // record the signals that carry them.
    void initTestCase()
    {
        qRegisterMetaType<QMouseEvent *>();
        qRegisterMetaType<QWheelEvent *>();
        qRegisterMetaType<QEvent *>();
    }

    // A checkable button answers a click with checked() and the new state, and not with clicked();
    // the press and release signals are sent in either case.
    void clickOnCheckableTogglesAndPaints()
    {
        Shown s(kCheckedPreset);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window, hang::kBoundMs));
        // The sheet is not split the moment it is set, so the test polls until the button has
        // become checkable.
        QTRY_VERIFY_WITH_TIMEOUT(s.tile->isCheckable(), hang::kBoundMs);
        QVERIFY(s.tile->isChecked());
        // The spies are attached once the starting state is reached, so that they count nothing
        // but the click.
        QSignalSpy checked(s.tile, &VWidgetButton::checked);
        QSignalSpy clicked(s.tile, &VWidgetButton::clicked);
        QSignalSpy press(s.tile, &VWidgetButton::signalMousePress);
        QSignalSpy release(s.tile, &VWidgetButton::signalMouseRelease);
        // The checked look, then the normal one: the pictures follow.
        QTRY_COMPARE_WITH_TIMEOUT(s.tile->grab().toImage().pixelColor(60, 40).name(), QStringLiteral("#009ea1"),
                                  hang::kBoundMs);
        // The point is the middle of the 120 by 80 button, clear of the rounded corners and the
        // hover border, so the pixel there is pure background.
        QTest::mouseClick(s.tile, Qt::LeftButton, {}, QPoint(60, 40));
        QCOMPARE(checked.count(), 1);
        QCOMPARE(checked.at(0).at(0).toBool(), false);
        QCOMPARE(clicked.count(), 0);
        QCOMPARE(press.count(), 1);
        QCOMPARE(release.count(), 1);
        QVERIFY(!s.tile->isChecked());
        QCOMPARE(s.tile->grab().toImage().pixelColor(60, 40).name(), QStringLiteral("#6d6d6d"));
        // The applied sheet is the normal rule followed by the hover rule, rewritten without tabs
        // and line breaks. The checked block is left out now that the button is unchecked.
        QCOMPARE(s.tile->styleSheet(), QStringLiteral("QWidget#tile{background-color:#6D6D6D;border-radius:12px;}"
                                                      "QWidget#tile:hover{border:2px solid white;}"));
    }

    // On a button that cannot be checked, a left click gives clicked() and leaves checked()
    // silent.
    void pressStaysWithTheButton()
    {
        Shown s(kPlain);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window, hang::kBoundMs));
        QSignalSpy clicked(s.tile, &VWidgetButton::clicked);
        QSignalSpy checked(s.tile, &VWidgetButton::checked);
        QSignalSpy press(s.tile, &VWidgetButton::signalMousePress);
        QTest::mouseClick(s.tile, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(checked.count(), 0);
        QTest::mouseClick(s.tile, Qt::RightButton, {}, QPoint(10, 10));
        QCOMPARE(clicked.count(), 1);
        // The right click did reach the button and was reported as a press; it just does not count
        // as a click.
        QCOMPARE(press.count(), 2);
        QVERIFY(!s.tile->isCheckable());
        // No checked block: normal plus hover; the disabled block never shows.
        QCOMPARE(s.tile->styleSheet(), QStringLiteral("QWidget#tile{background-color:#6D6D6D;}"
                                                      "QWidget#tile:hover{background-color:#888888;}"));
        // Disabling the button must leave the applied sheet as it was.
        s.tile->setEnabled(false);
        QCOMPARE(s.tile->styleSheet(), QStringLiteral("QWidget#tile{background-color:#6D6D6D;}"
                                                      "QWidget#tile:hover{background-color:#888888;}"));
    }

    void doubleClickTogglesTwice()
    {
        Shown s(kCheckable);
        QVERIFY(QTest::qWaitForWindowExposed(&s.window, hang::kBoundMs));
        QTRY_VERIFY_WITH_TIMEOUT(s.tile->isCheckable(), hang::kBoundMs);
        // This is the starting point for the states below: unchecked, then true, then false.
        QVERIFY(!s.tile->isChecked());
        QSignalSpy checked(s.tile, &VWidgetButton::checked);
        QSignalSpy doubleClicked(s.tile, &VWidgetButton::doubleClicked);
        QSignalSpy doubleClick(s.tile, &VWidgetButton::signalDoubleClick);
        // Through the window, as the window system delivers it: press, release,
        // then the second press arrives as a double click, handled as one more press.
        QTest::mouseDClick(s.window.windowHandle(), Qt::LeftButton, {}, s.tile->mapTo(&s.window, QPoint(30, 30)));
        QCOMPARE(doubleClicked.count(), 1);
        QCOMPARE(doubleClick.count(), 1);

        // Comparing the whole list checks the number of toggles and their order at once; the final
        // state alone would look the same as if nothing had happened.
        QVector<bool> states;
        for (const QList<QVariant> &args : checked)
            states << args.at(0).toBool();
        QCOMPARE(states, (QVector<bool>{true, false}));
    }

    // The button is never shown here, so setChecked() itself has to see to it that the sheet is
    // split. It returns the new state.
    void setCheckedBeforeShowing()
    {
        VWidgetButton tile;
        tile.setObjectName(QStringLiteral("tile"));
        tile.setStyleSheet(QString::fromLatin1(kCheckable));
        QSignalSpy checked(&tile, &VWidgetButton::checked);
        QCOMPARE(tile.setChecked(true), true);
        QVERIFY(tile.isCheckable());
        // The checked block is applied under the bare selector. The button swaps whole sheets and
        // does not rely on Qt's :checked state.
        QCOMPARE(tile.styleSheet(), QStringLiteral("QWidget#tile{background-color:#009EA1;}"));
        // grab() renders the widget without it being on screen.
        QCOMPARE(tile.grab().toImage().pixelColor(5, 5).name(), QStringLiteral("#009ea1"));
        QCOMPARE(tile.setChecked(false), false);
        QCOMPARE(tile.styleSheet(), QStringLiteral("QWidget#tile{background-color:#6D6D6D;}"));
        // Changing the state from code sends no checked() signal, unlike a press.
        QCOMPARE(checked.count(), 0);
    }

    // The state changes even when the sheet has no look for it; the hover rule, the one block
    // there is, stays applied.
    void checkedWithoutCheckedBlock()
    {
        VWidgetButton tile;
        tile.setObjectName(QStringLiteral("tile"));
        tile.setStyleSheet(QStringLiteral("QWidget#tile:hover\n{\n\tcolor: red;\n}"));
        QCOMPARE(tile.setChecked(true), true);
        QCOMPARE(tile.styleSheet(), QStringLiteral("QWidget#tile:hover{color:red;}"));
    }

    void otherNameInsideSelector()
    {
        // "btn" lies inside "btn_2": that selector is taken as this button's too.
        VWidgetButton tile;
        tile.setObjectName(QStringLiteral("btn"));
        tile.setStyleSheet(QStringLiteral("QWidget#btn_2:checked\n{\n\tcolor: red;\n}"));
        tile.parseStateSheets();
        QVERIFY(tile.isCheckable());
    }

    void wholeLinesKeepTabs()
    {
        VWidgetButton tile;
        tile.setObjectName(QStringLiteral("tile"));
        tile.setStyleSheet(QStringLiteral("QWidget#tile\n{\n\tbackground: url(:/res/a.png);\n}"));
        tile.parseStateSheets();
        // A line with a url is taken over whole, with its leading tab and the space after the
        // colon. Splitting the sheet also writes the result back to the widget.
        QCOMPARE(tile.styleSheet(), QStringLiteral("QWidget#tile{\tbackground: url(:/res/a.png);}"));
    }

    // Both flag functions return whether the button is checkable. The checked flag can be set
    // while it is not, but switching checkable back on clears it.
    void flagsAndEvents()
    {
        VWidgetButton tile;
        QVERIFY(!tile.isCheckable());
        QCOMPARE(tile.toggleCheckable(), true);
        // The arguments are checkable, then checked; the result, false, is the first one.
        QCOMPARE(tile.setCheckFlags(false, true), false);
        QVERIFY(tile.isChecked());
        QCOMPARE(tile.toggleCheckable(), true);
        QVERIFY(!tile.isChecked());

        QSignalSpy active(&tile, &VWidgetButton::signalActive);
        QSignalSpy deactive(&tile, &VWidgetButton::signalDeactive);
        QSignalSpy enter(&tile, &VWidgetButton::signalEnter);
        QSignalSpy leave(&tile, &VWidgetButton::signalLeave);
        QSignalSpy move(&tile, &VWidgetButton::signalMouseMove);
        QSignalSpy wheel(&tile, &VWidgetButton::signalWheel);
        QEvent activate(QEvent::WindowActivate), deactivate(QEvent::WindowDeactivate);
        QEvent in(QEvent::Enter), out(QEvent::Leave);
        // sendEvent() delivers the event before it returns, so the counts can be read straight
        // away and no window has to be shown.
        QApplication::sendEvent(&tile, &activate);
        QApplication::sendEvent(&tile, &deactivate);
        QApplication::sendEvent(&tile, &in);
        QApplication::sendEvent(&tile, &out);
        QMouseEvent moved(QEvent::MouseMove, QPointF(3, 3), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&tile, &moved);
        QWheelEvent turned(QPointF(3, 3), QPointF(3, 3), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
        QApplication::sendEvent(&tile, &turned);
        QCOMPARE(active.count(), 1);
        QCOMPARE(deactive.count(), 1);
        QCOMPARE(enter.count(), 1);
        QCOMPARE(leave.count(), 1);
        QCOMPARE(move.count(), 1);
        QCOMPARE(wheel.count(), 1);
        QVERIFY(!moved.isAccepted());  // goes on to the parent
    }
};

// The macro creates the QApplication that the widgets and the synthetic mouse events need.
QTEST_MAIN(TestWidgetButton)
#include "tst_widgetbutton.moc"
