// The older annotation classes, offscreen (an 800 x 600 screen): the pen
// strip and its picker through the draw window, the scribble canvas under
// mouse events sent to it, the button window's click rule on a fake tick,
// and the right-edge strip with its bars.
#include "annotation/DrawControlSimpleDialog.h"
#include "annotation/DrawWindow.h"
#include "annotation/GlobalVarStorage.h"
#include "annotation/OpenWindow.h"
#include "annotation/RemoteDesktopToolBar.h"
#include "annotation/RemoteDesktopWidget.h"
#include "annotation/RemoteDrawToolBar.h"
#include "annotation/ScribbleArea.h"
#include "annotation/annotationgeometry.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QSet>
#include <QTranslator>

#include <memory>

namespace {

// Alpha 1 with zero colour, so an untouched canvas pixel is almost transparent but not 0.
// Comparisons with it are exact, and a fully transparent pixel (0x00000000) would count as drawn.
constexpr QRgb kEmpty = 0x01000000u;

// Builds one mouse event and delivers it synchronously, so the handlers have finished when this
// returns and a check can follow at once. `button` is the one that changed, `buttons` is the state
// after the event. The global position is worked out from where the widget is at the time of the
// call, which matters for widgets that move under a drag.
void send(QWidget *w, QEvent::Type type, const QPoint &pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, pos, w->mapToGlobal(pos), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
// The pressed button is also the whole held state, so a press with two buttons down has to go
// through send() directly.
void press(QWidget *w, const QPoint &p, Qt::MouseButton b = Qt::LeftButton) { send(w, QEvent::MouseButtonPress, p, b, b); }
// Qt reports no changed button on a move, so only the held set tells a handler that this is a
// drag.
void move(QWidget *w, const QPoint &p, Qt::MouseButtons held = Qt::LeftButton)
{
    send(w, QEvent::MouseMove, p, Qt::NoButton, held);
}
// The held state is already empty here, since Qt's state for a release excludes the button being
// let go.
void release(QWidget *w, const QPoint &p, Qt::MouseButton b = Qt::LeftButton)
{
    send(w, QEvent::MouseButtonRelease, p, b, Qt::NoButton);
}

// Finds a descendant at any depth by its object name. A missing one ends the run through qFatal,
// so callers use the result without a null check.
template <typename T> T *child(QObject *parent, const char *name)
{
    T *w = parent->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no child %s", name);
    return w;
}

// Adds the comparison result (0 or 1) for each pixel. pixel() converts to non-premultiplied ARGB,
// so `value` has to be given in that form.
int countPixels(const QImage &img, QRgb value)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixel(x, y) == value;
    return n;
}

bool allEmpty(const QImage &img) { return countPixels(img, kEmpty) == img.width() * img.height(); }

} // namespace

// QTest runs the private slots in the order declared here and feeds each `_data` slot's rows to
// the slot of the same name. The tests build their own widgets, but the GlobalVarStorage instance
// is shared by the whole process and outlives each test.
class TestOldDraw : public QObject {
    Q_OBJECT
private slots:
    void sizeTables_data();
    void sizeTables();
    void widgetSizesOnThisScreen();

    void penDialogColoursAndWidthsReachSignals();
    void escapeAndCloseRequestsCloseNothing();
    void clearOnlyWhileOwnerShown();
    void hideButtonClosesWindow();
    void pickerUnfoldsAndDragShrinks();

    void pressReleaseDrawsStoredStroke();
    void smoothingSkipsSmallMoves();
    void rightButtonDrawsNothing();
    void penSlotsIgnoreBadValues();
    void canvasGrowsNeverShrinks();
    void clearDuringStroke();

    void openWindowShortClick_data();
    void openWindowShortClick();
    void openWindowDragOnlyWithLeftAlone();

    void toolBarCodes_data();
    void toolBarCodes();
    void drawButtonOnShow();
    void stripMenuCodes();
    void stripArrowFollowsMode();
    void toolBarTitleUntranslated();
};

// Sizes stay at their base up to 1920 and do not shrink below it. At 2560 the factor is 1.333 and
// fractions are dropped: 50 gives 66.67, so 66, and 200 gives 266.67, so 266. At 3840 the strip
// and picker sizes are one less than double (499, not 500) although the scale is exactly 2. The
// open button has steps of its own, 44 up to 1366 and 52 at 1920.
void TestOldDraw::sizeTables_data()
{
    QTest::addColumn<int>("screenWidth");
    QTest::addColumn<QSize>("strip");
    QTest::addColumn<int>("rowWidth");
    QTest::addColumn<QSize>("picker");
    QTest::addColumn<int>("openSide");
    // The column type has to match the QFETCH type exactly, which is why the 2560 row casts its
    // double quotient to float.
    QTest::addColumn<float>("scale");
    QTest::newRow("800") << 800 << QSize(250, 50) << 200 << QSize(250, 58) << 44 << 1.0f;
    QTest::newRow("1024") << 1024 << QSize(250, 50) << 200 << QSize(250, 58) << 44 << 1.0f;
    QTest::newRow("1366") << 1366 << QSize(250, 50) << 200 << QSize(250, 58) << 44 << 1.0f;
    QTest::newRow("1920") << 1920 << QSize(250, 50) << 200 << QSize(250, 58) << 52 << 1.0f;
    QTest::newRow("2560") << 2560 << QSize(333, 66) << 266 << QSize(333, 77) << 70 << float(2560 / 1920.0);
    QTest::newRow("3840") << 3840 << QSize(499, 99) << 399 << QSize(499, 115) << 105 << 2.0f;
}

