// The address entry's key and focus reports and the click-to-position slider.
#include "widgets/MyLineEdit.h"
#include "widgets/MySlider.h"
#include "tests/support/hangbound.h"

#include <QSignalSpy>
#include <QtTest>

class TstEntrySlider : public QObject {
    Q_OBJECT
private slots:
    void keyCodes_data();
    void keyCodes();
    void hiddenFieldReportsNothing();
    void focusBeforeHandling();
    void sliderPress_data();
    void sliderPress();
    void pressAtCurrentValueEmitsNothing();
};

// The cursor stands behind "abc", so Backspace leaves "ab" while Delete finds nothing to remove,
// and both still report the same code. The keypad's Enter is a separate key in Qt and reports
// nothing, unlike Return.
void TstEntrySlider::keyCodes_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("code"); // -1: nothing reported
    QTest::addColumn<QString>("textAfter");
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << 67 << "ab";
    QTest::newRow("delete") << int(Qt::Key_Delete) << 67 << "abc";
    QTest::newRow("return") << int(Qt::Key_Return) << 66 << "abc";
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << -1 << "abc";
    QTest::newRow("letter") << int(Qt::Key_X) << -1 << "abcx";
}

void TstEntrySlider::keyCodes()
{
    QFETCH(int, key);
    QFETCH(int, code);
    QFETCH(QString, textAfter);
    MyLineEdit edit;
    edit.show();
    // The field has to be on screen first, since a hidden one reports no keys, as
    // hiddenFieldReportsNothing shows.
    QVERIFY(QTest::qWaitForWindowExposed(&edit, hang::kBoundMs));
    edit.setText("abc");
    QSignalSpy keys(&edit, &MyLineEdit::keyPressSignal);
    // The text is handled first (Backspace has deleted) when the code is reported.
    QString textAtSignal;
    // The slot runs inside the signal, so it catches the text exactly as it stands when the code
    // is reported, not after the key event is over.
    connect(&edit, &MyLineEdit::keyPressSignal, this, [&] { textAtSignal = edit.text(); });
    QTest::keyClick(&edit, Qt::Key(key), Qt::NoModifier);
    QCOMPARE(edit.text(), textAfter);
    // With no report expected, textAtSignal stays empty and is not compared.
    if (code < 0) {
        QCOMPARE(keys.count(), 0);
    } else {
        QCOMPARE(keys.count(), 1);
        QCOMPARE(keys.first().at(0).toInt(), code);
        QCOMPARE(textAtSignal, textAfter);
    }
}

// Being hidden stops only the report: the key is still handled and the text becomes "ab".
void TstEntrySlider::hiddenFieldReportsNothing()
{
    MyLineEdit edit;
    edit.setText("abc");
    QSignalSpy keys(&edit, &MyLineEdit::keyPressSignal);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QCOMPARE(edit.text(), QStringLiteral("ab"));
    QCOMPARE(keys.count(), 0);
}

void TstEntrySlider::focusBeforeHandling()
{
    MyLineEdit edit;
    edit.show();
    // Showing the window can bring a real focus event. The connection is made only after the
    // window is active, so that the list holds just the two events sent by hand.
    QVERIFY(QTest::qWaitForWindowActive(&edit, hang::kBoundMs));
    QList<bool> seen;
    connect(&edit, &MyLineEdit::focusChangeSignal, this, [&](bool in) { seen << in; });
    QFocusEvent in(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(&edit, &in);
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(&edit, &out);
    QCOMPARE(seen, (QList<bool>{true, false}));
}

// A horizontal slider maps x * 100 / width with the fraction cut: 50 of 200 gives 25, and 199
// gives 99.5, so 99. A vertical one counts from the bottom, (height - y) * 100 / height: y 0 gives
// 100, y 30 gives 70, and the last row, y 99, gives 1.
void TstEntrySlider::sliderPress_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<int>("value");
    QTest::newRow("horizontal x=50 of 200") << int(Qt::Horizontal) << QSize(200, 20) << QPoint(50, 10) << 25;
    QTest::newRow("horizontal x=199 truncates") << int(Qt::Horizontal) << QSize(200, 20) << QPoint(199, 10) << 99;
    QTest::newRow("vertical top row") << int(Qt::Vertical) << QSize(20, 100) << QPoint(10, 0) << 100;
    QTest::newRow("vertical bottom row") << int(Qt::Vertical) << QSize(20, 100) << QPoint(10, 99) << 1;
    QTest::newRow("vertical y=30") << int(Qt::Vertical) << QSize(20, 100) << QPoint(10, 30) << 70;
}

void TstEntrySlider::sliderPress()
{
    QFETCH(int, orientation);
    QFETCH(QSize, size);
    QFETCH(QPoint, press);
    QFETCH(int, value);
    MySlider slider;
    slider.setOrientation(Qt::Orientation(orientation));
    slider.setRange(0, 100);
    // No row expects 50, so each left press really changes the value and has to emit exactly once.
    slider.setValue(50);
    // The expected values depend on the exact pixel size, so the window manager must not be able
    // to stretch the slider.
    slider.setFixedSize(size);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider, hang::kBoundMs));
    QSignalSpy changed(&slider, &QSlider::valueChanged);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, press);
    QCOMPARE(slider.value(), value);
    QCOMPARE(changed.count(), 1);
    // Lets go of the left button first, so that the right press below is a press of its own and
    // not part of a drag.
    QTest::mouseRelease(&slider, Qt::LeftButton, Qt::NoModifier, press);
    // Other buttons are the plain slider's: no jump.
    slider.setValue(50);
    QTest::mousePress(&slider, Qt::RightButton, Qt::NoModifier, press);
    QCOMPARE(slider.value(), 50);
}

// On a height of 100, y 30 maps to 70, the value already set, so the press must not signal a
// change. The spy is created after setValue, which would otherwise be counted.
void TstEntrySlider::pressAtCurrentValueEmitsNothing()
{
    MySlider slider;
    slider.setOrientation(Qt::Vertical);
    slider.setRange(0, 100);
    slider.setFixedSize(20, 100);
    slider.setValue(70);
    slider.show();
    QVERIFY(QTest::qWaitForWindowExposed(&slider, hang::kBoundMs));
    QSignalSpy changed(&slider, &QSlider::valueChanged);
    QTest::mousePress(&slider, Qt::LeftButton, Qt::NoModifier, QPoint(10, 30));
    QCOMPARE(slider.value(), 70);
    QCOMPARE(changed.count(), 0);
}

QTEST_MAIN(TstEntrySlider)
#include "tst_entry_slider.moc"
