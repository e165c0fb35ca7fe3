/*
 * Shows a small square window whose one button can be both dragged and clicked. The event filter
 * notes the time and offset of a left press and moves the window with the pointer; the button's
 * click handler then uses that time to accept only short clicks.
 */
#include "annotation/OpenWindow.h"
#include "annotation/annotationgeometry.h"
#include "platform/clock.h"
#include "ui_OpenWindow.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

namespace {
constexpr quint32 kClickMs = 200;
}

OpenWindow::OpenWindow(QWidget *parent) : QDialog(parent), ui(new Ui::OpenWindow), tick(platform::tickCount)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int side = annotation::openWindowSide(screen ? screen->geometry().width() : 1920);
    setFixedSize(side, side);
    ui->pushButton->installEventFilter(this);
}

OpenWindow::~OpenWindow() { delete ui; }

void OpenWindow::setTickSource(std::function<quint32()> source)
{
    // Calling an empty std::function throws, so an empty source restores the platform clock.
    tick = source ? std::move(source) : std::function<quint32()>(platform::tickCount);
}

// A press at 0xFFFFFFF0 and a click at 0x10 are 32 ms apart and count; exactly 200 ms still
// counts, 201 does not.
void OpenWindow::on_pushButton_clicked()
{
    // Unsigned difference: right across the counter's wrap.
    if (quint32(tick() - pressTime) > kClickMs)
        return;
    hide();
    emit SignalClick();
}

bool OpenWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != ui->pushButton)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->buttons() == Qt::LeftButton) {
            qDebug() << "Left pressed";
            // Keeps the grabbed point under the pointer: a press at (510, 310) on a window at
            // (500, 300) stores (10, 10).
            dragOffset = e->globalPos() - pos();
            pressTime = tick();
            e->accept();
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            qDebug() << "Left released";
            e->accept();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->buttons() == Qt::LeftButton) {
            qDebug() << "Left move";
            move(e->globalPos() - dragOffset);
            e->accept();
        }
        break;
    }
    default:
        break;
    }
    // False lets the button handle the event too; otherwise the mouse would never make it emit
    // clicked.
    return false;
}