// Only the geometry functions are called, with the screen width as a plain argument, so wide
// screens are covered without having one.
void TestOldDraw::sizeTables()
{
    QFETCH(int, screenWidth);
    QFETCH(QSize, strip);
    QFETCH(int, rowWidth);
    QFETCH(QSize, picker);
    QFETCH(int, openSide);
    QFETCH(float, scale);
    const annotation::OlderPenDialogSizes s = annotation::olderPenDialogSizes(screenWidth);
    QCOMPARE(QSize(s.width, s.height), strip);
    QCOMPARE(s.rowWidth, rowWidth);
    QCOMPARE(QSize(s.pickerWidth, s.pickerHeight), picker);
    QCOMPARE(annotation::openWindowSide(screenWidth), openSide);
    QCOMPARE(annotation::olderDrawScale(screenWidth), scale);
}

void TestOldDraw::widgetSizesOnThisScreen()
{
    // The numbers below hold for this screen only. Checking it first makes a run on another screen
    // fail here with a clear cause.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(800, 600));
    DrawWindow window;
    QCOMPARE(window.size(), QSize(800, 600));
    QVERIFY(window.isHidden());
    DrawControlSimpleDialog *dialog = window.penDialog();
    QCOMPARE(dialog->size(), QSize(250, 50));
    QCOMPARE(dialog->handleSize(), QSize(50, 50));
    // The button row starts where the 50 px handle ends, and 50 + 200 fills the strip's 250.
    QCOMPARE(child<QWidget>(dialog, "widget_context")->geometry(), QRect(50, 0, 200, 50));
    QCOMPARE(child<QWidget>(dialog, "widget_move")->size(), QSize(50, 50));
    // The picker starts folded: full width, height 0. Its unfolded size is kept apart, as the
    // target of the unfolding.
    QCOMPARE(dialog->picker()->size(), QSize(250, 0));
    QCOMPARE(dialog->picker()->unfoldedSize(), QSize(250, 58));
    QVERIFY(dialog->windowFlags() & Qt::WindowStaysOnTopHint);

    OpenWindow open;
    QCOMPARE(open.size(), QSize(44, 44));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(open.minimumSize(), open.maximumSize());

    RemoteDesktopWidget strip;
    strip.showWindow(true);
    QCOMPARE(strip.drawScale(), 1.0f);
    QCOMPARE(strip.size(), QSize(80, 250));
    // The arrow touches the strip's right edge (35 + 45 = 80) and is centred in height: (250 - 99)
    // / 2 = 75.5, placed at 76.
    QCOMPARE(strip.arrowButton()->geometry(), QRect(35, 76, 45, 99));
    // The bar's form minimum (75 x 268) wins over the asked 75 x 200.
    QCOMPARE(strip.toolBar()->size(), QSize(75, 268));
    // Shown, the bar ends at the strip's right edge: 80 - 75 = 5. It is taller than the strip, so
    // centring gives (250 - 268) / 2 = -9.
    QCOMPARE(strip.toolBarShownPos(), QPoint(5, -9));
    // Hidden means x equal to the strip's width, just outside it, with the same y, so the slide is
    // purely horizontal.
    QCOMPARE(strip.toolBarHiddenPos(), QPoint(80, -9));
    // Right edge and vertical middle of the screen: 800 - 80 = 720 and (600 - 250) / 2 = 175.
    QCOMPARE(strip.pos(), QPoint(720, 175));
    QVERIFY(strip.toolBar()->isHidden());
}

