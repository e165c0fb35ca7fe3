/*
 * Shows the device directory as rows and turns drags into scrolling. Requests to merge, prune or
 * clear go to the directory, whose signals then insert or delete rows, so the rows follow its
 * order. A row's button and autoConnect both leave through connect_device_signal.
 */
#include "mainwindow/VimblyDeviceListView.h"

#include "kits/logger.h"
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "platform/displaygeometry.h"

#include <QMouseEvent>
#include <QWheelEvent>

#include <atomic>
#include <cmath>

namespace {
std::atomic<VimblyDeviceListView *> g_view{nullptr};

int roundHalfUp(qreal v)
{
    // Halves go up, also below zero: 10.5 gives 11 and -10.5 gives -10.
    return int(std::floor(v + 0.5));
}
} // namespace

VimblyDeviceListView *VimblyDeviceListView::instance()
{
    return g_view.load();
}

VimblyDeviceListView::VimblyDeviceListView(QWidget *parent)
    : QListWidget(parent), m_directory(DeviceDirectory::instance())
{
    setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid #EEEEEE; }"));
    setFocusPolicy(Qt::NoFocus);
    const int longer = getScreenLongerSide();
    // Multiplying first keeps the fraction of the ratio: a longer side of 2560 gives 80, where
    // 2560 / 1920 alone would be cut to 1.
    m_rowHeight = longer > 1920 ? 60 * longer / 1920 : 60;
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    g_view.store(this);

    connect(m_directory, &DeviceDirectory::deviceInserted, this,
            [this](int index, const MdnsDeviceInfo &device) { addDeviceRow(device, index); });
    connect(m_directory, &DeviceDirectory::deviceRemoved, this, &VimblyDeviceListView::removeRowAt);
    connect(m_directory, &DeviceDirectory::cleared, this, &QListWidget::clear);
    // The connections bring only later changes, so entries already listed get their rows here, in
    // ascending order.
    const MdnsDeviceList listed = m_directory->entries();
    for (int i = 0; i < listed.size(); ++i)
        addDeviceRow(listed.at(i), i);
}

VimblyDeviceListView::~VimblyDeviceListView()
{
    // The exchange needs a variable it may overwrite. It clears the pointer only if it still names
    // this view, so a view created later stays registered.
    VimblyDeviceListView *self = this;
    g_view.compare_exchange_strong(self, nullptr);
}

void VimblyDeviceListView::removeRowAt(int row)
{
    // takeItem passes ownership to the caller, hence the delete; a row out of range gives null,
    // which delete ignores.
    delete takeItem(row);
}

void VimblyDeviceListView::updateDevices(const QList<MdnsDeviceInfo> *batch)
{
    if (batch)
        m_directory->merge(*batch);
}

void VimblyDeviceListView::pruneDevices()
{
    m_directory->prune();
}

void VimblyDeviceListView::clearDevices()
{
    m_directory->clear();
}

void VimblyDeviceListView::autoConnect()
{
    const MdnsDeviceList listed = m_directory->entries();
    if (listed.size() != 1)
        return;
    const MdnsDeviceInfo device = listed.first();
    if (!device.ip.endsWith(QLatin1String(".1")))
        return;
    LOG_DEBUG() << "autoConnect:" << device.name;
    connect_device(device.ip, device.name, device.feature);
}

bool VimblyDeviceListView::findDeviceByIp(const QString &ip, MdnsDeviceInfo *out)
{
    return m_directory->findDeviceByIp(ip, out);
}

int VimblyDeviceListView::findInsertPosition(const QList<MdnsDeviceInfo> &list, const MdnsDeviceInfo &device)
{
    return m_directory->findInsertPosition(list, device);
}

void VimblyDeviceListView::addDeviceRow(const MdnsDeviceInfo &device, int row)
{
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(m_rowHeight, m_rowHeight));
    auto *widget = new VimblyDeviceItemWidget(this, device);
    connect(widget, &VimblyDeviceItemWidget::connect_device, this, &VimblyDeviceListView::connect_device);
    // The item must be in the list before setItemWidget, which finds the row through it.
    insertItem(row, item);
    setItemWidget(item, widget);
}

void VimblyDeviceListView::connect_device(QString ip, QString name, QString sn)
{
    emit connect_device_signal(ip, name, sn);
}

void VimblyDeviceListView::mousePressEvent(QMouseEvent *event)
{
    // The first move measures its distance from here.
    m_lastDragY = roundHalfUp(event->localPos().y());
    QListWidget::mousePressEvent(event);
}

void VimblyDeviceListView::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging scrolls the list; it never selects or drags items.
    if (event->buttons() != Qt::LeftButton)
        return;
    const int y = roundHalfUp(event->localPos().y());
    // The drag becomes a wheel turn of twice its distance: from y 100 to 110 gives 20, and a
    // positive turn scrolls up, so the content follows the pointer.
    QWheelEvent wheel(event->localPos(), event->screenPos(), QPoint(), QPoint(0, 2 * (y - m_lastDragY)),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    wheelEvent(&wheel);
    m_lastDragY = y;
}
