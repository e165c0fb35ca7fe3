#pragma once
// ScribbleArea: the older draw window's canvas. The left button draws free
// hand strokes in one pen (red, 3 px at start), smoothed through the
// midpoints of the input points; other buttons draw nothing. The picture's
// empty pixel is 0x01000000 (black with alpha 1), so a translucent window
// still takes the clicks. Finished strokes are kept with their pens until
// clearImage(). UI thread only.

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPair>
#include <QPoint>
#include <QWidget>

#include <memory>
#include <vector>

class ScribbleArea : public QWidget {
    Q_OBJECT
public:
    explicit ScribbleArea(QWidget *parent = nullptr);
    ~ScribbleArea() override;

    void setPenColor(const QColor &colour) { myPenColor = colour; }
    void setPenWidth(int width) { myPenWidth = width; }
    QColor penColor() const { return myPenColor; }
    int penWidth() const { return myPenWidth; }

    const QImage &image() const { return canvas; }
    bool isScribbling() const { return scribbling; }
    // The finished strokes, oldest first, and their (colour, width).
    int strokeCount() const { return int(strokePaths.size()); }
    const QPainterPath &strokePath(int i) const { return *strokePaths.at(size_t(i)); }
    QPair<QColor, int> strokePen(int i) const { return strokePens.at(i); }

public slots:
    void clearImage();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void strokeTo(const QPoint &end);

    bool scribbling = false;
    int myPenWidth = 3;
    QColor myPenColor = Qt::red;
    QImage canvas;
    QPoint lastPoint;
    std::vector<std::unique_ptr<QPainterPath>> strokePaths;
    QList<QPair<QColor, int>> strokePens;
    std::unique_ptr<QPainterPath> currentPath;
    std::unique_ptr<QPainterPath> segmentPath;
};
