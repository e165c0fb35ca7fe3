// The annotation overlay as the user meets it, with mouse events sent to its
// widgets: open (board shown, ball hidden, red pen), draw, undo and redo with
// the buttons' highlight, blue at half opacity from the pen-style bar, the
// bar rules, erase, save through the board into the real save dialog, close
// (ball back, history empty), and no-ball mode. On a real X screen, so the
// save grabs a real picture; with NORTAVIA_SHOT_DIR set, the screen with the
// overlay and a stroke is saved there to be looked at.
#include "annotation/DrawBoardToolBar.h"
#include "annotation/DrawEraserToolBar.h"
#include "annotation/DrawPenStyleToolBar.h"
#include "annotation/DrawSuspendBall.h"
#include "annotation/GlobalVarStorage.h"
#include "annotation/RemoteDrawWindow.h"
#include "annotation/RemoteScribbleArea.h"
#include "tests/support/hangbound.h"

#include "platform/paths.h"
#include "tests/support/drawinput.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

using drawinput::send;
using drawinput::stroke;
using drawinput::answerSaveDialog;

// Searches the bar's children by object name. A missing button stops the whole run with its name
// in the message, so callers can use the result without a null check.
QPushButton *button(QWidget *bar, const char *name)
{
    QPushButton *b = bar->findChild<QPushButton *>(QLatin1String(name));
    if (!b)
        qFatal("no button %s", name);
    return b;
}

void click(QWidget *bar, const char *name) { QTest::mouseClick(button(bar, name), Qt::LeftButton); }

// Counts only opaque pure red, so soft edges and blended pixels are left out. QRect's bottom() and
// right() are the last row and column inside the area, which is why both loops include them.
int redPixels(const QImage &img, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() == 255 && c.green() == 0 && c.blue() == 0 && c.alpha() == 255;
        }
    return n;
}

// Covers x from 300 to 700 and y from 280 to 320, which takes in the horizontal stroke drawn at y
// = 300 with 20 px to spare above and below.
const QRect kStrokeArea(300, 280, 401, 41);

} // namespace

// The test functions share one overlay and its history and run in the order they are declared.
// Later ones rely on what earlier ones drew, as with the undo counts of 2 and then 3, so they
// cannot be reordered or run singly.
class TestAnnotationOverlay : public QObject {
    Q_OBJECT

    RemoteDrawWindow *overlay = nullptr;
    RemoteScribbleArea *canvas = nullptr;
    DrawBoardToolBar *board = nullptr;
    DrawPenStyleToolBar *pen = nullptr;
    DrawEraserToolBar *eraser = nullptr;
    DrawSuspendBall *ball = nullptr;
    std::shared_ptr<GlobalVar> var;
    // The pictures saved by the test go here, and the directory is removed with the object.
    QTemporaryDir tmp;

