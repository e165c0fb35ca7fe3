// The frameless-window helper on a real top-level window under a bare X server
// (no window manager: the helper moves and resizes by itself): which press
// starts a resize or a move, the resulting geometry, minimum sizes, rubber
// bands, cursors, and that the window still receives its own events.
#include "widgets/NcFramelessHelper.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QRubberBand>
#include <QTest>

#include <memory>

namespace {

// Drives the frameless helper with synthetic events and compares the window's geometry, cursor and
// event counts with worked values. Before each test or data row init() shows a fresh window and
// puts a helper on it, so a test starts with x from 100 to 499 and y from 100 to 399; cleanup()
// takes both down again. send(), hover() and drag() turn global points into events and deliver
// them synchronously, so the geometry can be read right after the call. The window's counters show
// whether an event still reached the widget behind the helper.
class Window : public QWidget {
public:
    int presses = 0, moves = 0, releases = 0;
    Window() : QWidget(nullptr, Qt::FramelessWindowHint) {}

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseMoveEvent(QMouseEvent *) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

void send(QWidget *w, QEvent::Type type, QPoint global, Qt::MouseButton button = Qt::LeftButton)
{
    // Follows Qt's convention that buttons() is the state after the event: a release reports none
    // held. A move names no causing button but still carries the held one, even when no press was
    // sent before it.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // The local position is worked out anew for each event, because an earlier one may have moved
    // the window: once its left side has gone from 100 to 90, global x 99 is local 9, not -1.
    QMouseEvent e(type, QPointF(w->mapFromGlobal(global)), QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

void hover(QWidget *w, QPoint global)
{
    const QPoint local = w->mapFromGlobal(global);
    // The event gets the same window-relative point as its new and its old position, so the
    // outcome rests on where the pointer is and not on how it came there.
    QHoverEvent e(QEvent::HoverMove, local, local);
    QApplication::sendEvent(w, &e);
}

// Sends a whole gesture with a single move. The release repeats the end point, so it adds no
// distance of its own.
void drag(QWidget *w, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton)
{
    send(w, QEvent::MouseButtonPress, from, button);
    send(w, QEvent::MouseMove, to, button);
    send(w, QEvent::MouseButtonRelease, to, button);
}

} // namespace

class TestFrameless : public QObject {
    Q_OBJECT
    std::unique_ptr<Window> window;
    // Declared after the window, so that it is also destroyed first if the test object goes away
    // with both still set.
    std::unique_ptr<NcFramelessHelper> helper;

private slots:
    void init()
    {
        // The edge width is static and outlives a helper. edgeWidth() leaves it at 0, so without
        // this line later tests would run with another band.
        NcFramelessHelper::setEdgeWidth(8);
        window = std::make_unique<Window>();
        window->setGeometry(100, 100, 400, 300);
        window->setMinimumSize(50, 50);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), hang::kBoundMs));
        // The X server places the window asynchronously. The drags use absolute screen points, so
        // the test waits until the frame really is at 100,100 and has no decoration around it.
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), QRect(100, 100, 400, 300), hang::kBoundMs);
        helper = std::make_unique<NcFramelessHelper>();
        helper->watch(window.get());
    }
    void cleanup()
    {
        // The helper goes before the window it watches. After unwatchAndDestruction() both
        // pointers are already null and these calls do nothing.
        helper.reset();
        window.reset();
    }

    void hitTest_data()
    {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("left");
        QTest::addColumn<bool>("right");
        QTest::addColumn<bool>("top");
        QTest::addColumn<bool>("bottom");
        // With a width of 8 the left band runs from x 100 up to and including 108, so 109 is the
        // first body pixel.
        QTest::newRow("left band") << QPoint(104, 250) << true << false << false << false;
        QTest::newRow("left band, inclusive") << QPoint(108, 250) << true << false << false << false;
        QTest::newRow("body") << QPoint(109, 250) << false << false << false << false;
        // The right side is measured from x + width = 500, one more than QRect::right(), which is
        // 499. That is why 500 still hits and 501 is outside.
        QTest::newRow("one past the right side") << QPoint(500, 250) << false << true << false << false;
        QTest::newRow("top-left corner") << QPoint(101, 101) << true << false << true << false;
        QTest::newRow("bottom-right corner") << QPoint(499, 399) << false << true << false << true;
        QTest::newRow("outside") << QPoint(501, 250) << false << false << false << false;
    }
    void hitTest()
    {
        QFETCH(QPoint, at);
        QFETCH(bool, left);
        QFETCH(bool, right);
        QFETCH(bool, top);
        QFETCH(bool, bottom);
        // Tests the pure function with a fixed rectangle; the window made by init() plays no part
        // here.
        const EdgeHit h = edgeHitAt(at, QRect(100, 100, 400, 300), 8);
        QCOMPARE(h.left, left);
        QCOMPARE(h.right, right);
        QCOMPARE(h.top, top);
        QCOMPARE(h.bottom, bottom);
        // The combined flags are derived from the four sides of the row, so a data row can't
        // contradict itself.
        QCOMPARE(h.anyEdge, left || right || top || bottom);
        QCOMPARE(h.topLeft, top && left);
        QCOMPARE(h.bottomRight, bottom && right);
    }

    void dragGeometry_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("geometry");
        // A resized edge jumps to the pointer and doesn't keep the distance of the press from the
        // border: pressed at 104 and dragged to 94, the left side becomes 94, not 90. The opposite
        // side stays at 499, so the width grows to 406.
        QTest::newRow("left edge") << QPoint(104, 250) << QPoint(94, 250) << QRect(QPoint(94, 100), QPoint(499, 399));
        QTest::newRow("left edge, band's last pixel")
            << QPoint(108, 250) << QPoint(98, 250) << QRect(QPoint(98, 100), QPoint(499, 399));
        // A move does keep the distance: the pointer goes by -10,-10, so the window goes from
        // 100,100 to 90,90 with its size unchanged.
        QTest::newRow("body moves") << QPoint(109, 250) << QPoint(99, 240) << QRect(90, 90, 400, 300);
        QTest::newRow("top-left corner") << QPoint(101, 101) << QPoint(90, 80) << QRect(QPoint(90, 80), QPoint(499, 399));
        QTest::newRow("bottom-right corner")
            << QPoint(499, 399) << QPoint(520, 420) << QRect(QPoint(100, 100), QPoint(520, 420));
        QTest::newRow("top-right corner") << QPoint(495, 104) << QPoint(480, 120) << QRect(QPoint(100, 120), QPoint(480, 399));
        QTest::newRow("bottom-left corner") << QPoint(104, 395) << QPoint(120, 380) << QRect(QPoint(120, 100), QPoint(499, 380));
        QTest::newRow("top edge") << QPoint(250, 100) << QPoint(250, 90) << QRect(QPoint(100, 90), QPoint(499, 399));
        QTest::newRow("bottom edge") << QPoint(250, 400) << QPoint(250, 450) << QRect(QPoint(100, 100), QPoint(499, 450));
        // The pointer's x becomes QRect::right() itself, so the width is 510 - 100 + 1 = 411.
        QTest::newRow("right edge") << QPoint(500, 250) << QPoint(510, 250) << QRect(QPoint(100, 100), QPoint(510, 399));
        // A left side at 600 would lie beyond the right side at 499. Such a rectangle is not
        // applied and the old geometry stays.
        QTest::newRow("inside out is dropped") << QPoint(104, 250) << QPoint(600, 250) << QRect(100, 100, 400, 300);
    }
    void dragGeometry()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, geometry);
        drag(window.get(), from, to);
        QCOMPARE(window->geometry(), geometry);
        // geometry() already holds the requested value; the frame is polled because the server's
        // answer comes later.
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry(), geometry, hang::kBoundMs);
        // The window received every event of the drag as well.
        QCOMPARE(window->presses, 1);
        QCOMPARE(window->moves, 1);
        QCOMPARE(window->releases, 1);
    }

    void rightButtonDoesNothing()
    {
        // One drag starts in the body and one in the left band, so both the move and the resize
        // are shown to ignore the right button.
        drag(window.get(), QPoint(250, 250), QPoint(300, 300), Qt::RightButton);
        drag(window.get(), QPoint(104, 250), QPoint(50, 250), Qt::RightButton);
        QCOMPARE(window->geometry(), QRect(100, 100, 400, 300));
    }

    void minimumWidthHolds()
    {
        window->setMinimumWidth(380);
        // The press and the moves are sent singly so that the geometry can be checked in the
        // middle of one gesture.
        send(window.get(), QEvent::MouseButtonPress, QPoint(104, 250));
        send(window.get(), QEvent::MouseMove, QPoint(110, 250));
        // 499 - 110 + 1 = 390 pixels are left, which is still above the minimum of 380.
        QCOMPARE(window->geometry(), QRect(QPoint(110, 100), QPoint(499, 399)));
        // One step further would leave 370 pixels: the left edge stays.
        send(window.get(), QEvent::MouseMove, QPoint(130, 250));
        QCOMPARE(window->geometry(), QRect(QPoint(110, 100), QPoint(499, 399)));
        send(window.get(), QEvent::MouseButtonRelease, QPoint(130, 250));
        // Dragging the right edge in: the right edge stays.
        drag(window.get(), QPoint(499, 250), QPoint(400, 250));
        // Following the pointer to 400 would leave 400 - 110 + 1 = 291 pixels.
        QCOMPARE(window->geometry(), QRect(QPoint(110, 100), QPoint(499, 399)));
    }

    void switches()
    {
        helper->setDragMoves(false);
        drag(window.get(), QPoint(250, 250), QPoint(300, 300));
        QCOMPARE(window->geometry(), QRect(100, 100, 400, 300));
        helper->setDragMoves(true);
        helper->setDragResizes(false);
        // Without resizing, a drag on the border moves.
        drag(window.get(), QPoint(104, 250), QPoint(114, 250));
        // The same press would have resized with resizing on. Here the window shifts by 10 and
        // keeps its 400 pixels.
        QCOMPARE(window->geometry(), QRect(110, 100, 400, 300));
        QVERIFY(helper->dragMoves());
        QVERIFY(!helper->dragResizes());
    }

    void rubberBands()
    {
        helper->setBandForMove(true);
        QVERIFY(helper->bandForMove());
        send(window.get(), QEvent::MouseButtonPress, QPoint(250, 250));
        send(window.get(), QEvent::MouseMove, QPoint(300, 280));
        QCOMPARE(window->geometry(), QRect(100, 100, 400, 300));  // only the band moved
        // The helper's band is reached as a visible top-level QRubberBand, so it has to be a
        // window of its own and not a child of the watched one.
        QRubberBand *band = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *b = qobject_cast<QRubberBand *>(w); b && b->isVisible())
                band = b;
        QVERIFY(band);
        // The pointer went by 50,30, and the band shows the window's rectangle shifted by just
        // that.
        QCOMPARE(band->geometry(), QRect(150, 130, 400, 300));
        send(window.get(), QEvent::MouseButtonRelease, QPoint(300, 280));
        // The pointer is used again after the release, so the band must be hidden at that moment
        // and not deleted.
        QVERIFY(!band->isVisible());
        QCOMPARE(window->geometry(), QRect(150, 130, 400, 300));

        helper->setBandForMove(false);
        helper->setBandForResize(true);
        // The window now ends at 150 + 399 = 549 and 130 + 299 = 429, so this press is on its
        // bottom-right corner.
        send(window.get(), QEvent::MouseButtonPress, QPoint(549, 429));
        send(window.get(), QEvent::MouseMove, QPoint(600, 450));
        QCOMPARE(window->geometry(), QRect(150, 130, 400, 300));
        send(window.get(), QEvent::MouseButtonRelease, QPoint(600, 450));
        QCOMPARE(window->geometry(), QRect(QPoint(150, 130), QPoint(600, 450)));
    }

    void cursors()
    {
        hover(window.get(), QPoint(499, 399));
        QCOMPARE(window->cursor().shape(), Qt::SizeFDiagCursor);
        hover(window.get(), QPoint(495, 104));
        QCOMPARE(window->cursor().shape(), Qt::SizeBDiagCursor);
        // No press came before this move, so it has to set the cursor as a hover does, although
        // the event reports the left button as held.
        send(window.get(), QEvent::MouseMove, QPoint(104, 250));
        QCOMPARE(window->cursor().shape(), Qt::SizeHorCursor);
        hover(window.get(), QPoint(250, 395));
        QCOMPARE(window->cursor().shape(), Qt::SizeVerCursor);
        hover(window.get(), QPoint(250, 250));
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        hover(window.get(), QPoint(104, 250));
        // The hover just before put the pointer in the left band, so the arrow afterwards comes
        // from the leave event.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(window.get(), &leave);
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
        // A maximized window shows no resize cursor.
        hover(window.get(), QPoint(104, 250));
        window->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(window->isMaximized(), hang::kBoundMs);
        // Two pixels in from the left would be inside the band of a window of normal size.
        hover(window.get(), window->frameGeometry().topLeft() + QPoint(2, 200));
        QCOMPARE(window->cursor().shape(), Qt::ArrowCursor);
    }

    void edgeWidth()
    {
        NcFramelessHelper::setEdgeWidth(-1);
        // A negative width is ignored and the 8 from init() stays.
        QCOMPARE(NcFramelessHelper::edgeWidth(), 8);
        NcFramelessHelper::setEdgeWidth(0);
        drag(window.get(), QPoint(101, 250), QPoint(111, 250));  // one pixel in: the body
        QCOMPARE(window->geometry(), QRect(110, 100, 400, 300));
        drag(window.get(), QPoint(110, 250), QPoint(100, 250));  // the left pixel itself
        // At width 0 the band is the single column at the window's left side. The window lies at
        // 110 to 509, so pulling that side to 100 makes it 410 wide.
        QCOMPARE(window->geometry(), QRect(QPoint(100, 100), QPoint(509, 399)));
    }

    void unwatchAndDestruction()
    {
        QVERIFY(window->hasMouseTracking());
        QVERIFY(window->testAttribute(Qt::WA_Hover));
        helper->unwatch(window.get());
        // unwatch() takes back the two attributes that let the window report pointer movement
        // without a button held.
        QVERIFY(!window->hasMouseTracking());
        QVERIFY(!window->testAttribute(Qt::WA_Hover));
        drag(window.get(), QPoint(250, 250), QPoint(300, 300));
        QCOMPARE(window->geometry(), QRect(100, 100, 400, 300));

        // A watched window destroyed before its helper is forgotten.
        helper->watch(window.get());
        // Watching the same window twice must do no harm. The window is then destroyed first, and
        // the helper has to get through its own destruction without it.
        helper->watch(window.get());
        window.reset();
        helper.reset();
    }
};

QTEST_MAIN(TestFrameless)
#include "tst_frameless.moc"
