/*
 * Runs the strip as a small cycle between an arrow and a sliding bar. A click on the arrow starts
 * slideIn and hides the arrow; the bar's codes arrive in onMenuClicked(), and when slideOut
 * finishes the arrow returns. Both animations move the bar between hiddenPos and shownPos, which
 * placeParts() works out from the current sizes.
 */
#include "annotation/RemoteDesktopWidget.h"
#include "annotation/GlobalVarStorage.h"
#include "annotation/RemoteDesktopToolBar.h"
#include "annotation/annotationgeometry.h"
#include "kits/logger.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>

namespace {

QSize primaryScreenSize()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(1920, 1080);
}

QPropertyAnimation *slide(QWidget *target, QObject *parent)
{
    auto *a = new QPropertyAnimation(target, "pos", parent);
    a->setDuration(200);
    a->setEasingCurve(QEasingCurve::Linear);
    return a;
}

} // namespace

RemoteDesktopWidget::RemoteDesktopWidget(QWidget *parent) : QWidget(parent)
{
    store = GlobalVarStorage::instance();
    globalVar = store->getGlobalVar();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);

    const int screenWidth = primaryScreenSize().width();
    scale = annotation::olderDrawScale(screenWidth);
    if (screenWidth > 1920) {
        LOG_DEBUG() << "draw scale:" << scale;
    }

    arrow = new QPushButton(this);
    arrow->setStyleSheet("background-color:transparent;border-image: url(:/res/icon_arrow_left.png);");
    arrow->setFocusPolicy(Qt::NoFocus);

    bar = new RemoteDesktopToolBar(this);
    bar->hide();

    slideIn = slide(bar, this);
    slideOut = slide(bar, this);
    arrow->resize(int(45 * scale), int(99 * scale));
    bar->resize(int(75 * scale), int(200 * scale));
    // This first placement uses the size from before the resize() below; resizeEvent() works the
    // positions out again for the final size.
    placeParts();

    connect(arrow, SIGNAL(clicked(bool)), this, SLOT(showToolBar()));
    connect(slideOut, SIGNAL(finished()), this, SLOT(showRightMenu()));
    connect(bar, SIGNAL(onMenuClicked(int)), this, SLOT(onMenuClicked(int)));

    resize(int(80 * scale), int(250 * scale));
    // showEvent(bool) is an ordinary slot, an overload beside QWidget's handler for QShowEvent.
    connect(this, SIGNAL(showSignal(bool)), this, SLOT(showEvent(bool)));
}

RemoteDesktopWidget::~RemoteDesktopWidget() = default;

void RemoteDesktopWidget::placeParts()
{
    // An x equal to the strip's own width puts the bar just past its right edge, where the parent
    // clips it. At scale 1 the strip is 80 x 250 and the bar 75 x 200, so hiddenPos is (80, 25)
    // and shownPos (5, 25).
    hiddenPos = QPoint(width(), (height() - bar->height()) / 2);
    shownPos = QPoint(width() - bar->width(), hiddenPos.y());
    arrow->move(width() - arrow->width(), height() / 2 - arrow->height() / 2);
}

void RemoteDesktopWidget::resizeEvent(QResizeEvent *event)
{
    placeParts();
    bar->move(shownPos);
    bar->hide();
    const QSize screen = primaryScreenSize();
    move(screen.width() - width(), screen.height() / 2 - height() / 2);
    QWidget::resizeEvent(event);
}

void RemoteDesktopWidget::showWindow(bool show)
{
    emit showSignal(show);
}

void RemoteDesktopWidget::showEvent(bool show)
{
    setVisible(show);
    const qint32 mode = globalVar->values->annotatorPen;
    // A mode other than 0 or 1 leaves the arrow as it was.
    if (mode == 0)
        arrow->hide();
    else if (mode == 1)
        arrow->show();
}

void RemoteDesktopWidget::showToolBar()
{
    slideIn->setStartValue(hiddenPos);
    slideIn->setEndValue(shownPos);
    // Started before show(), so the bar appears at hiddenPos and not at the place it last held.
    slideIn->start();
    bar->show();
    arrow->hide();
}

void RemoteDesktopWidget::hideToolBar()
{
    slideOut->setStartValue(shownPos);
    slideOut->setEndValue(hiddenPos);
    slideOut->start();
}

void RemoteDesktopWidget::showRightMenu() { arrow->show(); }

void RemoteDesktopWidget::hideRightMenu() { arrow->hide(); }

void RemoteDesktopWidget::onMenuClicked(int code)
{
    LOG_DEBUG() << "DesktopWidget Menu clicked " << code;
    switch (code) {
    case 4:
        hideToolBar();
        break;
    case 8:
        // The strip is hidden first, so the bar slides out unseen and is back at hiddenPos when
        // draw off shows the strip again.
        emit showSignal(false);
        hideToolBar();
        emit Signal_draw_show(true);
        break;
    case 16:
        emit showSignal(true);
        emit Signal_draw_show(false);
        break;
    case 32:
        emit Signal_draw_clear();
        break;
    default:
        break;
    }
}

void RemoteDesktopWidget::clearDraw()
{
    emit Signal_draw_clear();
}
