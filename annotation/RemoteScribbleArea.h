#pragma once
// RemoteScribbleArea: the drawing surface of the annotation overlay. It keeps
// two ARGB pictures: the live canvas (finished strokes and the stroke under
// way) and the committed canvas (finished strokes only). Pen moves append
// quadratic curves through the midpoints of successive points and paint only
// the new piece (a repaint of its bounding box); a release commits the stroke
// to the history and to the committed canvas. The eraser paints the empty
// pixel (black at alpha 1) on the committed canvas. Undo wipes the committed
// canvas and replays the history; redo paints the newest taken-back entry.
//
// Each input source has its own pen and stroke; the local mouse is
// "localhost". After every history change the canvas reports availability,
// always in this order: OnNextLine or CloseNextLine, then OnLastLine or
// CloseLastLine. A release while drawing is disabled clears the canvas, asks
// for the overlay to hide and shows the floating ball.
//
// Made by the overlay as its central widget; UI thread only.

#include "annotation/drawtypes.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QMap>
#include <QMutex>
#include <QPainterPath>
#include <QWidget>

#include <memory>
#include <vector>

class GlobalVarStorage;
struct GlobalVar;

struct StrokeState {
    std::shared_ptr<QPainterPath> path;
    QPoint lastPoint;
    QColor color;
    int width = 0;
    std::unique_ptr<QPainterPath> segment;
    bool active = false;
};

struct DrawLine {
    std::shared_ptr<QPainterPath> path;
    QColor color;
    int width = 0;
    // An entry of exactly (0, 0, 0) at alpha 1 is an erasure.
    bool isErasure() const;
};

class RemoteScribbleArea : public QWidget {
    Q_OBJECT
public:
    explicit RemoteScribbleArea(QWidget *parent = nullptr);
    ~RemoteScribbleArea() override;

    void setDrawEnabled(bool on) { drawEnabled = on; }
    bool isDrawEnabled() const { return drawEnabled; }
    // Drawn under the strokes where the window cannot be clear (no compositing
    // manager); a null picture leaves the canvas clear.
    void setBackdrop(const QPixmap &picture);
    const QPixmap &backdrop() const { return backdropPicture; }
    // Stores the pen colour and updates the pencil cursor.
    void setPenColor(QColor colour);

    // Never called by the program: the availability signals; the eraser-and-steps pair.
    void emitLineButtonsState();
    void emitEraserAndLastAndNextState();
    // Waits ms milliseconds while the event loop runs, in slices of at most 100 ms.
    void waitWithEvents(int ms);

    int penWidth = 5;

    // For tests and the overlay.
    const QImage &liveCanvas() const { return liveImage; }
    const QImage &committedCanvas() const { return committedImage; }
    int undoCount() const { return int(undoLines.size()); }
    int redoCount() const { return int(redoLines.size()); }
    bool isEraserMode() const { return eraserMode; }
    bool showsCommitted() const { return allStrokesIdle; }
    const std::vector<std::shared_ptr<DrawLine>> &history() const { return undoLines; }

    // The cursor sizes at a screen width (W x 32 / 1920 and W x 40 / 1920 squares).
    static int penCursorSide(int screenWidth) { return screenWidth * 32 / 1920; }
    static int eraserCursorSide(int screenWidth) { return screenWidth * 40 / 1920; }

signals:
    void signalCursor(bool);
    void drawPenStyleToolBar_hide();
    void drawEraserToolBar_hide();
    void CloseLastLine();
    void OnLastLine();
    void CloseNextLine();
    void OnNextLine();
    void cleanEraserHidden();
    void signalHideDrawWindow();
    void signal_eraserAndLastAndNextOpen();
    void signal_eraserAndLastAndNextClose();

public slots:
    void clearImage();
    void deleteLastLine();
    void AddNextLine();
    void drawEvent(DrawEvent event, QString source);
    void OnDrawUp(QString &source, DrawEvent &event, bool &busy);
    void OnDrawPress(QString &source, DrawEvent &event);
    void OnDrawMove(QString &source, DrawEvent &event, bool &busy);
    void DrawPrepare(DrawPen pen, QString source);
    void initView();
    void updateCursorIcon();
    void uninitCursor();
    void SetCanEraserByMouse(bool on);
    void deletePathInfo(bool unused);
    void OnEraserUp(QString &source, DrawEvent &event);
    void OnEraserMove(QString &source, DrawEvent &event);
    void OnEraserPress(QString &source, DrawEvent &event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    StrokeState &stateOf(const QString &source);
    void emitAvailability();
    void commitNewest();

    QColor penColor{255, 0, 0, 255};
    QMap<QString, QString> cursorPictures;
    QImage liveImage;
    std::vector<std::shared_ptr<DrawLine>> redoLines;
    std::vector<std::shared_ptr<DrawLine>> undoLines;
    bool drawEnabled = false;
    bool eraserMode = false;
    QHash<QString, std::shared_ptr<StrokeState>> strokes;
    QMutex drawMutex;
    GlobalVarStorage *store = nullptr;
    std::shared_ptr<GlobalVar> globalVar;
    QColor replayColor;
    int replayWidth = 0;
    QImage committedImage;
    bool allStrokesIdle = false;
    QPixmap backdropPicture;
};
