/*
 * A popup that offers remembered addresses for the text typed so far. updateData has the list
 * filter the history, then sizes and shows the window or hides it when nothing matches. A click is
 * turned back into the row's full address and sent out as ipClickSignal. Painting draws a white
 * card inside a margin that leaves room for the shadow.
 */
#include "mainwindow/IPConnectHistoryWidget.h"

#include "kits/logger.h"
#include "mainwindow/IPConnectDataHelper.h"
#include "mainwindow/IPConnectHistoryListView.h"
#include "mainwindow/screenside.h"
#include "ui_IPConnectHistoryWidget.h"
#include "widgets/softshadow.h"
#include "widgets/windowsurface.h"

#include <QPainter>
#include <QPainterPath>

IPConnectHistoryWidget::IPConnectHistoryWidget(QWidget *parent)
    : QWidget(parent), ui(new Ui::IPConnectHistoryWidget)
{
    ui->setupUi(this);
    setWindowTitle(QString());
    // Lets the margin around the card stay see-through; on Windows this works only together with
    // the frameless flag set below.
    setAttribute(Qt::WA_TranslucentBackground);
    // Frameless, system menu, minimise, maximise and stay-on-top hints, no type bit.
    setWindowFlags(Qt::WindowFlags(0x4e800));
    connect(ui->listWidget, &QListWidget::itemClicked, this, &IPConnectHistoryWidget::onItemClickedEvent);
    m_scale = sideScale();
}

IPConnectHistoryWidget::~IPConnectHistoryWidget()
{
    delete ui;
}

IPConnectHistoryListView *IPConnectHistoryWidget::listView() const
{
    return ui->listWidget;
}

void IPConnectHistoryWidget::updateData(QString prefix)
{
    // Without any history it returns before the rows, the size or the visibility are touched.
    if (IPConnectDataHelper::instance()->getList().isEmpty())
        return;
    const int n = ui->listWidget->updateData(prefix);
    if (n == 0) {
        hide();
        return;
    }
    // Rows scale but the extra 22 pixels do not, as the margins in paintEvent are fixed too: three
    // rows at scale 1.5 give 396 x 157.
    resize(int(264.0 * m_scale), int(30.0 * n * m_scale + 22.0));
    show();
}

void IPConnectHistoryWidget::onItemClickedEvent(QListWidgetItem *item)
{
    LOG_DEBUG() << "IPConnectHistoryWidget::onItemClickedEvent";
    if (IPConnectDataHelper::instance()->getList().isEmpty())
        return;
    // The signal carries the item, not its row, so the row is found by comparing pointers and then
    // used to ask the list for the address.
    for (int row = 0; row < ui->listWidget->count(); ++row) {
        if (ui->listWidget->item(row) != item)
            continue;
        const QString ip = ui->listWidget->ipAt(row);
        if (!ip.isEmpty())
            emit ipClickSignal(ip);
    }
}

void IPConnectHistoryWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const int w = width();
    const int h = height();
    QPainterPath card;
    card.setFillRule(Qt::WindingFill);
    // The margin is 10 pixels on each side: one row at scale 1 makes a window of 264 x 52 and a
    // card of 244 x 32.
    card.addRect(10, 10, w - 20, h - 20);
    painter.fillPath(card, QBrush(Qt::white));
    // The main window cuts its strip to the card where nothing composites.
    if (windowsurface::seesThrough(window()))
        paintSoftShadow(painter, QRect(10, 10, w - 20, h - 20));
    else
        windowsurface::paintFrame(painter, QRect(10, 10, w - 20, h - 20));
}
