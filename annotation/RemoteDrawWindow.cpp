/*
 * Connects the canvas, its three bars, the ball and the shared store into one overlay. Button
 * signals go to canvas slots that change the drawing and to slots here that change which bars
 * show, while the canvas signals back whether undo and redo have lines. Local opening and closing
 * run through showSignal() into showEvent(bool), which first sets up bars, pen and ball and then
 * shows the window, or clears and hides it. Saving is split in two by saveTimer, so that the bars
 * are gone before the picture is taken.
 */
#include "annotation/RemoteDrawWindow.h"

#include "annotation/DrawBoardToolBar.h"
#include "annotation/DrawDesktopToolBar.h"
#include "annotation/DrawEraserToolBar.h"
#include "annotation/DrawPenStyleToolBar.h"
#include "annotation/DrawSuspendBall.h"
#include "annotation/GlobalVarStorage.h"
#include "annotation/RemoteScribbleArea.h"
#include "annotation/annotationgeometry.h"
#include "annotation/annotationsave.h"

#include "kits/logger.h"
#include "platform/screencapture.h"
#include "widgets/windowsurface.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>
#include <QMutexLocker>
#include <QStringList>

namespace {
const QColor kOpeningRed(255, 0, 0, 255);
}

// The first call builds the window, so a QApplication must exist by then. Callers must not delete
// the result, because the same pointer is handed out again.
RemoteDrawWindow *RemoteDrawWindow::instance()
{
    static RemoteDrawWindow *overlay = nullptr;
    static QMutex mutex;
    if (!overlay) {
        QMutexLocker lock(&mutex);
        if (!overlay)
            overlay = new RemoteDrawWindow; // kept until exit
    }
    return overlay;
}

