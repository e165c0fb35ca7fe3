// The slider reports where it was pressed instead of moving; the plain widget
// keeps mouse moves from its parent.
#include "widgets/VSlider.h"
#include "widgets/VWidget.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
// Counts the moves that reach it. Qt passes a mouse event that a child ignores on to the parent,
// so the count tells whether the child kept it.
class MoveCounter : public QWidget {
public:
    int moves = 0;

protected:
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
};
} // namespace

class TestSliderPlainWidget : public QObject {
    Q_OBJECT
private slots:
    void pressReportsValue_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<double>("x");
        QTest::addColumn<int>("value");
        // The slider is 300 wide, so the value is the minimum plus x / 300 of the range: 150 gives
        // 50 here, and 20 + 50 = 70 in the next row.
        QTest::newRow("middle of 0..100") << 0 << 100 << 150.0 << 50;
        QTest::newRow("middle of 20..120") << 20 << 120 << 150.0 << 70;
        QTest::newRow("left end") << 0 << 100 << 0.0 << 0;
        // With a range of 300 each pixel is one step, so 99.5 lies exactly between two values and
        // goes to 100.
        QTest::newRow("half a pixel rounds up") << 0 << 300 << 99.5 << 100;
        // 299 times 2000000000 is far beyond a 32-bit int; divided by 300 it gives 1993333333.3,
        // rounded down.
        QTest::newRow("wide range does not overflow") << 0 << 2000000000 << 299.0 << 1993333333;
    }
    void pressReportsValue()
    {
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(double, x);
        QFETCH(int, value);
        QWidget window;
        auto *slider = new VSlider(&window);
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(minimum, maximum);
        // One above the minimum differs from the expected value in each row, so a slider that
        // moved to the pressed place would be noticed.
        slider->setValue(minimum + 1);
        slider->setGeometry(0, 0, 300, 30);
        window.resize(300, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, hang::kBoundMs));
        QSignalSpy jump(slider, &VSlider::jumpClicked);
        // Built by hand because QTest::mousePress takes whole pixels and couldn't carry the 99.5
        // of one row.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, 15), slider->mapToGlobal(QPoint(int(x), 15)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x, 15), slider->mapToGlobal(QPoint(int(x), 15)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(slider, &release);
        // Checked after the release, so press and release together must report only once.
        QCOMPARE(jump.count(), 1);
        QCOMPARE(jump.at(0).at(0).toInt(), value);
        QCOMPARE(slider->value(), minimum + 1);
        // The press must not start a drag, or later moves would pull the handle.
        QVERIFY(!slider->isSliderDown());
    }

    void otherButtonsAndDrags()
    {
        QWidget window;
        auto *slider = new VSlider(&window);
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setGeometry(0, 0, 300, 30);
        window.resize(300, 30);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, hang::kBoundMs));
        QSignalSpy jump(slider, &VSlider::jumpClicked);
        QSignalSpy moved(slider, &QSlider::valueChanged);
        QTest::mouseClick(slider, Qt::RightButton, {}, QPoint(200, 15));
        QCOMPARE(jump.count(), 0);
        // A drag over the handle moves nothing either.
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(2, 15));
        // At value 0 the handle is at the left end, where the press at x 2 falls. The move to 250
        // and the release there must neither change the value nor report again, so the one signal
        // counted below is that of the press.
        QTest::mouseMove(slider, QPoint(250, 15));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(250, 15));
        QCOMPARE(jump.count(), 1);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(slider->value(), 0);
        // Connected the usual way, the press sets the value.
        connect(slider, &VSlider::jumpClicked, slider, &QSlider::setValue);
        // 225 of 300 pixels in a range of 100 gives 75.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(225, 15));
        QCOMPARE(slider->value(), 75);

        // The colour is given without its #, which the sheet adds. Only the end of the sheet is
        // compared, because applying adds the new rules behind those already built.
        slider->setAccentColor(QStringLiteral("00ff00"));
        slider->applyStyleSheet();
        QVERIFY(slider->styleSheet().endsWith(QStringLiteral("stop:0 #00ff00, stop:1 #00ff00);}")));
    }

    void plainWidgetSwallowsMoves()
    {
        MoveCounter parent;
        auto *child = new VWidget(&parent);
        child->setGeometry(0, 0, 100, 100);
        parent.resize(200, 200);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent, hang::kBoundMs));
        QCOMPARE(child->constructionSize(), QSize(100, 30));  // a new child widget's default size
        QCOMPARE(child->constructionScreenNumber(), 0);
        // The left button is given as held down, because Qt drops moves without a button for
        // widgets that don't track the mouse; the test would then prove nothing.
        QMouseEvent move(QEvent::MouseMove, QPointF(10, 10), child->mapToGlobal(QPoint(10, 10)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(child, &move);
        QCOMPARE(parent.moves, 0);
        // The same move on a plain child reaches the parent.
        auto *plain = new QWidget(&parent);
        plain->setGeometry(100, 100, 100, 100);
        // Needed because the parent is already visible: children added later stay hidden until
        // they are shown.
        plain->show();
        QMouseEvent again(QEvent::MouseMove, QPointF(10, 10), plain->mapToGlobal(QPoint(10, 10)), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(plain, &again);
        // Shows that the counter does work, which gives the 0 above its meaning.
        QCOMPARE(parent.moves, 1);
    }
};

QTEST_MAIN(TestSliderPlainWidget)
#include "tst_slider_plainwidget.moc"
