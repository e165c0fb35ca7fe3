// The board bar, the eraser bar and the ball's popup under real pointer
// events on an X screen: which signals each button reports, what stays
// checked, the pictures the overlay asks for. With NORTAVIA_SHOT_DIR set, the
// bars are saved there as pictures to be looked at.
#include "annotation/DrawBoardToolBar.h"
#include "annotation/DrawDesktopToolBar.h"
#include "annotation/DrawEraserToolBar.h"
#include "annotation/DrawSuspendBall.h"

#include "tests/support/hangbound.h"
#include "tests/support/xmouse.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Finds a button by its object name among the bar's descendants. A wrong name aborts the whole run
// through qFatal, so callers use the result without a null check.
QPushButton *button(QWidget *bar, const char *name)
{
    QPushButton *b = bar->findChild<QPushButton *>(QLatin1String(name));
    if (!b)
        qFatal("no button %s", name);
    return b;
}

// Clicks at the button's centre in screen coordinates, so the bar has to be shown and uncovered
// there. The click comes back through the event loop, which is why the tests wait for a count
// after it instead of comparing at once.
void clickButton(QWidget *bar, const char *name)
{
    QPushButton *b = button(bar, name);
    xmouse::click(b->mapToGlobal(b->rect().center()));
}

// Does nothing when the variable is unset or empty. A failed save is ignored, so pictures never
// decide whether a test passes.
void shoot(QWidget *w, const char *name)
{
    const QByteArray dir = qgetenv("NORTAVIA_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

// checkedBoardButtons lists names in this order. btn_close belongs here for its cursor, although
// it cannot be checked.
const char *const kBoardButtons[] = {"btn_open", "btn_clear", "btn_last", "btn_next", "btn_save", "btn_close"};

} // namespace

// Qt Test runs the private slots in the order they are declared, on this one object, so the two
// bars carry their state from one test to the next. A test that leaves a switch or a picture
// changed affects those after it.
class TestAnnotationBars : public QObject {
    Q_OBJECT

    // The bars' parent: a full-screen window in a flat grey, as the overlay.
    std::unique_ptr<QWidget> overlay;
    // Both bars are children of the overlay, which deletes them; these pointers own nothing.
    DrawBoardToolBar *board = nullptr;
    DrawEraserToolBar *eraser = nullptr;

    // Comparing the full list with one name proves two things at once: that button is checked and
    // the other five are not.
    QStringList checkedBoardButtons() const
    {
        QStringList out;
        for (const char *n : kBoardButtons)
            if (button(board, n)->isChecked())
                out << QLatin1String(n);
        return out;
    }

private slots:
    void initTestCase()
    {
        overlay = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        overlay->setGeometry(QGuiApplication::primaryScreen()->geometry());
        overlay->setObjectName(QStringLiteral("overlay"));
        // The id selector keeps the grey on the overlay itself. A bare background rule would
        // cascade to the bars and their buttons and change the pictures under test.
        overlay->setStyleSheet(QStringLiteral("QWidget#overlay{background-color: #808080;}"));
        board = new DrawBoardToolBar(overlay.get());
        eraser = new DrawEraserToolBar(overlay.get());
        overlay->show();
        // Clicks need a window that is really on screen. If this times out, Qt Test skips the test
        // functions that follow.
        QVERIFY(QTest::qWaitForWindowExposed(overlay.get(), hang::kBoundMs));
    }

    void boardButtonsReport()
    {
        // The spies count from here on, so they have to exist before the first click.
        QSignalSpy open(board, SIGNAL(signal_btn_open_clicked(bool)));
        QSignalSpy clear(board, SIGNAL(signal_btn_clear_clicked()));
        QSignalSpy last(board, SIGNAL(signal_btn_last_clicked()));
        QSignalSpy next(board, SIGNAL(signal_btn_next_clicked()));
        QSignalSpy save(board, SIGNAL(signal_btn_save_clicked()));
        QSignalSpy close(board, SIGNAL(signal_btn_close_clicked(bool)));

        clickButton(board, "btn_open");
        QTRY_COMPARE_WITH_TIMEOUT(open.count(), 1, hang::kBoundMs);
        // The argument is the button's new checked state: true for this click, false for the next
        // one.
        QCOMPARE(open.at(0).at(0).toBool(), true);
        QCOMPARE(checkedBoardButtons(), QStringList{QStringLiteral("btn_open")});
        shoot(board, "board_pen_checked");
        // A second click unchecks the pen and leaves nothing checked, which a plain auto-exclusive
        // button would not allow.
        clickButton(board, "btn_open");
        QTRY_COMPARE_WITH_TIMEOUT(open.count(), 2, hang::kBoundMs);
        QCOMPARE(open.at(1).at(0).toBool(), false);
        QCOMPARE(checkedBoardButtons(), QStringList());

        // Another button unchecks the pen button: at most one is checked.
        clickButton(board, "btn_open");
        QTRY_COMPARE_WITH_TIMEOUT(open.count(), 3, hang::kBoundMs);
        clickButton(board, "btn_clear");
        QTRY_COMPARE_WITH_TIMEOUT(clear.count(), 1, hang::kBoundMs);
        QCOMPARE(checkedBoardButtons(), QStringList{QStringLiteral("btn_clear")});
        clickButton(board, "btn_last");
        QTRY_COMPARE_WITH_TIMEOUT(last.count(), 1, hang::kBoundMs);
        QCOMPARE(checkedBoardButtons(), QStringList{QStringLiteral("btn_last")});
        clickButton(board, "btn_next");
        QTRY_COMPARE_WITH_TIMEOUT(next.count(), 1, hang::kBoundMs);
        clickButton(board, "btn_save");
        QTRY_COMPARE_WITH_TIMEOUT(save.count(), 1, hang::kBoundMs);
        QCOMPARE(checkedBoardButtons(), QStringList{QStringLiteral("btn_save")});

        // btn_close is not checkable itself, yet its click clears the check that btn_save still
        // held.
        clickButton(board, "btn_close");
        QTRY_COMPARE_WITH_TIMEOUT(close.count(), 1, hang::kBoundMs);
        QCOMPARE(close.at(0).at(0).toBool(), false);
        QCOMPARE(checkedBoardButtons(), QStringList());
        // The close button lost its hover picture until the overlay gives it back.
        QVERIFY(!button(board, "btn_close")->styleSheet().contains(QStringLiteral("btn_close_on.png")));
        // Plays the overlay's part: the hover rule returns with this call, not by itself.
        board->resetCloseButton();
        QVERIFY(button(board, "btn_close")->styleSheet().contains(QStringLiteral("hover{\nborder-image: url(:/res/icon_slices/btn_close_on.png)")));
        // Three clicks on the pen gave three reports. Its unchecking by btn_clear was silent, or
        // this would be 4.
        QCOMPARE(open.count(), 3);
        QCOMPARE(clear.count(), 1);
    }

    void boardCursorsAndSwitches()
    {
        for (const char *n : kBoardButtons) {
            // qstrcmp gives 0 for equal strings, hence the negation: btn_last and btn_next are
            // expected to have the arrow, the other four the hand.
            const bool plain = !qstrcmp(n, "btn_last") || !qstrcmp(n, "btn_next");
            QCOMPARE(button(board, n)->cursor().shape(), plain ? Qt::ArrowCursor : Qt::PointingHandCursor);
        }
        QVERIFY(!button(board, "btn_close")->isCheckable());
        // Takes checkability from three buttons and leaves the pen's alone. The Open call below
        // gives it back, so the shared board ends as boardButtonsReport needed it.
        board->eraserAndLastAndNextClose();
        for (const char *n : {"btn_last", "btn_next", "btn_clear"})
            QVERIFY(!button(board, n)->isCheckable());
        QVERIFY(button(board, "btn_open")->isCheckable());
        board->eraserAndLastAndNextOpen();
        for (const char *n : {"btn_last", "btn_next", "btn_clear"})
            QVERIFY(button(board, n)->isCheckable());
    }

    void boardPictures()
    {
        QPushButton *open = button(board, "btn_open");
        // Holds as long as no earlier test has set a pen colour, since the colour replaces this
        // first picture.
        QVERIFY(open->styleSheet().contains(QStringLiteral("btn_draw.png")));
        board->updatePenColorButton(QColor(255, 0, 0, 128));
        QVERIFY(open->styleSheet().contains(QStringLiteral("url(:/res/icon_slices/btn_pen_color6.png)")));
        QVERIFY(open->styleSheet().contains(QStringLiteral(":checked{\nborder-image: url(:/res/icon_slices/btn_pen_color6_on.png)")));
        QVERIFY(!open->styleSheet().contains(QStringLiteral("hover")));
        // A copy of the text, so a later change of the button's sheet cannot alter what it is
        // compared with.
        const QString red = open->styleSheet();
        // One step of blue away from the red above, and the sheet has to stay identical as a
        // whole.
        board->updatePenColorButton(QColor(255, 0, 1));
        QCOMPARE(open->styleSheet(), red);
        board->updatePenColorButton(QColor(21, 245, 250));
        QVERIFY(open->styleSheet().contains(QStringLiteral("btn_pen_color7.png")));

        board->setLastButtonIdle();
        QVERIFY(!button(board, "btn_last")->styleSheet().contains(QStringLiteral("btn_last_on.png")));
        board->setLastButtonActive();
        QVERIFY(button(board, "btn_last")->styleSheet().contains(QStringLiteral("hover{\nborder-image: url(:/res/icon_slices/btn_last_on.png)")));
        board->setNextButtonIdle();
        QVERIFY(!button(board, "btn_next")->styleSheet().contains(QStringLiteral("btn_next_on.png")));
        board->setNextButtonActive();
        QVERIFY(button(board, "btn_next")->styleSheet().contains(QStringLiteral("btn_next_on.png")));

        // Every picture the sheets name is there, and drawn.
        for (const char *n : {"btn_draw", "btn_erser_center", "btn_eraser_center_on", "btn_last", "btn_next",
                              "btn_save", "btn_close", "btn_eraser", "btn_clear", "btn_desktop_pen"}) {
            // An image is null when the resource is missing or cannot be decoded. "btn_save"
            // becomes ":/res/icon_slices/btn_save.png", and the failure message names the picture.
            const QImage img(QStringLiteral(":/res/icon_slices/%1.png").arg(QLatin1String(n)));
            QVERIFY2(!img.isNull(), n);
        }
        // Eight colours in two forms make 16 pictures; i = 6 with "_on" gives
        // btn_pen_color6_on.png.
        for (int i = 1; i <= 8; ++i)
            for (const char *suffix : {"", "_on"})
                QVERIFY(!QImage(QStringLiteral(":/res/icon_slices/btn_pen_color%1%2.png").arg(i).arg(QLatin1String(suffix))).isNull());
        // The board's pen picture is drawn on the bar: not the bar's white at the button's centre.
        QPushButton *save = button(board, "btn_save");
        const QImage shot = board->grab().toImage();
        // geometry() is in the coordinates of the button's parent, so its centre fits the grabbed
        // picture as long as the button sits directly on the board.
        const QColor c = shot.pixelColor(save->geometry().center());
        QVERIFY2(c != QColor(Qt::white), qPrintable(c.name()));
        shoot(board, "board");
    }

    void eraserButtons()
    {
        QSignalSpy clean(eraser, SIGNAL(signal_draw_clean(bool)));
        QSignalSpy clear(eraser, SIGNAL(signal_draw_clear()));
        QPushButton *b = button(eraser, "btn_eraser_clean");
        QVERIFY(b->isCheckable());
        QVERIFY(!button(eraser, "btn_eraser_clear")->isCheckable());
        clickButton(eraser, "btn_eraser_clean");
        QTRY_COMPARE_WITH_TIMEOUT(clean.count(), 1, hang::kBoundMs);
        QCOMPARE(clean.at(0).at(0).toBool(), true);
        QVERIFY(b->isChecked());
        shoot(eraser, "eraser_checked");
        clickButton(eraser, "btn_eraser_clean");
        QTRY_COMPARE_WITH_TIMEOUT(clean.count(), 2, hang::kBoundMs);
        QCOMPARE(clean.at(1).at(0).toBool(), false);
        QVERIFY(!b->isChecked());

        // The overlay's direct call turns erasing on and checks the button.
        eraser->on_btn_eraser_clean_clicked(true);
        QCOMPARE(clean.count(), 3);
        QVERIFY(b->isChecked());
        // Unchecks without a report: the count stays at 3.
        eraser->resetEraserButton();
        QVERIFY(!b->isChecked());
        QCOMPARE(clean.count(), 3);
        QCOMPARE(clear.count(), 0);

        clickButton(eraser, "btn_eraser_clear");
        QTRY_COMPARE_WITH_TIMEOUT(clear.count(), 1, hang::kBoundMs);
        QCOMPARE(clean.count(), 3);
    }

    void popupStaysHidden()
    {
        DrawSuspendBall *ball = DrawSuspendBall::instance();
        DrawDesktopToolBar *popup = ball->desktopPopup();
        QVERIFY(popup->windowFlags() & Qt::Tool);
        QVERIFY(!popup->isVisible());
        // Neither showing and hiding the ball nor a resize may bring up the popup.
        ball->showBall(true);
        ball->showBall(false);
        ball->showBall(true);
        ball->slot_desktop_resize(0);
        QVERIFY(!popup->isVisible());
        // The ball passes the colour on to its popup, even while that is hidden. The whole sheet
        // is compared because this button has a single rule, with no checked form as on the board.
        ball->updatePenColorButton(QColor(255, 0, 0, 128));
        QPushButton *draw = button(popup, "draw_btn");
        QCOMPARE(draw->styleSheet(),
                 QStringLiteral("QPushButton{\nborder-image: url(:/res/icon_slices/btn_pen_color6.png);\nborder-radius: 0px;\n}"));
        // Matches no pen colour, so the popup keeps the picture it had.
        ball->updatePenColorButton(QColor(1, 2, 3));
        QVERIFY(draw->styleSheet().contains(QStringLiteral("btn_pen_color6.png")));
        QVERIFY(!popup->isVisible());
        // The ball is a shared instance that outlives this test; hidden, it cannot lie over the
        // popup that popupButtons clicks.
        ball->hide();
    }

    void popupButtons()
    {
        // Only showAt shows the popup (nothing in the program calls it); its buttons then report.
        DrawDesktopToolBar popup;
        QSignalSpy open(&popup, SIGNAL(signal_desktop_open_draw()));
        QSignalSpy close(&popup, SIGNAL(signal_desktop_close()));
        QSignalSpy save(&popup, SIGNAL(signal_desktop_save()));
        QPoint at(100, 100);
        popup.showAt(&at);
        QVERIFY(QTest::qWaitForWindowExposed(&popup, hang::kBoundMs));
        QCOMPARE(popup.pos(), at);
        shoot(&popup, "popup");
        clickButton(&popup, "save_btn");
        QTRY_COMPARE_WITH_TIMEOUT(save.count(), 1, hang::kBoundMs);
        QVERIFY(popup.isVisible()); // save keeps it open
        // These three report nothing. Their clicks are sent before the one on draw_btn, so once
        // that has arrived they have been handled too, and the final counts would show a stray
        // save or open.
        for (const char *idle : {"clear_btn", "pushButton", "pushButton_2"})
            clickButton(&popup, idle);
        clickButton(&popup, "draw_btn");
        QTRY_COMPARE_WITH_TIMEOUT(open.count(), 1, hang::kBoundMs);
        QVERIFY(!popup.isVisible());
        // Null means the last position: the popup has to come back at (100, 100).
        popup.showAt(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&popup, hang::kBoundMs));
        QCOMPARE(popup.pos(), at);
        clickButton(&popup, "close_btn");
        QTRY_COMPARE_WITH_TIMEOUT(close.count(), 1, hang::kBoundMs);
        QVERIFY(!popup.isVisible());
        // Still one each, so closing reported neither a save nor an open.
        QCOMPARE(save.count(), 1);
        QCOMPARE(open.count(), 1);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after it; Qt
// Test finds the test functions through that meta-object.
QTEST_MAIN(TestAnnotationBars)
#include "tst_annotation_bars.moc"
