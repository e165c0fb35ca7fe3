#pragma once
// QAnimationStackedWidget: a stacked widget that changes to the next page with
// a horizontal slide (the current page slides out to the left while the next
// one follows from the right, 400 ms with a bounce at the end). It can also
// turn pages by itself on a timer and on a horizontal swipe of more than 5
// pixels.
//
//   auto *stack = new QAnimationStackedWidget(parent);
//   stack->addWidget(page0); stack->addWidget(page1);
//   stack->next();                    // slides to the following page (the last wraps to the first)
//   stack->setIntervalChange(5000);   // also turn a page every 5 s (each call adds one more turn per timeout)
//
// While a slide runs, next() is refused. The press and release positions of
// the swipe are shared by every instance.

#include <QStackedWidget>
#include <QTimer>
#include <QVariant>

class QVariantAnimation;
class VLabel;

class QAnimationStackedWidget : public QStackedWidget {
    Q_OBJECT
public:
    explicit QAnimationStackedWidget(QWidget *parent = nullptr);
    ~QAnimationStackedWidget() override;

    int slideDuration() const { return duration; }
    bool isAnimating() const { return animating; }

public slots:
    void valueChanged_slot(QVariant value);
    void animationFinished();
    void next();
    void forward();
    void ChangeCurrentIndex(int index);
    void setIntervalChange(int ms = 10000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void advancePage();

    QVariantAnimation *animation;
    int duration = 400;
    bool animating = false;
    QVariant slideValue;
    int pageCount = 0;
    int nextIndex = 0;
    VLabel *placeholderLabel;
    QTimer pageTimer;
    bool pageTimerConnected = false;

    static QPoint pressPosition;
    static QPoint releasePosition;
};
