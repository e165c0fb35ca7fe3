// Where the floating ball, the board bar, the eraser bar and the ball's popup
// sit: the placement rules as a table of screens, and the real widgets on the
// X screen this run has (1920 x 1080, 2560 x 1440, 1366 x 768 or a portrait
// 1080 x 1920), which must agree with the table.
#include "annotation/DrawBoardToolBar.h"
#include "annotation/DrawDesktopToolBar.h"
#include "annotation/DrawEraserToolBar.h"
#include "annotation/DrawSuspendBall.h"
#include "annotation/annotationgeometry.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

using namespace annotation;

namespace {

struct Row {
    QSize screen;
    // ball at construction: x, y range end, home y, side; after a resize: range end, home y
    int ballX, ballMaxY, ballHomeY, ballSide, ballMaxYResized, ballHomeYResized;
    QRect board, boardResized, eraser;
};

const Row kRows[] = {
    {QSize(1920, 1080), 1860, 1020, 930, 60, 1020, 930, QRect(1448, 919, 440, 70), QRect(1448, 919, 440, 70),
     QRect(1492, 849, 150, 60)},
    {QSize(2560, 1440), 2480, 1360, 1240, 80, 1360, 1240, QRect(1931, 1225, 586, 93), QRect(1932, 1226, 586, 93),
     QRect(1990, 1132, 200, 80)},
    {QSize(1366, 768), 1324, 725, 661, 42, 726, 662, QRect(1031, 653, 313, 49), QRect(1031, 655, 313, 49),
     QRect(1062, 603, 106, 42)},
    {QSize(1080, 1920), 1047, 1860, 1770, 33, 1887, 1797, QRect(815, 1759, 247, 39), QRect(815, 1830, 247, 39),
     QRect(840, 1689, 84, 33)},
};

const Row *rowFor(const QSize &s)
{
    for (const Row &r : kRows)
        if (r.screen == s)
            return &r;
    return nullptr;
}

} // namespace

class TestAnnotationPlacement : public QObject {
    Q_OBJECT

private slots:
    void rules_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(sizeof kRows / sizeof kRows[0]); ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1x%2").arg(kRows[i].screen.width()).arg(kRows[i].screen.height())))
                << i;
    }
    void rules()
    {
        QFETCH(int, row);
        const Row &r = kRows[row];
        const BallDock b = ballDockAtConstruction(r.screen);
        QCOMPARE(b.minX, r.ballX);
        QCOMPARE(b.maxX, r.ballX);
        QCOMPARE(b.minY, 0);
        QCOMPARE(b.maxY, r.ballMaxY);
        QCOMPARE(b.home, QPoint(r.ballX, r.ballHomeY));
        QCOMPARE(b.side, r.ballSide);
        const BallDock after = ballDockAfterResize(r.screen);
        QCOMPARE(after.minX, r.screen.width() - r.ballSide);
        QCOMPARE(after.maxY, r.ballMaxYResized);
        QCOMPARE(after.home, QPoint(r.screen.width() - r.ballSide, r.ballHomeYResized));
        QCOMPARE(boardBarAtConstruction(r.screen), r.board);
        QCOMPARE(boardBarAfterResize(r.screen), r.boardResized);
        QCOMPARE(eraserBarPlacement(r.screen), r.eraser);
    }

    void widgetsOnThisScreen()
    {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        const Row *r = rowFor(screen);
        QVERIFY2(r, "the run's screen is one of the table's");

        // The bars are children of the full-screen overlay; a plain full-screen window stands in.
        QWidget overlay(nullptr, Qt::FramelessWindowHint);
        overlay.setGeometry(QRect(QPoint(0, 0), screen));
        DrawBoardToolBar board(&overlay);
        DrawEraserToolBar eraser(&overlay);
        overlay.show();
        QVERIFY(QTest::qWaitForWindowExposed(&overlay, hang::kBoundMs));
        QCOMPARE(board.geometry(), r->board);
        QCOMPARE(eraser.geometry(), r->eraser);
        QCOMPARE(board.mapToGlobal(QPoint(0, 0)), r->board.topLeft());

        DrawSuspendBall *ball = DrawSuspendBall::instance();
        ball->show();
        QVERIFY(QTest::qWaitForWindowExposed(ball, hang::kBoundMs));
        QTRY_COMPARE_WITH_TIMEOUT(ball->frameGeometry(), QRect(QPoint(r->ballX, r->ballHomeY), QSize(r->ballSide, r->ballSide)),
                                  hang::kBoundMs);
        QCOMPARE(ball->rangeMaxY(), r->ballMaxY);
        DrawDesktopToolBar *popup = ball->desktopPopup();
        QCOMPARE(popup->geometry(), r->board);
        QVERIFY(!popup->isVisible());

        // A desktop resize moves the board bar, the popup and the ball to their later places.
        QVERIFY(QMetaObject::invokeMethod(QApplication::desktop(), "resized", Q_ARG(int, 0)));
        QCOMPARE(board.geometry(), r->boardResized);
        QCOMPARE(popup->geometry(), r->boardResized);
        QTRY_COMPARE_WITH_TIMEOUT(ball->pos(), QPoint(screen.width() - r->ballSide, r->ballHomeYResized),
                                  hang::kBoundMs);
        QCOMPARE(eraser.geometry(), r->eraser); // the eraser bar stays
        QVERIFY(!popup->isVisible());
    }
};

QTEST_MAIN(TestAnnotationPlacement)
#include "tst_annotation_placement.moc"
