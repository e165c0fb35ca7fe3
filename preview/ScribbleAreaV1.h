#pragma once
// ScribbleAreaV1: the canvas of the preview's drawing layer. Left-button
// strokes are drawn locally, smoothed through the midpoints of successive
// pointer positions, on an almost transparent picture (so the preview shows
// through), and sent to the receiver as paint commands, each press preceded
// by the pen style. The local drawing is wiped 2 s after the last stroke
// ends. Other buttons are taken and ignored: they neither draw nor reach the
// window's touch handling under the layer.

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QPoint>
#include <QWidget>

class QTimer;
class desktop_eventhelper;

class ScribbleAreaV1 : public QWidget {
    Q_OBJECT
public:
    // Black with alpha 1 of 255: practically invisible, used to erase and to grow.
    static constexpr QRgb kEmptyColour = 0x01000000;
    static constexpr int kClearDelayMs = 2000;

    explicit ScribbleAreaV1(QWidget *parent = nullptr);
    ~ScribbleAreaV1() override;

    void setEventHelper(desktop_eventhelper *channel) { m_channel = channel; }
    QColor penColor() const { return m_penColour; }
    void setPenWidth(int width) { m_penWidth = width; }
    int penWidth() const { return m_penWidth; }
    const QImage &image() const { return m_image; }
    bool isClearPending() const;

public slots:
    void clearImage();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void drawLineTo(const QPoint &endPoint);
    void resizeImage(QImage *image, const QSize &newSize);

    desktop_eventhelper *m_channel = nullptr;
    bool m_modified = false;
    bool m_scribbling = false;
    int m_penWidth = 3;
    QColor m_penColour = Qt::red;
    QImage m_image;
    QPoint m_lastPoint;
    QTimer *m_clearTimer;
    QPainterPath m_path;
};
