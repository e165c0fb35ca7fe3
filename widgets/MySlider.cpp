#include "widgets/MySlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

#include <cmath>

namespace {
int roundHalfUp(qreal v)
{
    return int(std::floor(v + 0.5));
}
} // namespace

MySlider::MySlider(QWidget *parent) : QSlider(parent) {}

MySlider::~MySlider() = default;

int MySlider::valueAt(const QPointF &pos) const
{
    const int min = minimum();
    const int max = maximum();
    if (orientation() == Qt::Vertical) {
        const int h = height();
        if (h <= 0)
            return value();
        return min + ((max - min) * (h - roundHalfUp(pos.y()))) / h;
    }
    const int w = width();
    if (w <= 0)
        return value();
    return min + ((max - min) * roundHalfUp(pos.x())) / w;
}

void MySlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        // setValue bounds the result to the range. The base press then starts
        // a drag when the handle lies under the pointer; elsewhere it would
        // add a page step on top of the jump, so it is not asked.
        setValue(valueAt(event->localPos()));
        event->accept();
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->pos()))
            return;
    }
    QSlider::mousePressEvent(event);
}
