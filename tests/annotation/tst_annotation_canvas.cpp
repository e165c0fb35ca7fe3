// The annotation canvas driven by mouse events sent to it: strokes on the
// live and committed pictures, the midpoint smoothing, translucent pens,
// erasing, undo and redo with their availability signals, clearing, growing,
// cursors, and a release while drawing is disabled.
#include "annotation/DrawSuspendBall.h"
#include "annotation/GlobalVarStorage.h"
#include "annotation/RemoteScribbleArea.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Delivers the event synchronously through sendEvent, so the canvas has finished handling it when
// this returns and a test can read the pictures on the next line. The event can live on the stack
// because sendEvent does not take ownership of it.
void send(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton,
          Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void press(QWidget *w, const QPoint &p) { send(w, QEvent::MouseButtonPress, p); }
// A move has no button that caused it, so the button is NoButton and the held left button appears
// only in the buttons mask, as Qt reports a real drag.
void move(QWidget *w, const QPoint &p) { send(w, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton); }
// The mask is empty because the released button is no longer held. The button can be changed so
// that a right release can be sent as well.
void release(QWidget *w, const QPoint &p, Qt::MouseButton b = Qt::LeftButton)
{
    send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

// Multiplying before dividing keeps the points evenly spread, and the last move lands exactly on
// the end point. From (20, 100) to (380, 100) in 8 steps, the moves come every 45 px: x = 65, 110,
// and so on up to 380.
void stroke(QWidget *w, const QPoint &from, const QPoint &to, int steps = 8)
{
    press(w, from);
    for (int i = 1; i <= steps; ++i)
        move(w, from + (to - from) * i / steps);
    release(w, to);
}

// An empty pixel is black at alpha 1, not fully transparent. The test is for that exact value, so
// a pixel of 0 or a faint soft edge does not count as empty.
bool isEmptyPixel(const QImage &img, const QPoint &p) { return img.pixel(p) == 0x01000000u; }
QColor at(const QImage &img, const QPoint &p) { return img.pixelColor(p); }

// Records the availability signals in the order they come.
struct Availability : QObject {
    QStringList seen;
    // Passing this as the context object ends the connections when the recorder is destroyed. That
    // matters because a recorder local to a test function goes away before the canvas does.
    explicit Availability(RemoteScribbleArea *c)
    {
        connect(c, &RemoteScribbleArea::OnNextLine, this, [this] { seen << QStringLiteral("OnNext"); });
        connect(c, &RemoteScribbleArea::CloseNextLine, this, [this] { seen << QStringLiteral("CloseNext"); });
        connect(c, &RemoteScribbleArea::OnLastLine, this, [this] { seen << QStringLiteral("OnLast"); });
        connect(c, &RemoteScribbleArea::CloseLastLine, this, [this] { seen << QStringLiteral("CloseLast"); });
    }
    // Empties the record as it hands it over, so each check sees only the signals sent since the
    // previous call.
    QStringList take()
    {
        QStringList out = seen;
        seen.clear();
        return out;
    }
};

// The colour the canvas draws with when a test sets no pen colour. QColor comparison includes
// alpha, so matching it also proves that the pixel is fully opaque.
const QColor kRed(255, 0, 0);

} // namespace

// Qt Test runs init before and cleanup after each test function, so every function starts with a
// new canvas and an empty history and can be run alone.
class TestAnnotationCanvas : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> parent;
    // Owned by parent through the Qt object tree, so it must not be deleted here. It dangles
    // between cleanup and the next init.
    RemoteScribbleArea *canvas = nullptr;

private slots:
    // The canvas is created before the parent is shown, so it becomes visible together with it.
    // Drawing has to be enabled because presses are ignored otherwise.
    void init()
    {
        parent = std::make_unique<QWidget>();
        parent->resize(400, 300);
        canvas = new RemoteScribbleArea(parent.get());
        canvas->resize(400, 300);
        canvas->setDrawEnabled(true);
        parent->show();
    }
    void cleanup() { parent.reset(); }

    void startsEmptyAndSized()
    {
        // The pictures are 128 px larger than the widget in each direction: 400 + 128 = 528 and
        // 300 + 128 = 428.
        QCOMPARE(canvas->liveCanvas().size(), QSize(528, 428));
        QCOMPARE(canvas->committedCanvas().format(), QImage::Format_ARGB32);
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(10, 10)));
        QVERIFY(canvas->testAttribute(Qt::WA_StaticContents));
    }

    void pressAndReleaseDrawStraightLine()
    {
        press(canvas, QPoint(50, 50));
        release(canvas, QPoint(150, 50));
        QCOMPARE(canvas->undoCount(), 1);
        // The front of the history is the oldest entry and the back the newest. The reference is
        // valid only while that entry stays in the history.
        const QPainterPath &path = *canvas->history().front()->path;
        QCOMPARE(path.elementCount(), 2);
        QCOMPARE(path.elementAt(0).type, QPainterPath::MoveToElement);
        QCOMPARE(path.elementAt(1).type, QPainterPath::LineToElement);
        QCOMPARE(at(canvas->liveCanvas(), QPoint(100, 50)), kRed);
        QCOMPARE(at(canvas->committedCanvas(), QPoint(100, 50)), kRed);
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(100, 60)));
        QVERIFY(canvas->showsCommitted());
    }

    void smoothingPieces()
    {
        // The first move draws a straight piece from the press point to the midpoint.
        press(canvas, QPoint(10, 100));
        move(canvas, QPoint(30, 100));
        // The midpoint of (10, 100) and (30, 100) is (20, 100). The two checks sit 5 px to either
        // side of it, the first on the drawn piece and the second beyond its end.
        QCOMPARE(at(canvas->liveCanvas(), QPoint(15, 100)), kRed);
        QVERIFY(isEmptyPixel(canvas->liveCanvas(), QPoint(25, 100)));
        // The live picture is on show while a stroke is in progress; the committed one takes over
        // at the release.
        QVERIFY(!canvas->showsCommitted());
        release(canvas, QPoint(30, 100));

        // A move whose midpoint is within 2 px of the last point is skipped.
        press(canvas, QPoint(100, 200));
        move(canvas, QPoint(104, 204)); // midpoint (102, 202)
        QVERIFY(isEmptyPixel(canvas->liveCanvas(), QPoint(102, 202)));
        // The skipped move must not become the new last point. If it did, this midpoint would be
        // taken from (104, 204) and come out as (112, 202) instead of (110, 200).
        move(canvas, QPoint(120, 200)); // midpoint from (100, 200): (110, 200)
        QCOMPARE(at(canvas->liveCanvas(), QPoint(106, 200)), kRed);
        QVERIFY(isEmptyPixel(canvas->liveCanvas(), QPoint(116, 200)));
        release(canvas, QPoint(120, 200));
        // One entry for each press and release, however many moves were drawn or skipped between
        // them.
        QCOMPARE(canvas->undoCount(), 2);
    }

    void translucentPen()
    {
        // Lays an opaque red line that the blue stroke will cross at (200, 150), the pixel
        // examined in both pictures.
        stroke(canvas, QPoint(20, 150), QPoint(380, 150));
        QColor blue(18, 68, 235, 128);
        canvas->setPenColor(blue);
        press(canvas, QPoint(200, 20));
        for (int y = 40; y <= 280; y += 20)
            move(canvas, QPoint(200, y));
        // Live: the stroke replaces what lies beneath.
        const QColor live = at(canvas->liveCanvas(), QPoint(200, 150));
        // Blending over the opaque red would have given alpha 255, so 128 shows that the pixel was
        // overwritten. This has to be read before the release, while the stroke is still live.
        QCOMPARE(live.alpha(), 128);
        QCOMPARE(live.rgb(), QColor(18, 68, 235).rgb());
        release(canvas, QPoint(200, 280));
        // Committed: it blends over the red stroke.
        const QColor committed = at(canvas->committedCanvas(), QPoint(200, 150));
        QCOMPARE(committed.alpha(), 255);
        // Blue at alpha 128 over red gives red of about 18 * 0.5 + 255 * 0.5 = 136 and blue of
        // about 235 * 0.5 = 118. Requiring both to exceed 100 rules out either colour simply
        // covering the other, without depending on rounding.
        QVERIFY2(committed.red() > 100 && committed.blue() > 100, qPrintable(committed.name()));
    }

    void eraseUndoRedo()
    {
        Availability avail(canvas);
        stroke(canvas, QPoint(20, 100), QPoint(380, 100));
        // A new stroke leaves nothing to redo and something to undo. Both states are announced,
        // the redo side first.
        QCOMPARE(avail.take(), (QStringList{QStringLiteral("CloseNext"), QStringLiteral("OnLast")}));
        canvas->SetCanEraserByMouse(true);
        QVERIFY(canvas->isEraserMode());
        stroke(canvas, QPoint(200, 20), QPoint(200, 280));
        QCOMPARE(canvas->undoCount(), 2);
        QVERIFY(canvas->history().back()->isErasure());
        QCOMPARE(canvas->history().back()->width, 30);
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(200, 100)));
        // A width of 30 reaches 15 px to each side of x = 200, so x = 212 is erased while x = 230
        // keeps its red.
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(212, 100))); // 30 px wide
        QCOMPARE(at(canvas->committedCanvas(), QPoint(230, 100)), kRed);
        // Drops the signals of the erasing stroke, so the next check sees only those of the undo.
        avail.take();

        canvas->deleteLastLine(); // undo the erasure: the red comes back
        QCOMPARE(at(canvas->committedCanvas(), QPoint(200, 100)), kRed);
        // One entry now lies on each side of the current position, so both undo and redo are
        // available.
        QCOMPARE(avail.take(), (QStringList{QStringLiteral("OnNext"), QStringLiteral("OnLast")}));
        canvas->AddNextLine(); // redo: erased again
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(200, 100)));
        QCOMPARE(avail.take(), (QStringList{QStringLiteral("CloseNext"), QStringLiteral("OnLast")}));
        canvas->deleteLastLine();
        canvas->deleteLastLine();
        QCOMPARE(canvas->undoCount(), 0);
        QCOMPARE(canvas->redoCount(), 2);
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(100, 100)));
        // The two undos sent two signals each. mid(2) skips the first pair and leaves the second,
        // where nothing remains to undo.
        QCOMPARE(avail.take().mid(2), (QStringList{QStringLiteral("OnNext"), QStringLiteral("CloseLast")}));

        // A new press ends the redo history for good.
        canvas->SetCanEraserByMouse(false);
        stroke(canvas, QPoint(20, 250), QPoint(100, 250));
        QCOMPARE(canvas->redoCount(), 0);
        QCOMPARE(avail.take(), (QStringList{QStringLiteral("CloseNext"), QStringLiteral("OnLast")}));
        // With nothing to redo, the call must leave the history as it is.
        canvas->AddNextLine();
        QCOMPARE(canvas->undoCount(), 1);
    }

    void remoteSourceAndErasureEntry()
    {
        // A pen of exactly (0, 0, 0) at alpha 1 makes an entry that replays as an erasure.
        stroke(canvas, QPoint(20, 60), QPoint(380, 60));
        // Strokes can also come in without mouse events: DrawPrepare supplies the pen, then
        // drawEvent takes type 0 for the press, 2 for a move and 1 for the release.
        canvas->DrawPrepare(DrawPen{QColor(0, 0, 0, 1), 30}, QStringLiteral("remote"));
        canvas->drawEvent(DrawEvent{0, QPoint(200, 20)}, QStringLiteral("remote"));
        canvas->drawEvent(DrawEvent{2, QPoint(200, 60)}, QStringLiteral("remote"));
        canvas->drawEvent(DrawEvent{1, QPoint(200, 100)}, QStringLiteral("remote"));
        canvas->drawEvent(DrawEvent{9, QPoint(1, 1)}, QStringLiteral("remote")); // unknown: nothing
        QCOMPARE(canvas->undoCount(), 2);
        QVERIFY(canvas->history().back()->isErasure());
        // A third stroke is needed so that undoing it redraws the picture from the entries below
        // it. The gap at (200, 60) then comes from the replayed entry and not from the original
        // drawing.
        stroke(canvas, QPoint(20, 200), QPoint(100, 200));
        canvas->deleteLastLine(); // replays the two older entries
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(200, 60)));
        QCOMPARE(at(canvas->committedCanvas(), QPoint(300, 60)), kRed);
        // A move after the release does not reach the finished stroke.
        QCOMPARE(canvas->undoCount(), 2);
        // Counted before the late move, so that a point added to the finished path would show up
        // as a difference.
        const int elements = canvas->history().back()->path->elementCount();
        canvas->drawEvent(DrawEvent{2, QPoint(300, 250)}, QStringLiteral("remote"));
        QCOMPARE(canvas->history().back()->path->elementCount(), elements);
    }

    void clearKeepsSizesAndTurnsEraserOff()
    {
        stroke(canvas, QPoint(20, 60), QPoint(380, 60));
        canvas->SetCanEraserByMouse(true);
        // Created after the eraser is switched on and before the clearing, so the single signal
        // counted comes from clearImage.
        QSignalSpy eraserHidden(canvas, &RemoteScribbleArea::cleanEraserHidden);
        canvas->clearImage();
        QCOMPARE(eraserHidden.count(), 1);
        QVERIFY(!canvas->isEraserMode());
        QCOMPARE(canvas->undoCount(), 0);
        QCOMPARE(canvas->liveCanvas().size(), QSize(528, 428));
        QVERIFY(isEmptyPixel(canvas->liveCanvas(), QPoint(200, 60)));
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(200, 60)));
    }

    void growsAndNeverShrinks()
    {
        stroke(canvas, QPoint(20, 60), QPoint(380, 60));
        canvas->resize(200, 100);
        QCOMPARE(canvas->committedCanvas().size(), QSize(528, 428));
        // QImage shares its pixels until one side is written to, so this copy keeps the old
        // content when the canvas grows.
        const QImage before = canvas->committedCanvas();
        canvas->resize(600, 500);
        // The same 128 px margin applies after growing: 600 + 128 = 728 and 500 + 128 = 628.
        QCOMPARE(canvas->liveCanvas().size(), QSize(728, 628));
        QCOMPARE(canvas->committedCanvas().size(), QSize(728, 628));
        QCOMPARE(at(canvas->committedCanvas(), QPoint(200, 60)), kRed); // content kept at the top left
        // Pixel for pixel: the empty pixels and the stroke's soft edges are not blended again.
        QCOMPARE(canvas->committedCanvas().copy(0, 0, 528, 428), before);
        // This point lies outside the old 528 by 428 area, so the added part must be filled with
        // the empty value too.
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(700, 600)));
    }

    void cursors()
    {
        const int side = RemoteScribbleArea::penCursorSide(800); // the offscreen screen is 800 wide
        QCOMPARE(side, 13);
        canvas->setPenColor(QColor(21, 245, 250, 40));
        QCOMPARE(canvas->cursor().pixmap().size(), QSize(side, side));
        // Integer arithmetic gives 4000 / 1920 = 2 and 20000 / 1920 = 10, a point inside the 13 px
        // picture. The multiplication has to come first, since 5 / 1920 alone would be 0.
        QCOMPARE(canvas->cursor().hotSpot(), QPoint(800 * 5 / 1920, 800 * 25 / 1920));
        canvas->SetCanEraserByMouse(true);
        QCOMPARE(canvas->cursor().pixmap().width(), RemoteScribbleArea::eraserCursorSide(800));
        canvas->SetCanEraserByMouse(false);
        canvas->setPenColor(QColor(1, 2, 3));
        // This colour has no cursor picture of its own, so the pixmap is null.
        QVERIFY(canvas->cursor().pixmap().isNull());
        canvas->uninitCursor();
        // Qt keeps this attribute set while a widget has its own cursor. Once it is cleared, the
        // widget uses its parent's cursor again.
        QVERIFY(!canvas->testAttribute(Qt::WA_SetCursor));
    }

    void releaseWhileDisabled()
    {
        stroke(canvas, QPoint(20, 60), QPoint(380, 60));
        canvas->setDrawEnabled(false);
        // The ball is a single shared object, so it is hidden first; its being visible later then
        // proves that the release showed it.
        DrawSuspendBall::instance()->hide();
        QSignalSpy hide(canvas, &RemoteScribbleArea::signalHideDrawWindow);
        press(canvas, QPoint(10, 10)); // ignored while disabled
        // While drawing is disabled, a right release asks for the window to be hidden, empties the
        // history and the picture, and brings up the ball.
        release(canvas, QPoint(10, 10), Qt::RightButton);
        QCOMPARE(hide.count(), 1);
        QCOMPARE(canvas->undoCount(), 0);
        QVERIFY(isEmptyPixel(canvas->committedCanvas(), QPoint(200, 60)));
        QVERIFY(DrawSuspendBall::instance()->isVisible()); // ball mode
        DrawSuspendBall::instance()->hide();
        // A right release while drawing does nothing.
        canvas->setDrawEnabled(true);
        stroke(canvas, QPoint(20, 60), QPoint(380, 60));
        release(canvas, QPoint(10, 10), Qt::RightButton);
        // The spy still holds the one signal from the first half, so an unchanged count means that
        // this release sent none.
        QCOMPARE(hide.count(), 1);
        QCOMPARE(canvas->undoCount(), 1);
    }
};

QTEST_MAIN(TestAnnotationCanvas)
#include "tst_annotation_canvas.moc"
