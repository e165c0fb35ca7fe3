// The annotation picture on a Wayland desktop (run-with --desktop=gnome|sway),
// whose Xwayland root is all black: the saved JPEG is the screen as the
// compositor shows it, a native Wayland window of known picture under the
// strokes, without the bars or the ball. With no cast, through a screen
// cast of the desktop's portal asked for the picture alone (GNOME: the
// desktop's dialog only where no grant is kept, as a Share asks; the grant
// kept for the next Share), left closed afterwards; during a cast, from the
// cast's own stream, no second portal session asked, the cast going on.
// The overlay's backdrop is taken only where no compositing manager runs,
// which both desktops' Xwayland have.
#include "annotation/DrawBoardToolBar.h"
#include "annotation/DrawSuspendBall.h"
#include "annotation/GlobalVarStorage.h"
#include "annotation/RemoteDrawWindow.h"
#include "annotation/RemoteScribbleArea.h"
#include "app/settings.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "mirror/stream/mirrorstatus.h"
#include "platform/screencapture.h"
#include "tests/mainwindow/waylandrows.h"
#include "tests/mainwindow/windowrig.h"
#include "tests/support/desktoprig.h"
#include "tests/support/drawinput.h"
#include "tests/support/h264_tools.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "widgets/windowsurface.h"

#include <QDir>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using drawinput::answerSaveDialog;
using drawinput::stroke;
using windowtest::saw;
using wlrows::areaDb;
using wlrows::isGnome;
using wlrows::keepPicture;
using wlrows::leftovers;
using wlrows::nothingLeft;

namespace {

// Against the compositor's picture; JPEG's loss on flat blocks stays above it.
constexpr double kMatchDb = 30.0;

// GNOME's dialog, given the keys first (see below), answered.
bool answerFocused(desk::Pointer *pointer)
{
    if (!QTest::qWaitFor([] { return desk::dialogShowing(); }, hang::kBoundMs) || !pointer->click(QPoint(960, 412)))
        qWarning() << "no dialog to click:" << desk::lastError();
    return desk::answerScreenCastDialog();
}

// The save waits for the desktop inside its own event loop: the desktop's
// dialog is answered from there, once the picture has been asked for. It
// comes without the keys (no window of the client is shown then, the
// Wayland window keeps them), and GNOME draws its rows alike until it has
// them: a click on its title first, in the middle of the monitor's top half.
void answerDesktopDialogWhenAsked(LogCapture *log, desk::Pointer *pointer, int *answered)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, log, pointer, answered] {
        if (!log->text().contains(QStringLiteral("desktop picture: asking the desktop")))
            return;
        poll->stop();
        poll->deleteLater();
        if (answerFocused(pointer))
            ++*answered;
        else
            qWarning() << "the desktop's dialog:" << desk::lastError();
    });
    poll->start(20);
}

// How many pixels of the area are the pen's red (JPEG: near enough).
int redPixels(const QImage &img, const QRect &area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 70 && c.blue() < 70;
        }
    return n;
}

// The stroke drawn across one of the picture's blocks with no red in it.
const QPoint kStrokeFrom(300, 420);
const QPoint kStrokeTo(700, 420);
const QRect kStrokeArea(320, 410, 360, 21);

} // namespace

class TstWaylandBoard : public QObject {
    Q_OBJECT
private:
    QTemporaryDir tmp;
    RemoteDrawWindow *overlay = nullptr;
    DrawSuspendBall *ball = nullptr;
    std::unique_ptr<desk::WaylandWindow> native;
    std::unique_ptr<desk::Pointer> pointer;
    QImage still; // the compositor's picture with nothing of the client shown

    // The compositor's picture of the screen where nothing of ours shows.
    void takeStill()
    {
        // One pointer for the test's life (sway 1.7 crashed when short-lived ones went).
        pointer.reset(new desk::Pointer);
        QVERIFY2(pointer->ok() && pointer->move(QPoint(1910, 1075)), qPrintable(desk::lastError()));
        QTest::qWait(500);
        still = desk::monitorPicture(0);
        QVERIFY2(!still.isNull(), qPrintable(desk::lastError()));
        QCOMPARE(still.size(), QSize(1920, 1080));
    }

