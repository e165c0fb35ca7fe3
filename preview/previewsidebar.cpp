/*
 * Runs the arrow and the sliding toolbar at a window's right edge. The event filter notes where
 * and when the arrow was pressed and moves it during a drag; slideIn later reads that press time
 * to tell a click from a drag. Both animations move the toolbar between m_hiddenPos and
 * m_shownPos, which updatePositions derives from the current sizes.
 */
#include "preview/previewsidebar.h"

#include "kits/logger.h"
#include "platform/clock.h"
#include "preview/desktop_preview_toolbar.h"

#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QWidget>

PreviewSideBar::PreviewSideBar(QWidget *window) : QObject(window), m_window(window)
{
    m_arrow = new QPushButton(window);
    m_arrow->setObjectName(QStringLiteral("btn_arrow"));
    m_arrow->resize(45, 99);
    m_arrow->setStyleSheet(
        QStringLiteral("background-color:transparent;border-image: url(:/res/res/icon_arrow_left.png);"));
    m_arrow->move(window->width() - m_arrow->width(), window->height() / 2 - m_arrow->height() / 2);
    // The filter sees the arrow's mouse events before the button does.
    m_arrow->installEventFilter(this);
    m_arrow->setFocusPolicy(Qt::NoFocus);

    m_toolbar = new desktop_preview_toolbar(window);
    m_toolbar->resize(75, 320); // its minimum height makes it 365
    m_toolbar->hide();

    updatePositions();
    m_showAnimation = new QPropertyAnimation(m_toolbar, "pos", this);
    m_showAnimation->setDuration(200);
    m_showAnimation->setEasingCurve(QEasingCurve::Linear);
    m_hideAnimation = new QPropertyAnimation(m_toolbar, "pos", this);
    m_hideAnimation->setDuration(200);
    m_hideAnimation->setEasingCurve(QEasingCurve::Linear);
    // An animation stopped before its end emits no finished, so an interrupted slide-out does not
    // report slidOut.
    connect(m_hideAnimation, &QPropertyAnimation::finished, this, &PreviewSideBar::slidOut);
}

// In a 960 by 540 window a 75 by 365 toolbar hides at (960, 87), just past the edge, and shows at
// (885, 87).
void PreviewSideBar::updatePositions()
{
    const int w = m_toolbar->width(), h = m_toolbar->height();
    m_hiddenPos = QPoint(m_window->width(), (m_window->height() - h) / 2);
    m_shownPos = QPoint(m_window->width() - w, (m_window->height() - h) / 2);
}

void PreviewSideBar::layOut()
{
    updatePositions();
    m_toolbar->move(m_shownPos);
    m_toolbar->hide();
    m_arrow->move(m_window->width() - m_arrow->width(), m_window->height() / 2 - m_arrow->height() / 2);
}

// The unsigned difference survives a wrap of the tick counter: a press at 4294967200 and a click
// at 50 are 146 ms apart, still a click.
void PreviewSideBar::slideIn()
{
    // Only a click shows the bar; a drag of the arrow only moves it.
    if (quint32(platform::tickCount() - m_pressTick) >= quint32(kArrowClickMs))
        return;
    m_hideAnimation->stop();
    m_showAnimation->setStartValue(m_hiddenPos);
    m_showAnimation->setEndValue(m_shownPos);
    m_showAnimation->start();
    m_toolbar->show();
    m_toolbar->raise();
    m_arrow->hide();
}

// The toolbar is not hidden at the end; it rests beyond the window's edge, where it is clipped.
void PreviewSideBar::slideOut()
{
    m_showAnimation->stop();
    m_hideAnimation->setStartValue(m_shownPos);
    m_hideAnimation->setEndValue(m_hiddenPos);
    m_hideAnimation->start();
}

bool PreviewSideBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_arrow) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() == Qt::LeftButton) {
                // Screen coordinates are kept because the arrow moves under the pointer, which
                // would shift positions relative to it.
                m_pressScreenY = e->globalPos().y();
                m_pressY = m_arrow->y();
                m_pressTick = platform::tickCount();
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            LOG_DEBUG() << "Left released";
        } else if (event->type() == QEvent::MouseMove) {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->buttons() & Qt::LeftButton) {
                // Pressed at screen y 300 with the arrow at 221, a move to 340 gives 261. The
                // inner qMax keeps the upper bound from falling below 0 in a window shorter than
                // the arrow.
                const int y = qBound(0, m_pressY + e->globalPos().y() - m_pressScreenY,
                                     qMax(0, m_window->height() - m_arrow->height()));
                m_arrow->move(m_arrow->x(), y);
                LOG_DEBUG() << "Left move";
            }
        }
    }
    // The base returns false, so the button still handles the event and emits clicked, even after
    // a drag.
    return QObject::eventFilter(watched, event);
}
