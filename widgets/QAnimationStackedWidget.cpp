/*
 * Slides from one page to the next by painting. next() hides the current page and starts an
 * animation; each value it gives is stored and causes a repaint, in which paintEvent draws
 * pictures of both pages side by side at that offset. next() leaves the page index alone until the
 * animation finishes. The timer and mouse drags do not slide: they switch pages at once through
 * setCurrentIndex.
 */
#include "widgets/QAnimationStackedWidget.h"

#include "widgets/VLabel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QVariantAnimation>

QPoint QAnimationStackedWidget::pressPosition;
QPoint QAnimationStackedWidget::releasePosition;

QAnimationStackedWidget::QAnimationStackedWidget(QWidget *parent)
    : QStackedWidget(parent), animation(new QVariantAnimation(this)), placeholderLabel(new VLabel(this))
{
    installEventFilter(this);
    animation->setEasingCurve(QEasingCurve::OutBounce);
    connect(animation, &QVariantAnimation::valueChanged, this, &QAnimationStackedWidget::valueChanged_slot);
    connect(animation, &QVariantAnimation::finished, this, &QAnimationStackedWidget::animationFinished);
}

QAnimationStackedWidget::~QAnimationStackedWidget() = default;

void QAnimationStackedWidget::valueChanged_slot(QVariant value)
{
    slideValue = value;
    update();
}

void QAnimationStackedWidget::next()
{
    // A slide in progress is not restarted, and an empty stack would divide by zero below.
    if (animating || count() == 0)
        return;
    animating = true;
    pageCount = count();
    nextIndex = (currentIndex() + 1) % pageCount;
    // Hidden, or the page would cover what paintEvent draws on the stack.
    if (QWidget *page = currentWidget())
        page->hide();
    animation->setStartValue(width());
    animation->setEndValue(0);
    animation->setDuration(duration);
    animation->start();
}

void QAnimationStackedWidget::forward() {}

void QAnimationStackedWidget::ChangeCurrentIndex(int index)
{
    setCurrentIndex(index);
    next();
}

void QAnimationStackedWidget::animationFinished()
{
    animating = false;
    // Undoes the hide in next(). With a single page nextIndex equals the current index, so
    // setCurrentIndex changes nothing and this alone brings the page back.
    if (QWidget *page = currentWidget())
        page->show();
    setCurrentIndex(nextIndex);
}

void QAnimationStackedWidget::setIntervalChange(int ms)
{
    pageTimer.setInterval(ms);
    connect(&pageTimer, &QTimer::timeout, this, &QAnimationStackedWidget::advancePage);
    pageTimerConnected = true;
    pageTimer.start();
}

void QAnimationStackedWidget::advancePage()
{
    int i = currentIndex() + 1;
    if (i < 0)
        i = count() - 1;
    if (i > count() - 1)
        i = 0;
    setCurrentIndex(i);
}

bool QAnimationStackedWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != this)
        return false;
    if (event->type() == QEvent::MouseButtonPress) {
        pressPosition = static_cast<QMouseEvent *>(event)->globalPos();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        releasePosition = static_cast<QMouseEvent *>(event)->globalPos();
        const int index = currentIndex();
        bool turned = false;
        // Drags of 5 pixels or less count as clicks: pressing at x 100 and releasing at 105 turns
        // nothing.
        if (releasePosition.x() - pressPosition.x() > 5) {
            if (index <= 2) {
                setCurrentIndex(index - 1);
                turned = true;
            }
        } else if (pressPosition.x() - releasePosition.x() > 5) {
            if (index >= 0) {
                setCurrentIndex(index + 1);
                turned = true;
            }
        }
        // A timer that never got an interval turns no page: it stays stopped.
        if (turned && pageTimerConnected) {
            // Restarted so the page turned to gets a full interval.
            pageTimer.stop();
            pageTimer.start();
        }
    }
    return false;
}

void QAnimationStackedWidget::paintEvent(QPaintEvent *)
{
    if (!animating)
        return;
    QWidget *current = widget(currentIndex());
    QWidget *following = widget(nextIndex);
    if (!current || !following)
        return;
    const double v = slideValue.toDouble();
    QPainter painter(this);

    const int w = current->width();
    const int h = current->height();
    QPixmap currentPicture(current->size());
    currentPicture.fill(Qt::transparent);
    current->render(&currentPicture);
    // v runs from the stack's width to 0. At v = 200 of 800 the current page's last 200 columns
    // fill the left and the next page's first 600 the rest.
    painter.drawPixmap(QRectF(0, 0, v, h), currentPicture, QRectF(w - v, 0, v, h));

    const int W = width();
    const int H = height();
    // A page not yet shown may still have another size, so it is fitted before it is rendered.
    following->resize(size());
    QPixmap nextPicture(size());
    nextPicture.fill(Qt::transparent);
    following->render(&nextPicture);
    painter.drawPixmap(QRectF(v, 0, W - v, H), nextPicture, QRectF(0, 0, W - v, H));
}
