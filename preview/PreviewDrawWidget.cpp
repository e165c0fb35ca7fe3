/*
 * Wraps the canvas from the UI form and keeps its command channel in step with the widget's own.
 * Erasing always goes through the canvas; only clearDrawing also sends a command.
 */
#include "preview/PreviewDrawWidget.h"

#include "ui_PreviewDrawWidget.h"

#include "preview/ScribbleAreaV1.h"
#include "preview/desktop_eventhelper.h"

#include <QCursor>
#include <QPixmap>

PreviewDrawWidget::PreviewDrawWidget(QWidget *parent) : QWidget(parent), ui(new Ui::PreviewDrawWidget)
{
    ui->setupUi(this);
    // The pencil's tip is the picture's lower-left pixel.
    const QPixmap pencil(QStringLiteral(":/res/pencil2.png"));
    setCursor(QCursor(pencil, 0, pencil.isNull() ? -1 : pencil.height() - 1));
}

PreviewDrawWidget::~PreviewDrawWidget() { delete ui; }

ScribbleAreaV1 *PreviewDrawWidget::canvas() const { return ui->widget_draw; }

void PreviewDrawWidget::setEventHelper(desktop_eventhelper *channel)
{
    // The pointer is only borrowed, and the canvas holds a second copy, so both are set together.
    m_channel = channel;
    ui->widget_draw->setEventHelper(channel);
}

void PreviewDrawWidget::hideAndReset()
{
    hide();
    ui->widget_draw->clearImage();
}

void PreviewDrawWidget::clearDrawing()
{
    ui->widget_draw->clearImage();
    if (m_channel)
        m_channel->clearDraw();
}

void PreviewDrawWidget::clearAndDetach()
{
    hide();
    ui->widget_draw->clearImage();
    // Clears both copies, so later strokes or clears send nothing through the old channel.
    setEventHelper(nullptr);
}

void PreviewDrawWidget::resizeEvent(QResizeEvent *event)
{
    ui->widget_draw->clearImage();
    QWidget::resizeEvent(event);
}
