#pragma once
// DrawSuspendBall: the small round button that stands for the annotation
// overlay while it is closed, docked at the right edge of the primary screen
// (a frameless, translucent, stay-on-top tool window). The user drags it up
// and down along the edge; a click (a press and release that moved it at most
// 10 px) hides it and asks for the overlay:
//
//   DrawSuspendBall *ball = DrawSuspendBall::instance();   // one per process, kept until exit
//   connect(ball, SIGNAL(signalLocalShowDraw(bool)), overlay, SLOT(LocalShowDrawBoard(bool)));
//   connect(ball, SIGNAL(allTollBarHidden()), overlay, SLOT(slot_allToolBarHidden()));
//   ball->showBall(true);
//
// In ball mode (the store's annotatorPen other than 0) showBall shows or hides
// it; in no-ball mode it never shows, and showBall hides the popup and emits
// allTollBarHidden (the overlay then hides itself and its bars).
// Its place survives hiding; only a desktop resize moves it home. It owns a
// popup bar (DrawDesktopToolBar) that is never shown. UI thread only.

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class DrawDesktopToolBar;
class GlobalVarStorage;
struct GlobalVar;

namespace Ui {
class DrawSuspendBall;
}

class DrawSuspendBall : public QWidget {
    Q_OBJECT
public:
    static DrawSuspendBall *instance();
    ~DrawSuspendBall() override;

    void showBall(bool show);
    // Passes the pen colour on to the popup's picture.
    void updatePenColorButton(QColor colour);

    // Hides the ball and asks for the overlay; only hides the ball.
    void hideAndOpenDraw();
    void hideBall();

    // The drag range and home (tests and the overlay read them).
    int rangeMinX() const { return minX; }
    int rangeMaxX() const { return maxX; }
    int rangeMinY() const { return minY; }
    int rangeMaxY() const { return maxY; }
    QPoint home() const { return homePos; }
    DrawDesktopToolBar *desktopPopup() const { return popup; }
    // What the last save proposed.
    QString lastSavePath() const { return savePath; }

signals:
    void signalLocalShowDraw(bool show);
    void allTollBarHidden();

public slots:
    void slot_desktop_open_draw();
    void slot_desktop_close();
    void slot_desktop_save();
    void slot_desktop_resize(int screen);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    DrawSuspendBall();
    void saveScreenshot();
    // Moves the ball and keeps the place for the next show.
    void place(const QPoint &p);

    Ui::DrawSuspendBall *ui;
    bool moved = false;
    bool pressed = false;
    QPoint pressOffset;
    QPoint pressStart;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    QPoint homePos;
    QPoint kept;          // where the ball was last put
    bool restored = false; // the kept place was asked for since the last show
    DrawDesktopToolBar *popup = nullptr;
    GlobalVarStorage *store = nullptr;
    std::shared_ptr<GlobalVar> globalVar;
    QString saveDir;
    QString saveName;
    QString savePath;
    QTimer saveTimer;
};