    // Waits until the window system has really exposed the overlay, because the tests that follow
    // read the screen and not just the widgets.
    void open()
    {
        overlay->LocalShowDrawBoard(true);
        QVERIFY(QTest::qWaitForWindowExposed(overlay, hang::kBoundMs));
    }

private slots:
    // Runs once, before all the other functions, and gathers the shared objects. The overlay must
    // exist, cover the primary screen and still be hidden before anything opens it.
    void initTestCase()
    {
        overlay = RemoteDrawWindow::instance();
        QCOMPARE(RemoteDrawWindow::instance(), overlay);
        canvas = overlay->scribbleArea();
        board = overlay->boardToolBar();
        pen = overlay->penStyleToolBar();
        eraser = overlay->eraserToolBar();
        ball = DrawSuspendBall::instance();
        var = GlobalVarStorage::instance()->getGlobalVar();
        QVERIFY(overlay->isHidden());
        QCOMPARE(overlay->size(), QGuiApplication::primaryScreen()->geometry().size());
        // The overlay's native window id is published in the shared maps under the key 1560.
        QCOMPARE(var->maps->windows.value(1560), quintptr(overlay->winId()));
        // Masking first means that further window flags do not matter, only that these three are
        // present in full.
        QCOMPARE(overlay->windowFlags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
                 Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        QVERIFY(overlay->testAttribute(Qt::WA_TranslucentBackground));
        // Lets a click on the ball open the overlay, which closeBringsBallBack depends on.
        connect(ball, SIGNAL(signalLocalShowDraw(bool)), overlay, SLOT(LocalShowDrawBoard(bool)));
    }

    void openDrawUndoRedo()
    {
        // Shows the ball first, so that finding it hidden afterwards proves that opening the
        // overlay hid it.
        ball->showBall(true);
        open();
        QVERIFY(board->isVisible());
        QVERIFY(!ball->isVisible());
        QVERIFY(!pen->isVisible() && !eraser->isVisible());
        QVERIFY(canvas->isDrawEnabled());

        stroke(canvas, QPoint(300, 300), QPoint(700, 300));
        // The line is about 400 px long, so more than 1000 red pixels means it is solid for more
        // than two rows.
        QVERIFY(redPixels(canvas->committedCanvas(), kStrokeArea) > 1000);
        // The highlight is carried by the style sheet: an available button uses the picture whose
        // name ends in _on.
        QVERIFY(button(board, "btn_last")->styleSheet().contains(QStringLiteral("btn_last_on.png")));
        QVERIFY(!button(board, "btn_next")->styleSheet().contains(QStringLiteral("btn_next_on.png")));
        // When the variable is unset or empty, no screenshot is written.
        const QByteArray dir = qgetenv("NORTAVIA_SHOT_DIR");
        // The stroke reaches the screen.
        QTRY_VERIFY(QGuiApplication::primaryScreen()->grabWindow(0).toImage().pixelColor(500, 300).red() > 200);
        if (!dir.isEmpty())
            QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(dir) + QStringLiteral("/overlay.png"));

        click(board, "btn_last");
        QCOMPARE(redPixels(canvas->committedCanvas(), kStrokeArea), 0);
        QVERIFY(!button(board, "btn_last")->styleSheet().contains(QStringLiteral("btn_last_on.png")));
        QVERIFY(button(board, "btn_next")->styleSheet().contains(QStringLiteral("btn_next_on.png")));
        click(board, "btn_next");
        QVERIFY(redPixels(canvas->committedCanvas(), kStrokeArea) > 1000);
        QVERIFY(button(board, "btn_last")->styleSheet().contains(QStringLiteral("btn_last_on.png")));
        QVERIFY(!button(board, "btn_next")->styleSheet().contains(QStringLiteral("btn_next_on.png")));
    }

    void halfOpaqueBlue()
    {
        click(board, "btn_open");
        QVERIFY(pen->isVisible());
        QSignalSpy colour(pen, SIGNAL(draw_style_color(QColor)));
        // 128 of 255 is 50.2 percent, shown as 50%.
        pen->findChild<QSlider *>(QStringLiteral("horizontalSlider"))->setValue(128);
        QCOMPARE(pen->findChild<QLabel *>(QStringLiteral("label_rgba_value"))->text(), QStringLiteral("50%"));
        // Forgets what the slider may have sent, so the count of one belongs to the colour button
        // alone.
        colour.clear();
        click(pen, "btn_color_2");
        QCOMPARE(colour.count(), 1);
        // The button supplies red, green and blue, while the alpha comes from the slider.
        QCOMPARE(colour.at(0).at(0).value<QColor>(), QColor(18, 68, 235, 128));
        QVERIFY(button(board, "btn_open")->styleSheet().contains(QStringLiteral("btn_pen_color2.png")));
        // The last argument holds back the release, which is sent separately further down, so the
        // live picture can be examined in the middle of the stroke.
        stroke(canvas, QPoint(300, 500), QPoint(700, 500), false);
        QVERIFY(!pen->isVisible()); // a pen press closes the bars
        const QColor live = canvas->liveCanvas().pixelColor(500, 500);
        // In the live picture the stroke has its own alpha of 128, not yet blended into the
        // committed one.
        QCOMPARE(live.alpha(), 128);
        QCOMPARE(live.rgb(), QColor(18, 68, 235).rgb());
        send(canvas, QEvent::MouseButtonRelease, QPoint(700, 500), Qt::LeftButton, Qt::NoButton);
        // The red stroke from openDrawUndoRedo, undone and then redone there, is the first entry
        // and this one the second.
        QCOMPARE(canvas->undoCount(), 2);
    }

