#include "mainwindow/VimblyDeviceListView.h"

#include "kits/logger.h"
#include "mainwindow/VimblyDeviceItemWidget.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWheelEvent>

#include <atomic>
#include <cmath>

namespace {
std::atomic<VimblyDeviceListView *> g_view{nullptr};

bool sameDevice(const MdnsDeviceInfo &a, const MdnsDeviceInfo &b)
{
    return a.ip == b.ip && a.feature == b.feature && a.name == b.name;
}

int roundHalfUp(qreal v)
{
    return int(std::floor(v + 0.5));
}
} // namespace

bool containsDevice(const QList<MdnsDeviceInfo> &list, MdnsDeviceInfo device)
{
    for (const MdnsDeviceInfo &d : list)
        if (sameDevice(d, device))
            return true;
    return false;
}

int indexOfChangedDevice(const QList<MdnsDeviceInfo> &list, MdnsDeviceInfo device)
{
    for (int i = 0; i < list.size(); ++i) {
        const MdnsDeviceInfo &d = list.at(i);
        if (d.ip == device.ip && (d.name != device.name || d.feature != device.feature))
            return i;
    }
    return -1;
}

int getScreenLongerSide()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1920;
    const QRect r = screen->geometry();
    return qMax(r.width(), r.height());
}

VimblyDeviceListView *VimblyDeviceListView::instance()
{
    return g_view.load();
}

VimblyDeviceListView::VimblyDeviceListView(QWidget *parent)
    : QListWidget(parent)
{
    setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid #EEEEEE; }"));
    setFocusPolicy(Qt::NoFocus);
    const int longer = getScreenLongerSide();
    m_rowHeight = longer > 1920 ? 60 * longer / 1920 : 60;
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    m_collator.setLocale(QLocale(QLocale::Chinese, QLocale::AnyCountry));
    g_view.store(this);
}

VimblyDeviceListView::~VimblyDeviceListView()
{
    VimblyDeviceListView *self = this;
    g_view.compare_exchange_strong(self, nullptr);
}

void VimblyDeviceListView::removeRowAt(int row)
{
    delete takeItem(row);
}

void VimblyDeviceListView::updateDevices(const QList<MdnsDeviceInfo> *batch)
{
    if (!batch)
        return;
    QMutexLocker lock(&m_listMutex);
    for (const MdnsDeviceInfo &r : *batch) {
        const int changed = indexOfChangedDevice(m_entries, r);
        if (changed != -1) {
            m_entries.removeAt(changed);
            removeRowAt(changed);
        }
        if (!containsDevice(m_seen, r))
            m_seen.append(r);
        if (!containsDevice(m_entries, r)) {
            const int p = findInsertPosition(m_entries, r);
            m_entries.insert(p, r);
            addDeviceRow(r, p);
        }
    }
}

void VimblyDeviceListView::pruneDevices()
{
    QMutexLocker lock(&m_listMutex);
    for (int i = 0; i < m_entries.size(); ++i) {
        if (!containsDevice(m_seen, m_entries.at(i))) {
            m_entries.removeAt(i);
            removeRowAt(i);
            --i;
        }
    }
    m_seen.clear();
}

void VimblyDeviceListView::clearDevices()
{
    QMutexLocker lock(&m_listMutex);
    m_entries.clear();
    m_seen.clear();
    clear();
}

void VimblyDeviceListView::autoConnect()
{
    if (m_entries.size() != 1)
        return;
    const MdnsDeviceInfo device = m_entries.first();
    if (!device.ip.endsWith(QLatin1String(".1")))
        return;
    LOG_DEBUG() << "autoConnect:" << device.name;
    connect_device(device.ip, device.name, device.feature);
}

bool VimblyDeviceListView::findDeviceByIp(const QString &ip, MdnsDeviceInfo *out)
{
    QMutexLocker lock(&m_listMutex);
    for (const MdnsDeviceInfo &d : qAsConst(m_entries)) {
        if (d.ip == ip) {
            if (out)
                *out = d;
            return true;
        }
    }
    return false;
}

int VimblyDeviceListView::findInsertPosition(const QList<MdnsDeviceInfo> &list, const MdnsDeviceInfo &device)
{
    for (int i = 0; i < list.size(); ++i)
        if (m_collator.compare(list.at(i).name, device.name) >= 0)
            return i;
    return list.size();
}

void VimblyDeviceListView::addDeviceRow(const MdnsDeviceInfo &device, int row)
{
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(m_rowHeight, m_rowHeight));
    auto *widget = new VimblyDeviceItemWidget(this, device);
    connect(widget, &VimblyDeviceItemWidget::connect_device, this, &VimblyDeviceListView::connect_device);
    insertItem(row, item);
    setItemWidget(item, widget);
}

void VimblyDeviceListView::connect_device(QString ip, QString name, QString sn)
{
    emit connect_device_signal(ip, name, sn);
}

void VimblyDeviceListView::mousePressEvent(QMouseEvent *event)
{
    m_lastDragY = roundHalfUp(event->localPos().y());
    QListWidget::mousePressEvent(event);
}

void VimblyDeviceListView::mouseMoveEvent(QMouseEvent *event)
{
    // Dragging scrolls the list; it never selects or drags items.
    if (event->buttons() != Qt::LeftButton)
        return;
    const int y = roundHalfUp(event->localPos().y());
    QWheelEvent wheel(event->localPos(), event->screenPos(), QPoint(), QPoint(0, 2 * (y - m_lastDragY)),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    wheelEvent(&wheel);
    m_lastDragY = y;
}
