/*
 * Draws a picture that turns one step further at each paint. The timer only asks for repaints;
 * paintEvent advances the shared angle, and resizeEvent prepares the scaled picture it draws.
 */
#include "dialogs/Rotate_Widget.h"

#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

int Rotate_Widget::rotationAngle = 0;

Rotate_Widget::Rotate_Widget(QWidget *parent) : QWidget(parent), timer(new QTimer(this))
{
    connect(timer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
    timer->start(kIntervalMs);
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void Rotate_Widget::paintEvent(QPaintEvent *)
{
    rotationAngle += 10;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The origin moves to the widget's centre first, so the picture turns about its own middle.
    painter.translate(width() / 2, height() / 2);
    painter.rotate(rotationAngle);
    painter.drawPixmap(-pixmap.width() / 2, -pixmap.height() / 2, pixmap);
    // 360 is drawn and looks like 0, so the next paint shows 10: 36 paints make one turn.
    if (rotationAngle >= 360)
        rotationAngle = 0;
}

void Rotate_Widget::resizeEvent(QResizeEvent *event)
{
    const QSize size = event->size();
    pixmap = QPixmap(QStringLiteral(":/res/ui/loading.png"))
                 .scaled(size.width() - 1, size.height() - 1, Qt::KeepAspectRatio, Qt::FastTransformation);
    QWidget::resizeEvent(event);
}
