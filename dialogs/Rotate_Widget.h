#pragma once
// Rotate_Widget: the loading spinner, the loading picture turned 10 degrees at
// every paint. Its timer asks for a paint every 20 ms for the widget's whole
// life; only a visible spinner paints. One angle is shared by all spinners, so
// two visible at once each turn faster.

#include <QPixmap>
#include <QWidget>

class QTimer;

class Rotate_Widget : public QWidget {
    Q_OBJECT
public:
    explicit Rotate_Widget(QWidget *parent = nullptr);

    static int rotationAngle; // degrees, 0 .. 360

    // The picture as scaled for the current size (null before the first resize).
    const QPixmap &scaledPixmap() const { return pixmap; }

    static const int kIntervalMs = 20;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap pixmap;
    QTimer *timer;
};