    // The saved JPEG: the Wayland window everywhere but where the stroke is
    // (and, GNOME aside, the pointer's corner); no bars, no ball.
    void checkSaved(const QString &path, const QRect &barArea, bool stroked)
    {
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(f.read(3), QByteArray("\xFF\xD8\xFF", 3));
        f.close();
        const QImage saved(path, "JPG");
        QCOMPARE(saved.size(), QSize(1920, 1080));
        keepPicture(saved, QFileInfo(path).baseName());
        const QRect above(0, 0, 1920, kStrokeArea.top() - 20);
        const QRect below(0, kStrokeArea.bottom() + 20, 1800, 1080 - kStrokeArea.bottom() - 20);
        const double aboveDb = areaDb(saved, still, above);
        const double belowDb = areaDb(saved, still, below);
        const double barDb = barArea.isValid() ? areaDb(saved, still, barArea) : 99.0;
        const QRect ballArea = ball->frameGeometry();
        const double ballDb = areaDb(saved, still, ballArea);
        qInfo("saved picture: above the stroke %.1f dB, below %.1f dB, the bar's place %.1f dB, the ball's %.1f dB",
              aboveDb, belowDb, barDb, ballDb);
        QVERIFY2(aboveDb >= kMatchDb, qPrintable(QString::number(aboveDb)));
        QVERIFY2(belowDb >= kMatchDb, qPrintable(QString::number(belowDb)));
        QVERIFY2(barDb >= kMatchDb, qPrintable(QString::number(barDb)));
        QVERIFY2(ballDb >= kMatchDb, qPrintable(QString::number(ballDb)));
        const int red = redPixels(saved, kStrokeArea);
        if (stroked)
            QVERIFY2(red > 2000, qPrintable(QString::number(red)));
        else
            QCOMPARE(red, 0);
    }