// Follows each choice from the button through the dialog's signal to the canvas, so a broken
// connection in the draw window shows up even when the dialog itself reports correctly.
void TestOldDraw::penDialogColoursAndWidthsReachSignals()
{
    DrawWindow window;
    DrawControlSimpleDialog *dialog = window.penDialog();
    QVERIFY(dialog->isHidden());
    window.open_click();
    QVERIFY(dialog->isVisible());
    // The home place is x 50 and nine tenths of the available height, cut to an int: a height of
    // 600 gives 540.
    QCOMPARE(dialog->pos(), QPoint(50, int(0.9 * QGuiApplication::primaryScreen()->availableGeometry().height())));
    QSignalSpy colours(dialog, SIGNAL(SignalColor(QColor)));
    QSignalSpy widths(dialog, SIGNAL(SignalValue(int)));
    DrawControlSimpleDialogTool *picker = dialog->picker();
    // The checked buttons at the start stand for red and width 3, the same values a new
    // ScribbleArea draws with. Changing one side alone would make the picker show a pen that is
    // not in use.
    QVERIFY(child<QPushButton>(picker, "btn_color_2")->isChecked());
    QVERIFY(child<QPushButton>(picker, "btn_size_1")->isChecked());

    const char *colourNames[] = {"#000000", "#ff0000", "#0000ff", "#008000",
                                 "#ffa500", "#ffff00", "#ffffff", "#00ff7f"};
    for (int i = 0; i < 8; ++i) {
        auto *b = child<QPushButton>(picker, QByteArray("btn_color_" + QByteArray::number(i + 1)).constData());
        QTest::mouseClick(b, Qt::LeftButton);
        QVERIFY(b->isChecked());
        QCOMPARE(colours.count(), i + 1);
        QCOMPARE(colours.last().at(0).value<QColor>().name(), QLatin1String(colourNames[i]));
        QCOMPARE(window.canvas()->penColor().name(), QLatin1String(colourNames[i]));
    }
    // Button 8 was clicked last, so button 1 being unchecked shows that the colours exclude one
    // another.
    QVERIFY(!child<QPushButton>(picker, "btn_color_1")->isChecked());

    const int widthValues[] = {3, 7, 13, 16, 20};
    for (int i = 0; i < 5; ++i) {
        auto *b = child<QPushButton>(picker, QByteArray("btn_size_" + QByteArray::number(i + 1)).constData());
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(widths.count(), i + 1);
        QCOMPARE(widths.last().at(0).toInt(), widthValues[i]);
        QCOMPARE(window.canvas()->penWidth(), widthValues[i]);
    }
    // Save does nothing at all.
    QSignalSpy clears(dialog, SIGNAL(SignalClear()));
    QSignalSpy closes(dialog, SIGNAL(SignalClose()));
    QTest::mouseClick(child<QPushButton>(dialog, "btn_save"), Qt::LeftButton);
    QCOMPARE(clears.count(), 0);
    QCOMPARE(closes.count(), 0);
    // Still the eight colour and five width reports from the loops above, so the Save click added
    // none.
    QCOMPARE(colours.count(), 8);
    QCOMPARE(widths.count(), 5);
    QVERIFY(dialog->isVisible());
}

void TestOldDraw::escapeAndCloseRequestsCloseNothing()
{
    DrawWindow window;
    window.open_click();
    DrawControlSimpleDialog *dialog = window.penDialog();
    // The key events go to real windows, so the dialog has to be on screen first. The wait is
    // bounded and fails the test instead of hanging.
    QVERIFY(QTest::qWaitForWindowExposed(dialog, hang::kBoundMs));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::keyClick(dialog->picker(), Qt::Key_Escape);
    QTest::keyClick(&window, Qt::Key_Escape);
    QVERIFY(dialog->isVisible());
    QVERIFY(dialog->picker()->isVisible());
    QVERIFY(window.isVisible());
    QCOMPARE(dialog->result(), 0);
    // A close request (the window manager's close) is refused too.
    QVERIFY(!window.close());
    // close() returns false when the widget refuses its close event. The window goes away only
    // through its own methods, which hideButtonClosesWindow covers.
    QVERIFY(window.isVisible());
}

// The same button is clicked twice, first with the draw window hidden and then with it shown, and
// only the second click may report.
void TestOldDraw::clearOnlyWhileOwnerShown()
{
    DrawWindow window;
    DrawControlSimpleDialog *dialog = window.penDialog();
    QSignalSpy clears(dialog, SIGNAL(SignalClear()));
    auto *clear = child<QPushButton>(dialog, "btn_clear");
    // Shows the strip alone, without open_click(), so its owner window stays hidden. This is the
    // state in which a clear is ignored.
    dialog->show();
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(clears.count(), 0);

    window.open_click();
    ScribbleArea *canvas = window.canvas();
    press(canvas, QPoint(20, 20));
    release(canvas, QPoint(80, 40));
    QCOMPARE(canvas->strokeCount(), 1);
    QVERIFY(!allEmpty(canvas->image()));
    // A clear that gets through empties both the pixels and the list of stored strokes. If one
    // stayed behind, image and strokes would no longer agree.
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(clears.count(), 1);
    QCOMPARE(canvas->strokeCount(), 0);
    QVERIFY(allEmpty(canvas->image()));
}