RemoteDrawWindow::RemoteDrawWindow() : QMainWindow(nullptr)
{
    store = GlobalVarStorage::instance();
    globalVar = store->getGlobalVar();
    ball = DrawSuspendBall::instance();

    canvas = new RemoteScribbleArea(this);
    setCentralWidget(canvas);
    const QSize screen = annotation::primaryScreen();
    if (screen.width() > 1920) {
        LOG_DEBUG() << "draw scale:" << float(screen.width()) / 1920.0f;
    }

    boardBar = new DrawBoardToolBar(this);
    connect(boardBar, SIGNAL(signal_btn_open_clicked(bool)), this, SLOT(PenStyleIsHidden(bool)));
    connect(boardBar, SIGNAL(signal_btn_clear_clicked()), this, SLOT(EraserToolBarIsHidden()));
    connect(boardBar, SIGNAL(signal_btn_last_clicked()), canvas, SLOT(deleteLastLine()));
    connect(boardBar, SIGNAL(signal_btn_last_clicked()), this, SLOT(slot_btn_last()));
    connect(boardBar, SIGNAL(signal_btn_next_clicked()), canvas, SLOT(AddNextLine()));
    connect(boardBar, SIGNAL(signal_btn_next_clicked()), this, SLOT(slot_btn_next()));
    connect(boardBar, SIGNAL(signal_btn_save_clicked()), this, SLOT(AllToolBarHidden()));
    // Slots run in the order they were connected: LocalDrawClose() has already cleared the canvas
    // and hidden the overlay when deletePathInfo() empties the histories.
    connect(boardBar, SIGNAL(signal_btn_close_clicked(bool)), this, SLOT(LocalDrawClose(bool)));
    connect(boardBar, SIGNAL(signal_btn_close_clicked(bool)), canvas, SLOT(deletePathInfo(bool)));
    boardBar->hide();

    penStyleBar = new DrawPenStyleToolBar(this);
    connect(penStyleBar, SIGNAL(draw_style_color(QColor)), this, SLOT(setPencilColor(QColor)));
    connect(penStyleBar, SIGNAL(draw_style_width(int)), this, SLOT(setPencilWidth(int)));

    eraserBar = new DrawEraserToolBar(this);
    connect(eraserBar, SIGNAL(signal_draw_clear()), canvas, SLOT(clearImage()));
    connect(eraserBar, SIGNAL(signal_draw_clean(bool)), canvas, SLOT(SetCanEraserByMouse(bool)));
    eraserBar->hide();

    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(screen);

    // Queued connections copy their arguments by registered type name, so both structs need
    // registering before they can travel that way.
    qRegisterMetaType<DrawEvent>("DrawEvent");
    qRegisterMetaType<DrawPen>("DrawPen");

    connect(this, SIGNAL(Signal_draw_clear()), canvas, SLOT(clearImage()));
    connect(this, SIGNAL(Signal_draw_point(DrawEvent,QString)), canvas, SLOT(drawEvent(DrawEvent,QString)));
    connect(this, SIGNAL(showSignal(bool)), this, SLOT(showEvent(bool)));
    connect(this, SIGNAL(DrawPrepareSignal(DrawPen,QString)), canvas, SLOT(DrawPrepare(DrawPen,QString)));

    // winId() creates the native window if there is none yet. It is read after setWindowFlags(),
    // which can replace the native window and leave an earlier id stale.
    globalVar->maps->windows[1560] = quintptr(winId());

    connect(canvas, SIGNAL(drawPenStyleToolBar_hide()), this, SLOT(PenStyleHidden()));
    connect(canvas, SIGNAL(drawEraserToolBar_hide()), this, SLOT(EraserToolBarHidden()));
    connect(canvas, SIGNAL(cleanEraserHidden()), this, SLOT(slot_closeEraserHidden()));
    // The spelling has to match the ball's signal: SIGNAL and SLOT strings are compared at run
    // time, so a wrong name still compiles and the connection just fails with a warning.
    connect(ball, SIGNAL(allTollBarHidden()), this, SLOT(slot_allToolBarHidden()));
    connect(canvas, SIGNAL(CloseLastLine()), this, SLOT(slot_closelastline()));
    connect(canvas, SIGNAL(OnLastLine()), this, SLOT(slot_onlastline()));
    connect(canvas, SIGNAL(CloseNextLine()), this, SLOT(slot_closenextline()));
    connect(canvas, SIGNAL(OnNextLine()), this, SLOT(slot_onnextline()));
    connect(canvas, SIGNAL(signal_eraserAndLastAndNextOpen()), boardBar, SLOT(eraserAndLastAndNextOpen()));
    connect(canvas, SIGNAL(signal_eraserAndLastAndNextClose()), boardBar, SLOT(eraserAndLastAndNextClose()));
    connect(canvas, &RemoteScribbleArea::signalHideDrawWindow, this, &RemoteDrawWindow::slot_allToolBarHidden);
    saveTimer.setSingleShot(true);
    connect(&saveTimer, &QTimer::timeout, this, &RemoteDrawWindow::saveScreenshot);
}

RemoteDrawWindow::~RemoteDrawWindow() = default;

void RemoteDrawWindow::resizeEvent(QResizeEvent *)
{
    // The overlay keeps the screen's size; nothing to follow.
}

// Opening and closing ---------------------------------------------------------

void RemoteDrawWindow::LocalShowDrawBoard(bool show)
{
    emit showSignal(show);
}

void RemoteDrawWindow::showEvent(bool visible)
{
    // Bars, pen and ball are settled before the window changes, so the overlay appears with its
    // final set of bars.
    static_cast<IDialogVisibility *>(this)->on_dialog_visibility_change(visible);
    if (visible) {
        showOverScreen();
    } else {
        emit Signal_draw_clear();
        hide();
    }
}