    void barRulesAndErase()
    {
        // One click both opens the eraser bar and switches the canvas to erasing.
        click(board, "btn_clear");
        QVERIFY(eraser->isVisible());
        QVERIFY(canvas->isEraserMode());
        QVERIFY(button(eraser, "btn_eraser_clean")->isChecked());
        // The pen-style bar closes the eraser bar and turns the eraser off.
        click(board, "btn_open");
        QVERIFY(pen->isVisible());
        QVERIFY(!eraser->isVisible());
        QVERIFY(!canvas->isEraserMode());
        QVERIFY(!button(eraser, "btn_eraser_clean")->isChecked());
        click(board, "btn_clear");
        QVERIFY(eraser->isVisible());
        QVERIFY(!pen->isVisible());
        // Runs down x = 500 and crosses the red line at (500, 300), the pixel checked before and
        // after the undo.
        stroke(canvas, QPoint(500, 250), QPoint(500, 350));
        QVERIFY(eraser->isVisible()); // an eraser press closes no bar
        QCOMPARE(canvas->committedCanvas().pixel(500, 300), 0x01000000u);
        QCOMPARE(canvas->undoCount(), 3);
        // Undo closes both bars.
        click(board, "btn_last");
        QVERIFY(!eraser->isVisible() && !pen->isVisible());
        // Only the erasure is undone, so the red line from the first function is whole again.
        // saveThroughBoard later looks for it in the saved picture.
        QCOMPARE(canvas->committedCanvas().pixelColor(500, 300), QColor(255, 0, 0));
    }

    void saveThroughBoard()
    {
        const QString target = tmp.path() + QStringLiteral("/board.jpg");
        int opened = 0;
        // The answer has to be arranged before the click that leads to the dialog. The counter
        // records how often a dialog was answered, so it must outlive both saves.
        answerSaveDialog(target, &opened);
        click(board, "btn_save");
        // The bars must be gone before the screen is grabbed, or they would appear in the picture.
        QVERIFY(!board->isVisible() && !pen->isVisible() && !eraser->isVisible());
        QVERIFY(overlay->isVisible()); // the picture shows the annotations
        // Keeps the event loop running while it waits, for up to 20 seconds, so the save can go on
        // after the click has returned.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 20000);
        QTRY_VERIFY(board->isVisible());
        QCOMPARE(opened, 1);
        QVERIFY(!pen->isVisible() && !eraser->isVisible());
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // FF D8 FF is how a JPEG file begins, so this checks the real format and not just the file
        // name.
        QCOMPARE(f.read(3), QByteArray("\xFF\xD8\xFF", 3));
        const QImage picture(target);
        QCOMPARE(picture.size(), QGuiApplication::primaryScreen()->geometry().size());
        const QColor c = picture.pixelColor(400, 300); // on the red stroke
        // JPEG is lossy, so the colour is tested against loose limits and not for exact red.
        QVERIFY2(c.red() > 200 && c.green() < 60, qPrintable(c.name()));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 1);

