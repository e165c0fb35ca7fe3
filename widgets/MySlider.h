#pragma once
// MySlider: a slider whose value jumps to where the left button is pressed,
// instead of moving by a page step; dragging and everything else are the
// plain slider's.
//
//   auto *s = new MySlider(parent);
//   s->setOrientation(Qt::Vertical);
//   s->setRange(0, 100);   // a press at the top row gives 100, at y = 30 of 100 rows 70
//
// Vertical: minimum + (maximum - minimum) * (height - y) / height; horizontal:
// minimum + (maximum - minimum) * x / width, in integer arithmetic (truncated).

#include <QSlider>

class MySlider : public QSlider {
    Q_OBJECT
public:
    explicit MySlider(QWidget *parent = nullptr);
    ~MySlider() override;

    // The value a left press at pos (widget coordinates) sets.
    int valueAt(const QPointF &pos) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