void RemoteDrawWindow::on_dialog_visibility_change(bool visible)
{
    const int mode = globalVar->values->annotatorPen;
    // Modes other than 0 and 1 change nothing here, though showEvent(bool) still shows or hides
    // the window. Mode 0 leaves the bars and the canvas's drawing flag untouched.
    if (mode == 1) {
        if (visible) {
            eraserBar->resetEraserButton();
            boardBar->show();
            boardBar->resetCloseButton();
            update();
            ball->desktopPopup()->hide();
            ball->hide();
            eraserBar->hide();
            // Eraser mode goes off before initView(), which picks the cursor by that mode, so the
            // overlay opens with the pen cursor.
            canvas->SetCanEraserByMouse(false);
            canvas->setDrawEnabled(true);
            eraserBar->resetEraserButton();
            canvas->initView();
            // setPencilColor() reaches the canvas, the board bar and the ball but not the
            // pen-style bar, which is therefore told separately. The width is not reset here.
            setPencilColor(kOpeningRed);
            penStyleBar->setCurrentColor(kOpeningRed);
        } else {
            boardBar->hide();
            canvas->setDrawEnabled(false);
            canvas->uninitCursor();
            penStyleBar->hide();
            ball->desktopPopup()->hide();
            ball->show();
        }
    } else if (mode == 0) {
        canvas->uninitCursor();
    }
}

void RemoteDrawWindow::showOverScreen()
{
    // Without a compositing manager the clear canvas would show black, so it
    // lies over the screen as it was when the overlay opened; what is saved
    // is then what the user saw.
    if (isHidden()) {
        // The picture is taken while the overlay is still hidden, as otherwise it would contain
        // the overlay itself. With working translucency it stays null, and passing that on drops a
        // backdrop left from an earlier opening.
        QPixmap beneath;
        if (!windowsurface::translucencyShown()) {
            QScreen *screen = QGuiApplication::primaryScreen();
            const QRect area = geometry();
            if (platform::screenThroughDesktop())
                beneath = annotation::desktopPicture(this, area);
            else if (screen)
                beneath = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        }
        canvas->setBackdrop(beneath);
    }
    show();
}

void RemoteDrawWindow::set_main_pos_ptr(QWidget *) {}

void RemoteDrawWindow::onMenuClicked(int) {}

void RemoteDrawWindow::LocalDrawClose(bool)
{
    // Erasing ends before the signal, which runs the whole closing path through showEvent(bool)
    // before emit returns.
    canvas->SetCanEraserByMouse(false);
    eraserBar->resetEraserButton();
    emit showSignal(false);
}

void RemoteDrawWindow::slot_allToolBarHidden()
{
    // Goes round showEvent(bool), so this slot neither clears the drawing nor brings back the
    // ball. When a release on the disabled canvas leads here, mouseReleaseEvent() calls
    // clearImage() before and the ball's showBall(true) after.
    boardBar->hide();
    eraserBar->hide();
    penStyleBar->hide();
    hide();
}

// Bars --------------------------------------------------------------------------

void RemoteDrawWindow::PenStyleIsHidden(bool)
{
    // isHidden() looks at the bar's own flag and not at its parents, so the toggle works even
    // while the overlay is not shown. Choosing the pen also ends erasing.
    penStyleBar->setVisible(penStyleBar->isHidden());
    if (!isHidden())
        eraserBar->hide();
    canvas->SetCanEraserByMouse(false);
    eraserBar->resetEraserButton();
}

void RemoteDrawWindow::EraserToolBarIsHidden()
{
    if (eraserBar->isHidden()) {
        eraserBar->show();
        // Opening the bar runs the clean button's slot with true, as a click on it would, so the
        // user need not press it separately.
        eraserBar->on_btn_eraser_clean_clicked(true);
    } else {
        eraserBar->hide();
    }
    if (!isHidden())
        penStyleBar->hide();
}

void RemoteDrawWindow::PenStyleHidden() { penStyleBar->hide(); }
void RemoteDrawWindow::EraserToolBarHidden() { eraserBar->hide(); }

void RemoteDrawWindow::slot_btn_last()
{
    eraserBar->hide();
    penStyleBar->hide();
}

void RemoteDrawWindow::slot_btn_next()
{
    eraserBar->hide();
    penStyleBar->hide();
}

// These four follow the canvas's emitAvailability(): the last button is idle when its undo list is
// empty, the next button when its redo list is.
void RemoteDrawWindow::slot_closelastline() { boardBar->setLastButtonIdle(); }
void RemoteDrawWindow::slot_onlastline() { boardBar->setLastButtonActive(); }
void RemoteDrawWindow::slot_closenextline() { boardBar->setNextButtonIdle(); }
void RemoteDrawWindow::slot_onnextline() { boardBar->setNextButtonActive(); }
void RemoteDrawWindow::slot_closeEraserHidden() { eraserBar->resetEraserButton(); }

