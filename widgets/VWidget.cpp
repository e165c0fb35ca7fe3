/*
 * Takes the screen number and size once, in the initializer list, so later moves and resizes leave
 * them unchanged.
 */
#include "widgets/VWidget.h"

#include <QApplication>
#include <QDesktopWidget>

VWidget::VWidget(QWidget *parent)
    : QWidget(parent), screenNumber(QApplication::desktop()->screenNumber(this)), initialWidth(width()),
      initialHeight(height())
{
}

VWidget::~VWidget() = default;

// The event arrives accepted, so an empty body is enough to stop it here.
void VWidget::mouseMoveEvent(QMouseEvent *) {}
