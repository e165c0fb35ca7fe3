/*
 * Fills the popup's rows from the history and remembers the record behind each one. Rows and
 * m_shown are rebuilt together in the same order, so a row number is also an index into m_shown.
 * That gives the full address of a row even where its label is cut.
 */
#include "mainwindow/IPConnectHistoryListView.h"

#include "kits/logger.h"
#include "mainwindow/IPConnectHistoryItem.h"
#include "mainwindow/screenside.h"

IPConnectHistoryListView::IPConnectHistoryListView(QWidget *parent) : QListWidget(parent)
{
    m_rowHeight = scaledBySide(30);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

IPConnectHistoryListView::~IPConnectHistoryListView() = default;

QList<IPConnectData> IPConnectHistoryListView::matching(const QList<IPConnectData> &list, const QString &input)
{
    QList<IPConnectData> out;
    for (int i = list.size() - 1; i >= 0; --i) {
        if (input.isEmpty() || list.at(i).ip.startsWith(input))
            out.append(list.at(i));
    }
    return out;
}

int IPConnectHistoryListView::updateData(QString input)
{
    LOG_DEBUG() << "IPConnectHistoryListView::updateData" << " input:" << input;
    // Both are emptied before the early return, so an empty history leaves no old rows or
    // addresses behind.
    clear();
    m_shown.clear();
    const QList<IPConnectData> list = IPConnectDataHelper::instance()->getList();
    if (list.isEmpty())
        return 0;
    if (input.isEmpty())
        LOG_DEBUG() << "input isEmpty";
    else
        LOG_DEBUG() << "input is not Empty input is:" << input;
    for (const IPConnectData &d : matching(list, input)) {
        addRow(d);
        m_shown.append(d);
    }
    return m_shown.size();
}

void IPConnectHistoryListView::addRow(const IPConnectData &data)
{
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(m_rowHeight, m_rowHeight));
    addItem(item);
    // The item must already be in the list for setItemWidget to work. m_shown is not touched here;
    // updateData appends to it.
    setItemWidget(item, new IPConnectHistoryItem(this, data));
}

QString IPConnectHistoryListView::ipAt(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return QString();
    return m_shown.at(row).ip;
}
