// The animated stacked widget: the slide to the next page (its duration and
// what it shows half-way), refusals during a slide, the page timer and swipes.
#include "widgets/QAnimationStackedWidget.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

// One colour per page index, so a single pixel of a grab tells which page is drawn. The four
// entries limit Stack to four pages; a fifth would read past the end.
const QColor kColours[] = {QColor("#c02020"), QColor("#20a020"), QColor("#2040c0"), QColor("#c0c020")};

QWidget *page(int i)
{
    auto *w = new QWidget;
    // Without this a plain child widget does not paint its own palette colour, and the pixel
    // checks would see the background of the stack.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, kColours[i]);
    w->setPalette(p);
    return w;
}

// Shows a stack of the given number of coloured pages at a fixed 400 x 200. halfWayShowsBothPages
// relies on that width. addWidget takes ownership of the pages, so nothing has to be deleted.
struct Stack {
    QAnimationStackedWidget stack;
    explicit Stack(int pages)
    {
        for (int i = 0; i < pages; ++i)
            stack.addWidget(page(i));
        stack.resize(400, 200);
        stack.show();
    }
};

// Plays a swipe as a press and a release. The local position stays at 10,10 and only the global x
// moves, so the swipe has to be measured in global coordinates. sendEvent handles both before it
// returns, so callers can check the page at once.
void release(QWidget *w, int fromX, int toX)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(fromX, 100), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(toX, 100), Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &up);
}

} // namespace

class TestAnimatedStack : public QObject {
    Q_OBJECT
private slots:
    void slideWrapsToTheFirstPageAfterItsDuration()
    {
        Stack s(3);
        QVERIFY(QTest::qWaitForWindowExposed(&s.stack, hang::kBoundMs));
        // Jumps to the last page before the spy exists, so that only the slide's own change is
        // counted.
        s.stack.setCurrentIndex(2);
        QSignalSpy changed(&s.stack, &QStackedWidget::currentChanged);
        QElapsedTimer clock;
        clock.start();
        s.stack.next();
        QVERIFY(s.stack.isAnimating());
        // The index stays on the old page for the whole slide and changes once, at its end.
        QCOMPARE(s.stack.currentIndex(), 2);
        s.stack.next();  // refused while sliding
        QVERIFY(changed.wait(hang::kBoundMs));
        // Allows 20 ms for a timer that fires a little early.
        QVERIFY(clock.elapsed() >= s.stack.slideDuration() - 20);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(s.stack.currentIndex(), 0);
        QVERIFY(!s.stack.isAnimating());
        QVERIFY(s.stack.widget(0)->isVisible());
        // Long enough for a remembered second slide to finish, which would have moved the index on
        // to 1.
        QTest::qWait(s.stack.slideDuration() + 100);
        QCOMPARE(s.stack.currentIndex(), 0);  // the second next() left no slide behind
    }

    void halfWayShowsBothPages()
    {
        Stack s(2);
        QVERIFY(QTest::qWaitForWindowExposed(&s.stack, hang::kBoundMs));
        s.stack.next();
        // The slide value is the width the current page still covers.
        s.stack.valueChanged_slot(QVariant(150));
        // At 150 of 400 pixels the old page covers x 0 to 149 and the next one the rest, so x 50
        // shows page 0 and x 300 page 1. The event loop does not run between the direct slot call
        // and this grab, so the animation cannot replace the 150.
        const QImage picture = s.stack.grab().toImage();
        QCOMPARE(picture.pixelColor(50, 100), kColours[0]);
        QCOMPARE(picture.pixelColor(300, 100), kColours[1]);
        QTRY_VERIFY_WITH_TIMEOUT(!s.stack.isAnimating(), hang::kBoundMs);
        QCOMPARE(s.stack.grab().toImage().pixelColor(50, 100), kColours[1]);
    }

    void changeCurrentIndexShowsThenSlides()
    {
        Stack s(4);
        QVERIFY(QTest::qWaitForWindowExposed(&s.stack, hang::kBoundMs));
        // Switches to page 1 at once and then slides on from there, so the index ends at 2.
        s.stack.ChangeCurrentIndex(1);
        QCOMPARE(s.stack.currentIndex(), 1);
        QVERIFY(s.stack.isAnimating());
        QTRY_COMPARE_WITH_TIMEOUT(s.stack.currentIndex(), 2, hang::kBoundMs);
    }

    void emptyStackDoesNotSlide()
    {
        QAnimationStackedWidget stack;
        stack.next();
        QVERIFY(!stack.isAnimating());
        // No check follows: the call only has to return when there are no pages.
        stack.forward();
    }

    void pageTimer()
    {
        Stack s(4);
        QSignalSpy changed(&s.stack, &QStackedWidget::currentChanged);
        QTest::qWait(150);
        QCOMPARE(changed.count(), 0);  // no timer without setIntervalChange
        s.stack.setIntervalChange(100);
        QVERIFY(changed.wait(hang::kBoundMs));
        QCOMPARE(s.stack.currentIndex(), 1);
        // A second call adds one more turn per timeout.
        s.stack.setIntervalChange(100);
        // With two turns per timeout the index goes 1 -> 2 -> 3. The wait ends at a first change,
        // so the comparison after it keeps trying until the second turn has arrived.
        QVERIFY(changed.wait(hang::kBoundMs));
        QTRY_COMPARE_WITH_TIMEOUT(s.stack.currentIndex(), 3, hang::kBoundMs);
        QVERIFY(changed.wait(hang::kBoundMs));
        QTRY_COMPARE_WITH_TIMEOUT(s.stack.currentIndex(), 1, hang::kBoundMs);  // 3 -> 0 -> 1
    }

    // A swipe has to be longer than 5 pixels to count. Unlike next(), swipes do not wrap: right
    // from the first page and left from the last one stay where they are.
    void swipes_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("fromX");
        QTest::addColumn<int>("toX");
        QTest::addColumn<int>("end");
        QTest::newRow("5 px changes nothing") << 1 << 100 << 105 << 1;
        QTest::newRow("6 px to the right: previous page") << 1 << 100 << 106 << 0;
        QTest::newRow("6 px to the left: next page") << 1 << 106 << 100 << 2;
        QTest::newRow("right from the first page") << 0 << 100 << 200 << 0;
        QTest::newRow("right from page 3") << 3 << 100 << 200 << 3;
        QTest::newRow("left from the last page") << 3 << 200 << 100 << 3;
    }
    void swipes()
    {
        QFETCH(int, start);
        QFETCH(int, fromX);
        QFETCH(int, toX);
        QFETCH(int, end);
        Stack s(4);
        s.stack.setCurrentIndex(start);
        release(&s.stack, fromX, toX);
        // Checked without waiting, because a swipe changes the page directly and starts no slide.
        QCOMPARE(s.stack.currentIndex(), end);
        QVERIFY(!s.stack.isAnimating());
    }
};

QTEST_MAIN(TestAnimatedStack)
#include "tst_animatedstack.moc"