// Compares the four ways out. The hide button, close_click() and Close_All() each emit signalClose
// once, while hideAll() is silent. close_click() leaves the strip on screen, the others hide it
// too.
void TestOldDraw::hideButtonClosesWindow()
{
    DrawWindow window;
    window.open_click();
    ScribbleArea *canvas = window.canvas();
    press(canvas, QPoint(20, 20));
    release(canvas, QPoint(80, 40));
    QSignalSpy closed(&window, SIGNAL(signalClose()));
    DrawControlSimpleDialog *dialog = window.penDialog();
    QTest::mouseClick(child<QPushButton>(dialog, "btn_hide"), Qt::LeftButton);
    QCOMPARE(closed.count(), 1);
    QVERIFY(window.isHidden());
    QVERIFY(dialog->isHidden());
    QVERIFY(dialog->picker()->isHidden());
    // Closing also wipes the canvas, so the next open starts with an empty drawing.
    QVERIFY(allEmpty(canvas->image()));

    // The next open brings the strip back at its home; one already shown keeps its place.
    window.open_click();
    QVERIFY(window.isVisible());
    QVERIFY(dialog->isVisible());
    dialog->move(300, 200);
    // Only the window closes here. The strip stays visible, which is why the next open_click()
    // leaves it at (300, 200) and does not send it home.
    window.close_click();
    QCOMPARE(closed.count(), 2);
    QVERIFY(dialog->isVisible());
    window.open_click();
    QCOMPARE(dialog->pos(), QPoint(300, 200));
    window.Close_All();
    QCOMPARE(closed.count(), 3);
    QVERIFY(window.isHidden() && dialog->isHidden() && dialog->picker()->isHidden());
    window.open_click();
    window.hideAll();
    // hideAll() hid everything but the count is still 3, so listeners of signalClose are not told.
    QCOMPARE(closed.count(), 3);
    QVERIFY(window.isHidden() && dialog->isHidden());
}

