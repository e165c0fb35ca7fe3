#pragma once
// RemoteDrawWindow: the annotation overlay, one frameless, translucent,
// stay-on-top window over the whole primary screen with the canvas as its
// only content and the board, pen-style and eraser bars over it. It wires
// them together, decides which bars are shown, opens and closes itself and
// saves the annotated screen.
//
//   RemoteDrawWindow *overlay = RemoteDrawWindow::instance();  // one per process, kept until exit
//   connect(DrawSuspendBall::instance(), SIGNAL(signalLocalShowDraw(bool)),
//           overlay, SLOT(LocalShowDrawBoard(bool)));
//   overlay->LocalShowDrawBoard(true);                         // open
//   DrawSuspendBall::instance()->showBall(false);              // the main window's "close"
//
// In ball mode (the store's annotatorPen 1) opening shows the board bar,
// hides the ball and sets a red pen; closing (the board's close button)
// clears the drawing and its history, hides the overlay and shows the ball.
// In no-ball mode (0) the overlay opens without bars and with drawing
// disabled, and the first release on it hides it again. At most one of the
// pen-style and eraser bars is open. Save hides the bars, waits 100 ms, then
// runs the picture save; the board comes back in every case.
//
// Translucency over the desktop needs a compositing manager; without one the
// overlay covers the screen in black, and the drawing is on black. UI thread only.

#include "annotation/IDialogVisibility.h"
#include "annotation/drawtypes.h"

#include <QColor>
#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QTimer>

#include <memory>

class DrawBoardToolBar;
class DrawEraserToolBar;
class DrawPenStyleToolBar;
class DrawSuspendBall;
class GlobalVarStorage;
class RemoteScribbleArea;
struct GlobalVar;

class RemoteDrawWindow : public QMainWindow, public IDialogVisibility {
    Q_OBJECT
public:
    static RemoteDrawWindow *instance();
    ~RemoteDrawWindow() override;

    // The remote text messages: "n w" (colour from n's bits, width) and
    // "type x y" on a 1280 x 720 reference screen. Nothing calls them.
    void parseRemotePen(const QString &text, const QString &source);
    void parseRemotePoint(const QString &text, const QString &source);
    // Gives both the board bar and the ball the pen picture of a colour; shows
    // the board bar again. Nothing calls them.
    void updatePenPictures(const QColor &colour);
    void showBoardAgain();

    RemoteScribbleArea *scribbleArea() const { return canvas; }
    DrawBoardToolBar *boardToolBar() const { return boardBar; }
    DrawPenStyleToolBar *penStyleToolBar() const { return penStyleBar; }
    DrawEraserToolBar *eraserToolBar() const { return eraserBar; }
    QString lastSavePath() const { return savePath; }

signals:
    void Signal_draw_undo();
    void Signal_draw_clear();
    void Signal_draw_point(DrawEvent event, QString source);
    void showSignal(bool show);
    void DrawPrepareSignal(DrawPen pen, QString source);
    void Signal_desktop_show(bool show);

public slots:
    void LocalShowDrawBoard(bool show);
    void ClientShowWindow(bool show);
    void slot_allToolBarHidden();
    void on_dialog_visibility_change(bool visible) override;
    void set_main_pos_ptr(QWidget *main) override;
    void showEvent(bool visible);
    void onMenuClicked(int code);
    void LocalDrawClose(bool unused);
    void setPencilColor(QColor colour);
    void setPencilWidth(int width);
    void PenStyleIsHidden(bool unused);
    void PenStyleHidden();
    void EraserToolBarHidden();
    void EraserToolBarIsHidden();
    void AllToolBarHidden();
    void slot_btn_last();
    void slot_btn_next();
    void slot_closelastline();
    void slot_onlastline();
    void slot_closenextline();
    void slot_onnextline();
    void slot_closeEraserHidden();

protected:
    // The slot showEvent(bool) would hide the widget's own handler otherwise.
    using QMainWindow::showEvent;
    void resizeEvent(QResizeEvent *event) override;

private:
    RemoteDrawWindow();
    void saveScreenshot();
    void showOverScreen();

    QMutex remoteMutex;
    RemoteScribbleArea *canvas = nullptr;
    GlobalVarStorage *store = nullptr;
    std::shared_ptr<GlobalVar> globalVar;
    QString saveName;
    QString savePath;
    QString saveDir;
    QTimer saveTimer;
    DrawSuspendBall *ball = nullptr;
    DrawBoardToolBar *boardBar = nullptr;
    DrawPenStyleToolBar *penStyleBar = nullptr;
    DrawEraserToolBar *eraserBar = nullptr;
};
