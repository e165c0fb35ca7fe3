/*
 * Turns a left press and its release into clicked() when they lie less than 300 ticks apart. The
 * press stores the tick and sets a flag, which the release uses up. Both read the time through one
 * replaceable source shared by all labels.
 */
#include "dialogs/ClickableLabel.h"

#include "platform/clock.h"

#include <QMouseEvent>

namespace {
std::function<quint32()> &tickSource()
{
    static std::function<quint32()> source;
    return source;
}
quint32 now()
{
    return tickSource() ? tickSource()() : platform::tickCount();
}
} // namespace

ClickableLabel::ClickableLabel(QWidget *parent) : QLabel(parent) {}

ClickableLabel::~ClickableLabel() = default;

void ClickableLabel::setTickSource(std::function<quint32()> source)
{
    tickSource() = std::move(source);
}

void ClickableLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        pressTime = now();
        pressed = true;
    }
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !pressed)
        return;
    // Cleared before the time test, so a release that comes too late uses up the press as well.
    pressed = false;
    // An unsigned difference, so the tick's wrap does not matter.
    if (quint32(now() - pressTime) < 300)
        emit clicked();
}