// The pen button toggles the picker between a flat line on the strip and its full height above it.
// The changes take time, so the checks poll with a bound where the end state is not immediate.
void TestOldDraw::pickerUnfoldsAndDragShrinks()
{
    DrawWindow window;
    window.open_click();
    DrawControlSimpleDialog *dialog = window.penDialog();
    DrawControlSimpleDialogTool *picker = dialog->picker();
    auto *pen = child<QPushButton>(dialog, "btn_pen");
    const QPoint at = dialog->pos();

    QTest::mouseClick(pen, Qt::LeftButton);
    // The picker overlaps the strip by one row: with the strip at y 540 it starts at 540 - 58 + 1
    // = 483 and its last row is 540.
    QTRY_COMPARE_WITH_TIMEOUT(picker->geometry(), QRect(at.x(), at.y() - 58 + 1, 250, 58), hang::kBoundMs);
    QTest::mouseClick(pen, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(picker->geometry(), QRect(at, QSize(250, 0)), hang::kBoundMs);
    // Unfolded a third time so that the drag below has an open picker to hide.
    QTest::mouseClick(pen, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(picker->height(), 58, hang::kBoundMs);

    // A drag by the handle hides the open picker and shrinks the strip to its handle.
    auto *handle = child<QPushButton>(dialog, "btn_move");
    // The press alone already hides the picker and shrinks the strip, both at once and before any
    // move.
    press(handle, QPoint(10, 10));
    QVERIFY(picker->isHidden());
    QCOMPARE(dialog->size(), QSize(50, 50));
    move(handle, QPoint(40, 25));
    // The pointer went from (10, 10) to (40, 25) while the handle still stood in its old place, so
    // the strip moves by exactly (30, 15).
    QCOMPARE(dialog->pos(), at + QPoint(30, 15));
    release(handle, QPoint(40, 25));
    // The release brings back the full width, but not necessarily within the same call, so the
    // size is polled.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->size(), QSize(250, 50), hang::kBoundMs);
    // The picker follows the strip: its bottom row on the strip's top row.
    dialog->move(200, 300);
    QTRY_COMPARE_WITH_TIMEOUT(picker->pos(), QPoint(200, 300 - 58 + 1), hang::kBoundMs);
}

// With no move in between, the release itself has to draw the line and store it. Colour and width
// are the canvas's defaults, as nothing sets them here.
void TestOldDraw::pressReleaseDrawsStoredStroke()
{
    ScribbleArea canvas;
    canvas.resize(300, 200);
    canvas.show();
    // The image is 128 px larger than the widget in each direction, which lets small enlargements
    // pass without a new image.
    QCOMPARE(canvas.image().size(), QSize(300 + 128, 200 + 128));
    QVERIFY(allEmpty(canvas.image()));
    press(&canvas, QPoint(20, 50));
    QVERIFY(canvas.isScribbling());
    release(&canvas, QPoint(120, 50));
    QVERIFY(!canvas.isScribbling());
    QCOMPARE(canvas.strokeCount(), 1);
    QCOMPARE(canvas.strokePen(0), qMakePair(QColor(Qt::red), 3));
    // Two elements: the move-to at the press and the line-to at the release.
    QCOMPARE(canvas.strokePath(0).elementCount(), 2);
    QCOMPARE(canvas.strokePath(0).currentPosition(), QPointF(120, 50));
    // A straight red line between the two points, nothing far from it.
    const QImage &img = canvas.image();
    for (int x : {25, 70, 115})
        QCOMPARE(img.pixel(x, 50), qRgba(255, 0, 0, 255));
    // A 3 px pen on row 50 reaches about rows 49 to 51, so row 55 is clear. The next two points
    // lie beyond the ends at x 120 and x 20.
    QCOMPARE(img.pixel(70, 55), kEmpty);
    QCOMPARE(img.pixel(150, 50), kEmpty);
    QCOMPARE(img.pixel(10, 50), kEmpty);
}

// A move draws only up to the midpoint between the last point and the pointer, and only if that
// midpoint is far enough away. Skipped moves do not shift the last point, so slow movement adds up
// until it is drawn.
void TestOldDraw::smoothingSkipsSmallMoves()
{
    ScribbleArea canvas;
    canvas.resize(300, 200);
    canvas.show();
    canvas.setPenWidth(5);
    press(&canvas, QPoint(100, 100));
    // Rounded midpoint (101, 101): within 2 px of the last point, nothing is drawn.
    move(&canvas, QPoint(102, 101));
    QVERIFY(allEmpty(canvas.image()));
    // The midpoint is (102, 102), exactly 2 px away on each axis, and that still counts as too
    // near.
    move(&canvas, QPoint(104, 104));
    QVERIFY(allEmpty(canvas.image()));
    // Measured from the same last point (100, 100): midpoint (110, 100) draws the piece up to it.
    move(&canvas, QPoint(120, 100));
    const QImage &img = canvas.image();
    QCOMPARE(img.pixel(105, 100), qRgba(255, 0, 0, 255));
    // The line ends at the midpoint 110, and half of the 5 px pen adds under 3 px, so 116 stays
    // empty until more is drawn.
    QCOMPARE(img.pixel(116, 100), kEmpty);
    // A stroke is stored at its release, not while it is being drawn, so the visible piece is not
    // counted yet.
    QCOMPARE(canvas.strokeCount(), 0);
    release(&canvas, QPoint(140, 100));
    QCOMPARE(canvas.strokeCount(), 1);
    // The release draws the rest up to the pointer itself, without a midpoint, so no gap is left
    // at the end of the stroke.
    QCOMPARE(canvas.image().pixel(130, 100), qRgba(255, 0, 0, 255));
    QCOMPARE(canvas.strokePen(0), qMakePair(QColor(Qt::red), 5));
}

void TestOldDraw::rightButtonDrawsNothing()
{
    ScribbleArea canvas;
    canvas.resize(300, 200);
    canvas.show();
    press(&canvas, QPoint(20, 20), Qt::RightButton);
    QVERIFY(!canvas.isScribbling());
    // These moves are far longer than the smoothing limit, so an empty image is due to the button
    // and not to skipped small steps.
    move(&canvas, QPoint(100, 100), Qt::RightButton);
    move(&canvas, QPoint(150, 20), Qt::RightButton);
    release(&canvas, QPoint(150, 20), Qt::RightButton);
    QVERIFY(allEmpty(canvas.image()));
    QCOMPARE(canvas.strokeCount(), 0);
    // A left release without a left press stores nothing either.
    release(&canvas, QPoint(150, 20));
    QCOMPARE(canvas.strokeCount(), 0);
    QVERIFY(allEmpty(canvas.image()));
}

// Valid values that differ from the defaults are set first, so the checks can tell "kept the last
// good value" from "fell back to red and 3".
void TestOldDraw::penSlotsIgnoreBadValues()
{
    DrawWindow window;
    ScribbleArea *canvas = window.canvas();
    window.penColor(QColor(Qt::blue));
    window.penWidth(9);
    window.penColor(QColor());
    // An unknown name gives an invalid QColor, the same state as the default-constructed one
    // above.
    window.penColor(QColor("no such colour"));
    window.penWidth(0);
    window.penWidth(-4);
    QCOMPARE(canvas->penColor(), QColor(Qt::blue));
    QCOMPARE(canvas->penWidth(), 9);
}

// The image is replaced only when the widget outgrows it. Keeping it on a shrink means that
// nothing drawn is lost when the widget grows back.
void TestOldDraw::canvasGrowsNeverShrinks()
{
    ScribbleArea canvas;
    canvas.resize(100, 80);
    canvas.show();
    QCOMPARE(canvas.image().size(), QSize(228, 208));
    press(&canvas, QPoint(10, 10));
    release(&canvas, QPoint(60, 10));
    const QImage before = canvas.image();
    canvas.resize(300, 100);
    // Only the width outgrew the image (300 against 228), yet both sides are set anew with the
    // margin: 300 + 128 and 100 + 128.
    QCOMPARE(canvas.image().size(), QSize(428, 228));
    // The drawing stays at the top-left, pixel for pixel; the new area is empty.
    QCOMPARE(canvas.image().copy(0, 0, 228, 208), before);
    QVERIFY(allEmpty(canvas.image().copy(228, 0, 200, 228)));
    QVERIFY(allEmpty(canvas.image().copy(0, 208, 428, 20)));
    canvas.resize(50, 50);
    QCOMPARE(canvas.image().size(), QSize(428, 228));
    canvas.resize(400, 150);
    // 400 x 150 still fits into 428 x 228, so the image stays. The margin is added when a new
    // image is made, not on each resize.
    QCOMPARE(canvas.image().size(), QSize(428, 228));
}

// A clear empties the image and the stored strokes but does not end the stroke under way, which
// keeps its path from the press on.
void TestOldDraw::clearDuringStroke()
{
    ScribbleArea canvas;
    canvas.resize(300, 200);
    canvas.show();
    press(&canvas, QPoint(10, 10));
    release(&canvas, QPoint(60, 10));
    press(&canvas, QPoint(20, 100));
    move(&canvas, QPoint(60, 100));
    QVERIFY(!allEmpty(canvas.image()));
    canvas.clearImage();
    QVERIFY(allEmpty(canvas.image()));
    QCOMPARE(canvas.strokeCount(), 0);
    // The stroke goes on from its path: the release draws from (40, 100) on.
    release(&canvas, QPoint(100, 100));
    QCOMPARE(canvas.strokeCount(), 1);
    // The stored path still begins at the press point, although the piece from 20 to 40 is no
    // longer in the image.
    QCOMPARE(QPointF(canvas.strokePath(0).elementAt(0)), QPointF(20, 100));
    QCOMPARE(canvas.image().pixel(70, 100), qRgba(255, 0, 0, 255));
    QCOMPARE(canvas.image().pixel(30, 100), kEmpty);
    // The first stroke was dropped by the clear, and the later release does not bring it back.
    QCOMPARE(canvas.image().pixel(30, 10), kEmpty);
}

// The limit is inclusive: 200 ms is a click, 201 is not. The wrap rows need unsigned subtraction:
// 0xFFFFFF9C is 100 before the wrap, so release tick 50 gives 150 ms and 250 gives 350 ms.
void TestOldDraw::openWindowShortClick_data()
{
    QTest::addColumn<uint>("pressTick");
    QTest::addColumn<uint>("releaseTick");
    QTest::addColumn<bool>("click");
    QTest::newRow("quick") << 1000u << 1100u << true;
    QTest::newRow("at once") << 1000u << 1000u << true;
    QTest::newRow("200 ms") << 1000u << 1200u << true;
    QTest::newRow("201 ms: end of a drag") << 1000u << 1201u << false;
    QTest::newRow("long") << 1000u << 9000u << false;
    QTest::newRow("across the wrap") << 0xFFFFFF9Cu << 50u << true;
    QTest::newRow("across the wrap, long") << 0xFFFFFF9Cu << 250u << false;
}

void TestOldDraw::openWindowShortClick()
{
    QFETCH(uint, pressTick);
    QFETCH(uint, releaseTick);
    QFETCH(bool, click);
    OpenWindow w;
    quint32 now = 0;
    // The lambda reads `now` by reference, so setting the variable before an event decides the
    // tick that the event sees, with no real waiting.
    w.setTickSource([&now] { return now; });
    w.show();
    QSignalSpy clicks(&w, SIGNAL(SignalClick()));
    auto *button = child<QPushButton>(&w, "pushButton");
    now = pressTick;
    press(button, QPoint(5, 5));
    now = releaseTick;
    release(button, QPoint(5, 5));
    QCOMPARE(clicks.count(), click ? 1 : 0);
    // A click also hides the window itself, while a release that ends a drag leaves it on screen.
    QCOMPARE(w.isHidden(), click);
}

void TestOldDraw::openWindowDragOnlyWithLeftAlone()
{
    OpenWindow w;
    w.move(100, 100);
    w.show();
    auto *button = child<QPushButton>(&w, "pushButton");
    QSignalSpy clicks(&w, SIGNAL(SignalClick()));
    // Right button, and both buttons held: no move.
    press(button, QPoint(5, 5), Qt::RightButton);
    move(button, QPoint(40, 30), Qt::RightButton);
    release(button, QPoint(40, 30), Qt::RightButton);
    QCOMPARE(w.pos(), QPoint(100, 100));
    // A left press with the right button also held, sent directly because press() can describe
    // only a single button.
    send(button, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton | Qt::RightButton);
    move(button, QPoint(40, 30), Qt::LeftButton | Qt::RightButton);
    QCOMPARE(w.pos(), QPoint(100, 100));
    // Both buttons are let go one after the other, so the drag below starts with none held.
    send(button, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::RightButton);
    send(button, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::RightButton, Qt::NoButton);

    // The left button alone drags it by the offset of its press.
    press(button, QPoint(5, 5));
    move(button, QPoint(25, 15));
    // The pointer moved from (5, 5) to (25, 15) on the button, so the window goes from (100, 100)
    // by (20, 10).
    QCOMPARE(w.pos(), QPoint(120, 110));
    // The last drag is not released, so this covers the right-button and two-button presses above:
    // none of them counts as a click.
    QCOMPARE(clicks.count(), 0);
}

// The row names are data too: toolBarCodes compares them with the bar's object name.
void TestOldDraw::toolBarCodes_data()
{
    QTest::addColumn<bool>("drawBar");
    QTest::newRow("RemoteDesktopToolBar") << false;
    QTest::newRow("RemoteDrawToolBar") << true;
}

void TestOldDraw::toolBarCodes()
{
    QFETCH(bool, drawBar);
    std::unique_ptr<QWidget> bar;
    if (drawBar)
        bar = std::make_unique<RemoteDrawToolBar>();
    else
        bar = std::make_unique<RemoteDesktopToolBar>();
    QCOMPARE(bar->objectName(), QLatin1String(QTest::currentDataTag()));
    QCOMPARE(bar->minimumSize(), QSize(75, 268));
    // The signal is named as a string because `bar` is a plain QWidget pointer, and the lookup
    // then happens at run time on the real class.
    QSignalSpy codes(bar.get(), SIGNAL(onMenuClicked(int)));
    auto *draw = child<QPushButton>(bar.get(), "btnDraw");
    QCOMPARE(draw->isChecked(), drawBar);
    QVERIFY(draw->isCheckable() && draw->focusPolicy() == Qt::NoFocus);

    QTest::mouseClick(child<QPushButton>(bar.get(), "btnClose"), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(bar.get(), "btnClear"), Qt::LeftButton);
    QTest::mouseClick(draw, Qt::LeftButton);
    QTest::mouseClick(draw, Qt::LeftButton);
    QList<int> seen;
    for (const QList<QVariant> &args : codes)
        seen << args.at(0).toInt();
    // Close is 4, clear 32, draw on 8 and draw off 16. The code tells the state after the click,
    // so the bar that starts checked sends 16 first and the other one 8.
    const QList<int> expected = drawBar ? QList<int>{4, 32, 16, 8} : QList<int>{4, 32, 8, 16};
    QCOMPARE(seen, expected);

    // A direct call of the slot without a button sender reports nothing.
    QMetaObject::invokeMethod(bar.get(), "onClicked");
    QCOMPARE(codes.count(), 4);
}

// Each show puts the draw button back to the bar's own default, checked on the draw bar and
// unchecked on the desktop bar, whatever was clicked or synced before.
void TestOldDraw::drawButtonOnShow()
{
    RemoteDrawToolBar drawBar;
    auto *draw = child<QPushButton>(&drawBar, "btnDraw");
    drawBar.show();
    QTest::mouseClick(draw, Qt::LeftButton);
    QVERIFY(!draw->isChecked());
    drawBar.hide();
    drawBar.show();
    QVERIFY(draw->isChecked());
    drawBar.syncDrawButton(16);
    QVERIFY(!drawBar.isDrawChecked());
    // An unknown code comes while the button is off, and the 8 after it shows that the button can
    // still be turned on.
    drawBar.syncDrawButton(99);
    QVERIFY(!drawBar.isDrawChecked());
    drawBar.syncDrawButton(8);
    QVERIFY(drawBar.isDrawChecked());

    RemoteDesktopToolBar desktopBar;
    desktopBar.syncDrawButton(8);
    desktopBar.show();
    QVERIFY(!desktopBar.isDrawChecked());
}

void TestOldDraw::stripMenuCodes()
{
    // With mode 1, showWindow() shows the arrow that this test clicks, so the mode has to be set
    // before that call.
    GlobalVarStorage::instance()->getGlobalVar()->values->annotatorPen = 1;
    RemoteDesktopWidget strip;
    QSignalSpy shows(&strip, SIGNAL(Signal_draw_show(bool)));
    QSignalSpy clears(&strip, SIGNAL(Signal_draw_clear()));
    strip.showWindow(true);
    QVERIFY(strip.isVisible());
    QVERIFY(strip.arrowButton()->isVisible());
    RemoteDesktopToolBar *bar = strip.toolBar();

    // The arrow slides the bar in and hides itself.
    QTest::mouseClick(strip.arrowButton(), Qt::LeftButton);
    QVERIFY(bar->isVisible());
    QVERIFY(strip.arrowButton()->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(bar->pos(), strip.toolBarShownPos(), hang::kBoundMs);

    // Close (4): the bar slides out, then the arrow is back.
    QTest::mouseClick(child<QPushButton>(bar, "btnClose"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(strip.arrowButton()->isVisible(), hang::kBoundMs);
    // The arrow returns only once the slide is over, so the bar's place can be compared directly,
    // without polling.
    QCOMPARE(bar->pos(), strip.toolBarHiddenPos());

    // Clear (32).
    QTest::mouseClick(child<QPushButton>(bar, "btnClear"), Qt::LeftButton);
    QCOMPARE(clears.count(), 1);

    // Draw on (8): the strip hides and the drawing is to be shown.
    QTest::mouseClick(strip.arrowButton(), Qt::LeftButton);
    auto *draw = child<QPushButton>(bar, "btnDraw");
    QVERIFY(!draw->isChecked());
    QTest::mouseClick(draw, Qt::LeftButton);
    QVERIFY(strip.isHidden());
    QCOMPARE(shows.count(), 1);
    QCOMPARE(shows.last().at(0).toBool(), true);

    // Draw off (16): the strip is back and the drawing is to be hidden.
    draw->click();
    QVERIFY(strip.isVisible());
    QCOMPARE(shows.count(), 2);
    QCOMPARE(shows.last().at(0).toBool(), false);

    // Other codes only log.
    const bool arrowShown = strip.arrowButton()->isVisible();
    strip.onMenuClicked(0);
    strip.onMenuClicked(64);
    QCOMPARE(shows.count(), 2);
    QCOMPARE(clears.count(), 1);
    QVERIFY(strip.isVisible());
    QCOMPARE(strip.arrowButton()->isVisible(), arrowShown);
    // The public slot ends in the same signal as the bar's code 32.
    strip.clearDraw();
    QCOMPARE(clears.count(), 2);
}

void TestOldDraw::stripArrowFollowsMode()
{
    // A reference into the shared storage, so each write below is what the next showWindow()
    // reads.
    qint32 &mode = GlobalVarStorage::instance()->getGlobalVar()->values->annotatorPen;
    RemoteDesktopWidget strip;
    QPushButton *arrow = strip.arrowButton();
    // One showWindow() call: the mode set before it, its argument, and whether the arrow is
    // expected to be shown afterwards.
    struct Step {
        qint32 mode;
        bool show;
        bool arrowVisibleAfter;
    };
    // Values other than 0 and 1 leave the arrow as it was.
    const Step steps[] = {{1, true, true}, {0, true, false}, {7, true, false}, {1, false, true},
                          {-1, true, true}, {0, false, false}, {2, true, false}};
    for (const Step &s : steps) {
        mode = s.mode;
        strip.showWindow(s.show);
        QCOMPARE(strip.isVisible(), s.show);
        // isHidden() reads the arrow's own flag. isVisible() would be false for the fourth step,
        // where mode 1 turns the arrow on while the strip itself is hidden.
        QCOMPARE(!arrow->isHidden(), s.arrowVisibleAfter);
    }
    // The storage outlives this test, so the loop's last value, 2, is not left behind.
    mode = 1;
}

// The bars' window title is the form's "Form" in every language: no
// translation of it exists.
void TestOldDraw::toolBarTitleUntranslated()
{
    const char *codes[] = {"en", "es", "id", "ja", "pl", "pt", "ru", "tw", "vi", "zh"};
    for (const char *code : codes) {
        // A fresh translator for each language, installed before the bars are built, because the
        // form takes its texts while it is being constructed.
        QTranslator t;
        QVERIFY2(t.load(QStringLiteral(":/lang/%1.qm").arg(QLatin1String(code))), code);
        // The file is a real one: it translates the other bars' texts.
        QVERIFY2(!t.translate("DrawPenStyleToolBar", "str_opacity").isEmpty(), code);
        QVERIFY(QCoreApplication::installTranslator(&t));
        RemoteDesktopToolBar desktop;
        RemoteDrawToolBar draw;
        QCoreApplication::removeTranslator(&t);
        QCOMPARE(desktop.windowTitle(), QStringLiteral("Form"));
        QCOMPARE(draw.windowTitle(), QStringLiteral("Form"));
    }
}

// Supplies main() with the QApplication that widgets need. The test class is declared in this
// source file, so its moc output has to be included below.
QTEST_MAIN(TestOldDraw)
#include "tst_olddraw.moc"