    // Opens the overlay, draws the stroke, saves through the board into target.
    void saveFromOverlay(const QString &target)
    {
        overlay->LocalShowDrawBoard(true);
        QVERIFY(QTest::qWaitForWindowExposed(overlay, hang::kBoundMs));
        DrawBoardToolBar *board = overlay->boardToolBar();
        QTRY_VERIFY(board->isVisible());
        // Where the compositor showed it, for the picture's check.
        const QRect barArea = board->frameGeometry();
        // Translucency shows: the canvas lies over the screen with no backdrop.
        QVERIFY(overlay->scribbleArea()->backdrop().isNull());
        stroke(overlay->scribbleArea(), kStrokeFrom, kStrokeTo);
        QTest::qWait(300);
        // The bar shows on the screen, so its absence from the picture says something.
        const double shownDb = areaDb(desk::monitorPicture(0), still, barArea);
        QVERIFY2(shownDb < 25, qPrintable(QString::number(shownDb)));
        int opened = 0;
        answerSaveDialog(target, &opened);
        QTest::mouseClick(board->findChild<QPushButton *>(QStringLiteral("btn_save")), Qt::LeftButton);
        QVERIFY(!board->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), hang::kBoundMs);
        QTRY_VERIFY(board->isVisible());
        QCOMPARE(opened, 1);
        checkSaved(target, barArea, true);
        QTest::mouseClick(board->findChild<QPushButton *>(QStringLiteral("btn_close")), Qt::LeftButton);
        QVERIFY(overlay->isHidden());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(desk::current() != desk::Desktop::NoDesktop);
        QVERIFY(platform::screenThroughDesktop());
        // Both desktops' window managers own the compositing selection on
        // their Xwayland: no backdrop is taken there.
        QVERIFY(windowsurface::translucencyShown());
        saveClientName(QStringLiteral("Test PC"));
        saveScreenCastToken(QString());
        overlay = RemoteDrawWindow::instance();
        ball = DrawSuspendBall::instance();
        connect(ball, SIGNAL(signalLocalShowDraw(bool)), overlay, SLOT(LocalShowDrawBoard(bool)));
        native.reset(new desk::WaylandWindow(1));
        QVERIFY2(native->waitShown(), qPrintable(desk::lastError()));
        takeStill();
    }
    void cleanupTestCase()
    {
        overlay->hide();
        ball->hide();
        native.reset();
        pointer.reset();
    }
    void cleanup() { QVERIFY2(nothingLeft(), qPrintable(leftovers())); }

    // No cast, no grant kept: the ball's save asks the desktop as a Share
    // does (GNOME's dialog), keeps its grant, and ends the desktop's cast.
    void ballSaveAsksAsAShare()
    {
        LogCapture log;
        ball->slot_desktop_resize(0);
        ball->show();
        QVERIFY(QTest::qWaitForWindowExposed(ball, hang::kBoundMs));
        QTest::qWait(300);
        const QString target = tmp.path() + QStringLiteral("/ball.jpg");
        int opened = 0;
        answerSaveDialog(target, &opened);
        int answered = 0;
        if (isGnome())
            answerDesktopDialogWhenAsked(&log, pointer.get(), &answered);
        ball->slot_desktop_save();
        QVERIFY(ball->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), hang::kBoundMs);
        QCOMPARE(answered, isGnome() ? 1 : 0);
        QTRY_VERIFY(ball->isVisible());
        QCOMPARE(opened, 1);
        checkSaved(target, QRect(), false);
        QCOMPARE(log.count(QStringLiteral("desktop picture: asking the desktop")), 1);
        if (isGnome())
            QVERIFY(!readScreenCastToken().isEmpty());
        ball->hide();
    }

    // The grant kept: the overlay's save asks nothing; the strokes over the
    // Wayland window, no bars.
    void overlaySaveWithTheGrant()
    {
        LogCapture log;
        saveFromOverlay(tmp.path() + QStringLiteral("/overlay.jpg"));
        QVERIFY(!desk::dialogShowing());
        QCOMPARE(log.count(QStringLiteral("desktop picture: asking the desktop")), 1);
    }

    // During a cast the picture is the cast's stream: no other portal
    // session, and the cast goes on.
    void overlaySaveDuringACast()
    {
        LogCapture log;
        auto r = std::make_unique<CastingReceiver>();
        r->rtsp->setVideoSetupReply(
            {fake::RtspSessionSide::videoSetupBody("1920", "1080", "20", "1"), {}, 0, false, false});
        std::unique_ptr<VimblyClientMain> w;
        std::unique_ptr<QSignalSpy> states;
        windowtest::openWindow(w, states, false);
        windowtest::connectByCommandLine(*w, *states, *r);
        QTRY_COMPARE_WITH_TIMEOUT(w->currentPage(), int(devicepages::PageConnected), hang::kBoundMs);
        w->findChild<QPushButton *>(QStringLiteral("btn_screen_share"))->click();
        if (isGnome() && readScreenCastToken().isEmpty())
            QVERIFY2(answerFocused(pointer.get()), qPrintable(desk::lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(fake::waitForPictures(r->video, 1, 0), hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(saw(*states, STATUS_MIRROR_SUCCESS), hang::kBoundMs);
        w->hide();
        QTest::qWait(500);
        const QStringList sessions = desk::portalSessions();
        QCOMPARE(sessions.size(), 1);
        log.mark();

        saveFromOverlay(tmp.path() + QStringLiteral("/cast.jpg"));
        QCOMPARE(log.count(QStringLiteral("desktop picture: asking the desktop")), 0);
        QCOMPARE(desk::portalSessions(), sessions);
        QVERIFY(w->isMirroring());
        // The cast goes on: a new picture after the save.
        r->video->clear();
        QVERIFY(native->setSeed(5));
        QTRY_VERIFY_WITH_TIMEOUT(fake::waitForPictures(r->video, 1, 0), hang::kBoundMs);
        QVERIFY(native->setSeed(1));

        w->showNormal();
        w->findChild<QPushButton *>(QStringLiteral("btn_share_stop"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMirroring(), hang::kBoundMs);
        states.reset();
        w.reset();
        r.reset();
    }
};

QTEST_MAIN(TstWaylandBoard)
#include "tst_wayland_board.moc"