void RemoteDrawWindow::setPencilColor(QColor colour)
{
    canvas->setPenColor(colour);
    boardBar->updatePenColorButton(colour);
    ball->updatePenColorButton(colour);
}

void RemoteDrawWindow::setPencilWidth(int width)
{
    // A local stroke copies the width at its press, in DrawPrepare(), so a change shows from the
    // next press on.
    canvas->penWidth = width;
}

// Saving --------------------------------------------------------------------------

void RemoteDrawWindow::AllToolBarHidden()
{
    boardBar->hide();
    eraserBar->hide();
    penStyleBar->hide();
    // The wait returns to the event loop, giving the screen time to repaint without the bars.
    // Another save request within the 100 ms restarts the countdown, so one picture is taken.
    saveTimer.start(100);
}

void RemoteDrawWindow::saveScreenshot()
{
    annotation::saveScreenshot(this, saveDir, saveName, savePath);
    eraserBar->resetEraserButton();
    // The board bar is shown whatever the save did, as no result is looked at; the other two bars
    // are not reopened.
    boardBar->show();
    boardBar->resetCloseButton();
    update();
}

// Remote messages (nothing sends them) ----------------------------------------------

void RemoteDrawWindow::parseRemotePen(const QString &text, const QString &source)
{
    qDebug() << "value:" << text;
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() < 2)
        return;
    // The colour is packed as red, green and blue bytes: "16711680 4" gives (255, 0, 0) with width
    // 4. Text that is not a number becomes 0.
    const int n = parts[0].toInt();
    DrawPen pen{QColor((n >> 16) & 255, (n >> 8) & 255, n & 255, 255), parts[1].toInt()};
    emit DrawPrepareSignal(pen, source);
    // Queued by name, so the window is shown from the event loop after this call has returned;
    // ClientShowWindow() must stay a slot for the lookup to work.
    QMetaObject::invokeMethod(this, "ClientShowWindow", Qt::QueuedConnection, Q_ARG(bool, true));
}

void RemoteDrawWindow::parseRemotePoint(const QString &text, const QString &source)
{
    // The lock is held while the signal is emitted, and QMutex is not recursive, so a directly
    // connected slot must not call back into this method.
    QMutexLocker lock(&remoteMutex);
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 3)
        return;
    const QSize screen = annotation::primaryScreen();
    // On a 1920 x 1080 screen "2 640 360" becomes a pen move to (960, 540): 640 * 1920 / 1280 and
    // 360 * 1080 / 720.
    const float x = parts[1].toFloat() * float(screen.width()) / 1280.0f;
    const float y = parts[2].toFloat() * float(screen.height()) / 720.0f;
    emit Signal_draw_point(DrawEvent{parts[0].toInt(), QPoint(qRound(x), qRound(y))}, source);
}

void RemoteDrawWindow::ClientShowWindow(bool show)
{
    // Hiding from this side just clears the drawing; the overlay itself stays open.
    if (!show) {
        emit Signal_draw_clear();
        return;
    }
    showOverScreen();
    // isVisible() also depends on the parents, so the overlay must be shown before the board bar
    // is tested.
    if (!boardBar->isVisible() && ball->desktopPopup()->isVisible()) {
        eraserBar->resetEraserButton();
        boardBar->show();
        boardBar->resetCloseButton();
        update();
        ball->hide();
    }
    globalVar->tools->setWindowTopmost(quintptr(ball->winId()));
}

void RemoteDrawWindow::updatePenPictures(const QColor &colour)
{
    // Changes the pictures alone; setPencilColor() is the one that also changes the canvas's pen.
    boardBar->updatePenColorButton(colour);
    ball->updatePenColorButton(colour);
}

void RemoteDrawWindow::showBoardAgain()
{
    eraserBar->resetEraserButton();
    boardBar->show();
    boardBar->resetCloseButton();
    update();
}
