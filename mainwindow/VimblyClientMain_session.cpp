// The session states, connecting and disconnecting, and the network check:
// the slots hand each to SessionReactions, ConnectFlow or NetworkWatch.
#include "mainwindow/VimblyClientMain.h"

#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "mainwindow/devicepages.h"
#include "ui_VimblyClientMain.h"

#include <QThread>

void VimblyClientMain::updateLayoutStatus(int state) { m_sessionReactions.apply(state); }
void VimblyClientMain::disconnectServer() { m_sessionReactions.disconnect(); }
// The desktop window is passed as the mirror window to start from, so a window picked for an
// earlier session is not carried over.
void VimblyClientMain::resetSessionInfo() { m_sessionInfo.reset(platform::desktopWindow()); }

void VimblyClientMain::updateLoading(QString name)
{
    // Switches the page without asking where the user was, so callers use it only once a
    // connection is under way.
    ui->stackedWidget->setCurrentIndex(devicepages::PageLoading);
    ui->label_loading->setText(name);
}

void VimblyClientMain::on_clicked_connect_device(QString ip, bool isPro, QString name, bool havePassword, bool byIp,
                                                 bool isPreviewV2Version, QString pincode, bool byCmd)
{
    // The values are matched to ConnectResult by position. Several neighbours are bools or
    // strings, so two swapped by mistake would still compile; keep this order in step with the
    // struct.
    m_connectFlow.connectDevice(ConnectResult{ip, isPro, name, havePassword, byIp, isPreviewV2Version, pincode, byCmd});
}

void VimblyClientMain::startConnectDevices(QString ip, bool isPro, QString name, bool havePassword,
                                           bool isPreviewV2Version, QString password)
{
    // This goes straight to openSession, whereas on_clicked_connect_device enters at
    // connectDevice. The two fixed false values stand in the byIp and byCmd places, so such a
    // session counts as neither typed in nor started by command.
    m_connectFlow.openSession(ConnectResult{ip, isPro, name, havePassword, false, isPreviewV2Version, password, false});
}

// The unnamed flags are accepted but not stored: only the address, the name and whether it was
// entered by address are saved.
void VimblyClientMain::saveConnectData(QString ip, bool, QString name, bool, bool byIp)
{
    ConnectFlow::saveConnectData(ip, name, byIp);
}

// Takes the states of the connection's keep-alive; the session states proper go through
// updateLayoutStatus.
void VimblyClientMain::connectManagerUpdateUI(int state) { m_connectFlow.keepAliveState(state); }
void VimblyClientMain::on_btn_disconnect_device_clicked() { m_connectFlow.disconnectClicked(); }
void VimblyClientMain::doSayByebye() { m_connectFlow.sayGoodbye(); }
void VimblyClientMain::enterIPErrorEvent() { m_connectFlow.enteredIpError(); }
void VimblyClientMain::connectLimitEvent() { m_connectFlow.limitReached(); }
void VimblyClientMain::connectFailedRetryEvent() { m_connectFlow.retryAllowed(); }
void VimblyClientMain::devicesWidgetConnecttingEvent() { m_connectFlow.connecting(); }
void VimblyClientMain::dismissLoadingDialogEvent() { m_connectFlow.dismissLoading(); }
// The new name is announced as a status like other events, so the reaction to it belongs to the
// status handling and not to this slot.
void VimblyClientMain::changeNameEvent() { emit signalNotifyStatus(STATUS_CLIENT_NAME_CHANGED); }
void VimblyClientMain::showChangeNameDialog() { m_connectFlow.showChangeNameDialog(); }

void VimblyClientMain::setNetworkProbe(std::function<QString()> networkName, std::function<QString()> localIp)
{
    // Replaces both probes together, so the network name and the local address come from the same
    // source at the next check.
    m_networkWatch.setProbe(std::move(networkName), std::move(localIp));
}

void VimblyClientMain::checkNetwork() { m_networkWatch.check(); }

void VimblyClientMain::showMessage(QString title, QString msg)
{
    // The thread id is logged because widgets may be touched only from the GUI thread; callers on
    // another thread have to come through a queued signal.
    LOG_DEBUG() << "VimblyClientMain::showMessage" << " currentThreadId" << QThread::currentThreadId();
    // A request dialog and a message never stack.
    if (m_requestDialog && m_requestDialog->isVisible())
        m_requestDialog->reject();
    // Placed before it is shown, so the dialog does not jump. One dialog serves all messages, and
    // a second message replaces the text of the first.
    m_messageDialog->move(dialogPos(m_messageDialog));
    m_messageDialog->showMessage(title, msg);
}
