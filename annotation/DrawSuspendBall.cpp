/*
 * Shows a round, draggable ball that opens the drawing on a click and takes screenshots for its
 * popup bar. A press records where the ball was grabbed, moves keep it inside the dock limits, and
 * the release decides between click and drag. place() is the way to position the ball, because
 * moveEvent() compares against the place it remembers. A screenshot hides ball and popup, waits on
 * a timer and then shows the ball again.
 */
#include "annotation/DrawSuspendBall.h"
#include "ui_DrawSuspendBall.h"

#include "annotation/DrawDesktopToolBar.h"
#include "annotation/GlobalVarStorage.h"
#include "annotation/annotationgeometry.h"
#include "annotation/annotationsave.h"
#include "widgets/windowsurface.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopWidget>
#include <QImage>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QShowEvent>

namespace {
// A press that moves the ball further than this, in x or in y, is a drag.
constexpr int kClickSlop = 10;
} // namespace

DrawSuspendBall *DrawSuspendBall::instance()
{
    static DrawSuspendBall *ball = new DrawSuspendBall; // kept until exit
    return ball;
}

DrawSuspendBall::DrawSuspendBall() : QWidget(nullptr), ui(new Ui::DrawSuspendBall)
{
    store = GlobalVarStorage::instance();
    globalVar = store->getGlobalVar();
    ui->setupUi(this);
    setWindowOpacity(1.0);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Round as its picture, which fills the square.
    windowsurface::follow(this, [](const QWidget *w) {
        // Loaded on the first call and kept for later ones; only the size asked for changes.
        static const QImage picture(QStringLiteral(":/res/icon_slices/btn_desktop_pen.png"));
        return windowsurface::alphaShape(picture, w->size());
    });

    const annotation::BallDock dock = annotation::ballDockAtConstruction(annotation::primaryScreen());
    minX = dock.minX;
    maxX = dock.maxX;
    minY = dock.minY;
    maxY = dock.maxY;
    homePos = dock.home;
    place(homePos);
    resize(dock.side, dock.side);

    popup = new DrawDesktopToolBar(nullptr);
    connect(popup, SIGNAL(signal_desktop_open_draw()), this, SLOT(slot_desktop_open_draw()));
    connect(popup, SIGNAL(signal_desktop_close()), this, SLOT(slot_desktop_close()));
    connect(popup, SIGNAL(signal_desktop_save()), this, SLOT(slot_desktop_save()));
    connect(QApplication::desktop(), SIGNAL(resized(int)), this, SLOT(slot_desktop_resize(int)));
    // Single shot, so one request gives one picture; asking again within the wait restarts the
    // timer instead of queuing a second shot.
    saveTimer.setSingleShot(true);
    connect(&saveTimer, &QTimer::timeout, this, &DrawSuspendBall::saveScreenshot);
}

DrawSuspendBall::~DrawSuspendBall()
{
    // The popup has no parent, so Qt would not delete it along with the ball.
    delete popup;
    delete ui;
}

void DrawSuspendBall::showBall(bool show)
{
    // While annotatorPen is 0 the popup and the other bars are hidden whatever was asked.
    // showBall(true) then leaves the ball as it is and does not bring it up.
    if (globalVar->values->annotatorPen != 0) {
        setVisible(show);
        return;
    }
    popup->hide();
    emit allTollBarHidden();
    if (!show)
        hide();
}

void DrawSuspendBall::updatePenColorButton(QColor colour)
{
    popup->updatePenColorButton(colour);
}

void DrawSuspendBall::hideAndOpenDraw()
{
    hide();
    emit signalLocalShowDraw(true);
}

void DrawSuspendBall::hideBall()
{
    hide();
}

void DrawSuspendBall::slot_desktop_open_draw()
{
    emit signalLocalShowDraw(true);
}

void DrawSuspendBall::slot_desktop_close()
{
    show();
}

void DrawSuspendBall::slot_desktop_save()
{
    hide();
    popup->hide();
    // The 100 ms give the screen time to repaint without the ball and popup before
    // saveScreenshot() runs.
    saveTimer.start(100);
}

void DrawSuspendBall::slot_desktop_resize(int)
{
    const annotation::BallDock dock = annotation::ballDockAfterResize(annotation::primaryScreen());
    resize(dock.side, dock.side);
    minX = dock.minX;
    maxX = dock.maxX;
    minY = dock.minY;
    maxY = dock.maxY;
    homePos = dock.home;
    // The limits are replaced first, then the ball goes to the new home; a place the user had
    // dragged it to is given up.
    place(homePos);
}

void DrawSuspendBall::place(const QPoint &p)
{
    // Stored before move(), because the move event may arrive during that call and would otherwise
    // see a difference from the old place.
    kept = p;
    move(p);
}

void DrawSuspendBall::showEvent(QShowEvent *event)
{
    // Allows one correction in moveEvent() for this show.
    restored = false;
    QWidget::showEvent(event);
}

void DrawSuspendBall::moveEvent(QMoveEvent *event)
{
    // A window manager that frames the ball afresh at each show (openbox)
    // can leave the toolkit believing it sits at its frame's first place
    // while it stays where it was: pressed there, a click would count as a
    // drag and the popup would hang elsewhere. Asking for the kept place once
    // per show makes the manager tell where it really is.
    if (isVisible() && !pressed && !restored && event->pos() != kept) {
        // Set before the timer is queued, so further move events in the same show do not queue
        // more corrections.
        restored = true;
        // Runs after the current event is done. By then the ball may be hidden, pressed or already
        // in place, so the conditions are tested again.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !pressed && pos() != kept)
                move(kept);
        });
    }
    QWidget::moveEvent(event);
}

void DrawSuspendBall::saveScreenshot()
{
    annotation::saveScreenshot(this, saveDir, saveName, savePath);
    show();
}

void DrawSuspendBall::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        moved = false;
        pressed = true;
        // The grab point inside the ball, and below it the ball's own place, from which the drag
        // distance is measured.
        pressOffset = event->pos();
        pressStart = pos();
    }
    QWidget::mousePressEvent(event);
}

void DrawSuspendBall::mouseMoveEvent(QMouseEvent *event)
{
    if (pressed) {
        const QPoint c = QCursor::pos();
        // With a grab offset of (10, 12) a cursor at (700, 400) asks for (690, 388), which is then
        // held within the dock limits.
        const int x = qBound(minX, c.x() - pressOffset.x(), maxX);
        const int y = qBound(minY, c.y() - pressOffset.y(), maxY);
        // Measures the ball's movement after the limits, not the cursor's: 10 pixels still count
        // as a click, 11 as a drag. Once set, moved stays set even if the ball returns to its
        // start.
        if (qAbs(x - pressStart.x()) > kClickSlop || qAbs(y - pressStart.y()) > kClickSlop)
            moved = true;
        place(QPoint(x, y));
    }
    QWidget::mouseMoveEvent(event);
}

void DrawSuspendBall::mouseReleaseEvent(QMouseEvent *event)
{
    pressed = false;
    // A click hides the ball and opens the drawing, as hideAndOpenDraw() does; after a drag the
    // ball stays where it was dropped.
    if (!moved) {
        hide();
        emit signalLocalShowDraw(true);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