        // Cancel writes nothing and brings the board back.
        answerSaveDialog(QString(), &opened);
        click(board, "btn_save");
        // Waiting for the second dialog comes first; otherwise the checks below could pass before
        // it had even opened.
        QTRY_COMPARE_WITH_TIMEOUT(opened, 2, 20000);
        QTRY_VERIFY(board->isVisible());
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files).size(), 1);
        // Neither the save nor the cancel may leave a file in the program's own picture directory.
        QCOMPARE(QDir(platform::annotationPictureDir()).entryList(QDir::Files).size(), 0);
    }

    void closeBringsBallBack()
    {
        // Closing ends the session completely: the history and picture are emptied, and drawing
        // and erasing are off when the ball returns.
        click(board, "btn_close");
        QVERIFY(overlay->isHidden());
        QVERIFY(!board->isVisible() && !pen->isVisible() && !eraser->isVisible());
        QVERIFY(ball->isVisible());
        QCOMPARE(canvas->undoCount(), 0);
        QCOMPARE(canvas->redoCount(), 0);
        QVERIFY(!canvas->isDrawEnabled());
        QVERIFY(!canvas->isEraserMode());
        QCOMPARE(redPixels(canvas->committedCanvas(), kStrokeArea), 0);

        // The ball's click opens it again: empty, red pen, width kept.
        canvas->penWidth = 11;
        QTest::mouseClick(ball, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY(overlay->isVisible());
        QVERIFY(!ball->isVisible());
        // The pen width survives closing and reopening, whereas the colour goes from the
        // half-opaque blue back to opaque red.
        QCOMPARE(canvas->penWidth, 11);
        QCOMPARE(pen->color(), QColor(255, 0, 0, 255));
        stroke(canvas, QPoint(300, 300), QPoint(700, 300));
        QCOMPARE(canvas->committedCanvas().pixelColor(500, 300), QColor(255, 0, 0));
        // A width of 11 reaches about 5 px to each side of y = 300, so y = 304 is still inside the
        // solid part.
        QCOMPARE(canvas->committedCanvas().pixelColor(500, 304), QColor(255, 0, 0)); // 11 px wide
        click(board, "btn_close");
        QVERIFY(overlay->isHidden());
    }

    void noBallMode()
    {
        ball->hide();
        // With this value at 0 the overlay opens without its board and with drawing disabled, and
        // the ball does not come back when it closes.
        var->values->annotatorPen = 0;
        open();
        QVERIFY(!board->isVisible());
        QVERIFY(!canvas->isDrawEnabled());
        // The press draws nothing while drawing is disabled, and the release that ends it closes
        // the overlay.
        stroke(canvas, QPoint(300, 300), QPoint(700, 300));
        QVERIFY(overlay->isHidden());
        QVERIFY(!ball->isVisible());
        QCOMPARE(canvas->undoCount(), 0);
        // The settings object is shared, so the value is put back for the function that follows.
        var->values->annotatorPen = 1;
    }

    void remoteParsers()
    {
        QSignalSpy point(overlay, SIGNAL(Signal_draw_point(DrawEvent,QString)));
        QSignalSpy prepare(overlay, SIGNAL(DrawPrepareSignal(DrawPen,QString)));
        // A point needs exactly three fields, so two, four and none are all dropped without a
        // signal. The pen text below likewise fails with one field instead of two.
        for (const char *bad : {"2 640", "2 640 360 1", ""})
            overlay->parseRemotePoint(QLatin1String(bad), QStringLiteral("r"));
        overlay->parseRemotePen(QStringLiteral("255"), QStringLiteral("r"));
        QCOMPARE(point.count(), 0);
        QCOMPARE(prepare.count(), 0);
        overlay->parseRemotePoint(QStringLiteral("2 640 360"), QStringLiteral("r"));
        QCOMPARE(point.count(), 1);
        const QSize s = QGuiApplication::primaryScreen()->geometry().size();
        // The position is scaled to the local screen: 640 and 360 land at half its width and
        // height, as on a 1280 by 720 grid. On a 1920 by 1080 screen that is (960, 540).
        QCOMPARE(point.at(0).at(0).value<DrawEvent>().pos, QPoint(s.width() / 2, s.height() / 2));
        // The colour is one decimal number holding red, green and blue: 16711680 is 255 * 65536,
        // or 0xFF0000. The width follows it.
        overlay->parseRemotePen(QStringLiteral("16711680 7"), QStringLiteral("r"));
        QCOMPARE(prepare.count(), 1);
        const DrawPen p = prepare.at(0).at(0).value<DrawPen>();
        QCOMPARE(p.color, QColor(255, 0, 0));
        QCOMPARE(p.width, 7);
        QTRY_VERIFY(overlay->isVisible()); // ClientShowWindow, queued
        overlay->ClientShowWindow(false);
        overlay->hide();
    }
};

QTEST_MAIN(TestAnnotationOverlay)
#include "tst_annotation_overlay.moc"
