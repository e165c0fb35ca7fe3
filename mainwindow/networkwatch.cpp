/*
 * Takes one reading of the network name and address, lets the window's NetworkCheck judge it, then
 * passes the outcome on: first the text to both device pages, then the state as a window signal.
 * The address is also left in the window's m_localIp.
 */
#include "mainwindow/networkwatch.h"

#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/VimblyClientMain.h"

#include <QCoreApplication>

void NetworkWatch::setProbe(std::function<QString()> networkName, std::function<QString()> localIp)
{
    m_networkName = std::move(networkName);
    m_localIpProbe = std::move(localIp);
}

void NetworkWatch::check()
{
    // Each probe is replaceable by itself: an unset one falls back to the window's m_hardInfo.
    const QString name = m_networkName ? m_networkName() : w.m_hardInfo.getNetworkName();
    w.m_localIp = m_localIpProbe ? m_localIpProbe() : w.m_hardInfo.getLocalIp();
    const NetworkCheck::Result r = w.m_network.check(name, w.m_localIp);
    LOG_DEBUG() << "the network error count " << w.m_network.failures() << " ip " << w.m_localIp;
    if (r.textChanged) {
        QString text;
        switch (r.kind) {
        case NetworkCheck::EthernetText:
            text = QCoreApplication::translate("VimblyClientMain", "current network is Ethernet");
            break;
        case NetworkCheck::NamedText:
            text = QCoreApplication::translate("VimblyClientMain", "current network %1").arg(r.name);
            break;
        case NetworkCheck::ErrorText:
            text = QCoreApplication::translate("VimblyClientMain", "network error");
            break;
        }
        w.m_devicesWidget->setNetworkText(text);
        w.m_notFoundWidget->setNetworkText(text);
    }
    // Zero means there is no state to announce, whether or not the text changed.
    if (r.state != 0)
        emit w.signalNotifyStatus(r.state);
}
