// The history panel above the device list and the connect-history popup
// under the address entry.
#include "mainwindow/VimblyClientMain.h"

#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/HistoryWidget.h"
#include "mainwindow/IPConnectHistoryWidget.h"
#include "mainwindow/devicepages.h"

#include <QParallelAnimationGroup>
#include <QPropertyAnimation>

namespace {
QPropertyAnimation *slide(QObject *target, QPoint from, QPoint to)
{
    auto *a = new QPropertyAnimation(target, "pos");
    a->setDuration(300);
    a->setEasingCurve(QEasingCurve::OutQuad);
    a->setStartValue(from);
    a->setEndValue(to);
    return a;
}
} // namespace

void VimblyClientMain::initHistoryAnimation()
{
    const int d = int(312 * m_scale);
    m_historyShow = new QParallelAnimationGroup;
    m_historyShow->addAnimation(slide(m_devicesWidget, QPoint(0, 0), QPoint(0, d)));
    m_historyShow->addAnimation(slide(m_historyWidget, QPoint(0, -d), QPoint(0, 0)));
    m_historyHide = new QParallelAnimationGroup;
    m_historyHide->addAnimation(slide(m_devicesWidget, QPoint(0, d), QPoint(0, 0)));
    m_historyHide->addAnimation(slide(m_historyWidget, QPoint(0, 0), QPoint(0, -d)));
}

void VimblyClientMain::showHistoryEvent(bool show)
{
    (show ? m_historyShow : m_historyHide)->start(QAbstractAnimation::KeepWhenStopped);
}

void VimblyClientMain::showIPConnectHistoryEvent(QString name)
{
    LOG_DEBUG() << "VimblyClientMain::showIPConnectHistoryEvent" << " name:" << name;
    if (devicepages::historyPopupOnPage(currentPage())) {
        m_ipHistoryWidget->move(devicepages::historyPopupPosition(m_scale));
        m_ipHistoryWidget->updateData(name);
        m_ipHistoryWidget->raise();
    } else if (m_ipHistoryWidget->isVisible()) {
        m_ipHistoryWidget->hide();
    }
}

void VimblyClientMain::hideIPConnectHistoryEvent()
{
    LOG_DEBUG() << "VimblyClientMain::hideIPConnectHistoryEvent";
    if (m_ipHistoryWidget->isVisible())
        m_ipHistoryWidget->hide();
}

void VimblyClientMain::historyPopupPageChanged()
{
    // The popup belongs to the field of the page it opened on.
    if (m_ipHistoryWidget->isVisible())
        m_ipHistoryWidget->hide();
}

void VimblyClientMain::ipHistoryItemClickEvent(QString ip)
{
    // An address picked is for a device page's field; on another page
    // (a popup still shown there) it would end the session.
    if (!devicepages::historyPopupOnPage(currentPage()))
        return;
    if (currentPage() == devicepages::PageDevices)
        m_devicesWidget->submitAddress(ip);
    else
        m_notFoundWidget->submitAddress(ip);
}
