// The session states, connecting and disconnecting, the receiver's reports
// and the network check.
#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/Messenger.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/IPConnectDataHelper.h"
#include "mainwindow/devicepages.h"
#include "preview/desktop_preview.h"
#include "preview/desktop_preview_control.h"
#include "preview/desktop_preview_v2.h"
#include "ui_VimblyClientMain.h"
#include "update/DownloadManager.h"

#include <QThread>
#include <QTimer>

void VimblyClientMain::updateLayoutStatus(int state)
{
    LOG_DEBUG() << "VimblyClientMain::updateLayoutStatus" << " state:" << state;
    if (!m_session.enter(state))
        return;
    switch (SessionStateMachine::effectOf(state)) {
    case SessionStateMachine::LoadingPage:
        updateLoading(tr("Connectting"));
        break;
    case SessionStateMachine::TimeoutThenDisconnect:
        showMessage(tr("Vimbly"), tr("connect time out!!"));
        disconnectServer();
        break;
    case SessionStateMachine::ConnectedPage:
        showConnectedPage();
        break;
    case SessionStateMachine::Disconnect:
        disconnectServer();
        break;
    case SessionStateMachine::NetworkLost:
        disconnectServer();
        m_devicesWidget->setRefreshPaused(true);
        m_notFoundWidget->setNetworkOk(false);
        showEmptyEvent();
        break;
    case SessionStateMachine::NetworkBack:
        m_devicesWidget->refreshDevices();
        m_devicesWidget->setRefreshPaused(false);
        m_notFoundWidget->setNetworkOk(true);
        break;
    case SessionStateMachine::ResendClientInfo:
        if (m_messenger)
            m_messenger->senClientInfor();
        break;
    case SessionStateMachine::DeviceRenamed:
        ui->label_name->setText(m_sessionInfo.name);
        updateShortcutTip();
        break;
    case SessionStateMachine::LoadingDialog:
        placeAndShowLoading();
        break;
    case SessionStateMachine::SupportMirrorUi:
        updateSupportMirrorUI();
        break;
    case SessionStateMachine::Exit:
        exitApp();
        break;
    case SessionStateMachine::StartCast:
        LOG_DEBUG() << "statr mirror";
        if (isMirroring()) {
            LOG_DEBUG() << "isMirroring return !";
            break;
        }
        if (m_previewControl && m_previewControl->isPreviewing()) {
            showMessage(QString(), tr("Please stop VU Rodave first!"));
            break;
        }
        if (!m_sessionInfo.isPro) {
            startMirror();
        } else if (m_sessionInfo.castMode == 0) {
            showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        } else if (m_sessionInfo.castMode == 1) {
            startMirror();
        } else if (m_sessionInfo.castMode == 2) {
            sendRequest(0);
        }
        break;
    case SessionStateMachine::CastStarted:
        if (currentPage() == devicepages::PageConnected) {
            showMinimized();
            m_reconnectDialog.stopReconnect();
            setMirroringLayout(true);
        } else {
            LOG_DEBUG() << "mirror success on Device list page!!!!!";
            stopMirror(true);
        }
        break;
    case SessionStateMachine::CastFailed:
        LOG_DEBUG() << ".....STATUS_MIRROR_ERROR";
        setMirroringLayout(false);
        stopMirror(false);
        showNormal();
        raiseToTop();
        break;
    case SessionStateMachine::StopCast:
    case SessionStateMachine::StopCastRestore:
        moveIntoScreen();
        stopMirror(true);
        setMirroringLayout(false);
        if (SessionStateMachine::effectOf(state) == SessionStateMachine::StopCastRestore)
            showNormal();
        raiseToTop();
        break;
    case SessionStateMachine::ReceiverStartsCast:
        if (isMirroring())
            break;
        if (m_previewControl && m_previewControl->isPreviewing()) {
            showMessage(QString(), tr("Please stop VU Rodave first!"));
            break;
        }
        startMirror();
        break;
    case SessionStateMachine::PauseCast:
    case SessionStateMachine::ResumeCast:
    case SessionStateMachine::RestartCast:
        castEffect(state);
        break;
    case SessionStateMachine::RequestRefused:
    case SessionStateMachine::RequestAllowed:
    case SessionStateMachine::RequestTimedOut:
    case SessionStateMachine::RequestCancelled:
    case SessionStateMachine::RequestFullScreen:
    case SessionStateMachine::CancelFullScreen:
    case SessionStateMachine::FullScreenUi:
    case SessionStateMachine::PlayFile:
        requestEffect(state);
        break;
    case SessionStateMachine::Invited:
    case SessionStateMachine::InviteTimedOut:
    case SessionStateMachine::InviteWithdrawn:
    case SessionStateMachine::InviteAccepted:
    case SessionStateMachine::InviteDenied:
    case SessionStateMachine::ReceiverFile:
        inviteEffect(state);
        break;
    case SessionStateMachine::StartPreview:
    case SessionStateMachine::PreviewPolicy:
        previewEffect(state);
        break;
    case SessionStateMachine::NoEffect:
        break;
    }
}

void VimblyClientMain::updateLoading(QString name)
{
    ui->stackedWidget->setCurrentIndex(devicepages::PageLoading);
    ui->label_loading->setText(name);
}

void VimblyClientMain::resetSessionInfo()
{
    m_sessionInfo.reset(platform::desktopWindow());
}

void VimblyClientMain::showConnectedPage()
{
    m_connectHelper->resetConnectFailedCount();
    ui->stackedWidget->setCurrentIndex(devicepages::PageConnected);
    setMirroringLayout(false);
    setMirrorContent(ScreenContent);
    if (m_sessionInfo.name.trimmed().isEmpty()) {
        ui->label_name->hide();
        ui->label_ip->setAlignment(Qt::AlignVCenter | (ui->label_ip->alignment() & Qt::AlignHorizontal_Mask));
    } else {
        ui->label_name->show();
        ui->label_ip->setAlignment(Qt::AlignTop | (ui->label_ip->alignment() & Qt::AlignHorizontal_Mask));
    }
    // The receiver names itself: shown as plain text.
    ui->label_name->setTextFormat(Qt::PlainText);
    ui->label_name->setText(m_sessionInfo.name);
    ui->label_ip->setText(m_sessionInfo.ip);
    m_devicesWidget->clearInput();
    m_notFoundWidget->clearInput();

    const int mode = m_startCommand.modeToStartFor(m_sessionInfo.ip, isExtendScreenSupported());
    if (mode != 0) {
        const QString address = m_startCommand.address;
        QTimer::singleShot(1000, this, [this, mode, address] {
            if (m_startCommand.mode != mode || m_startCommand.address != address)
                return;
            LOG_DEBUG() << (mode == 1 ? "cmd start mirror::" : "cmd start extend mirror::") << address;
            m_startCommand.mode = 0;
            if (mode == 2) {
                emit signalNotifyStatus(STATUS_START_TV_MIRROR);
                return;
            }
            if (mode == 3)
                setMirrorContent(ExtendContent);
            emit signalNotifyStatus(STATUS_START_MIRROR);
        });
    }
    if (isWin8Up())
        startCameraMonitor();
    else
        ui->btn_camera->hide();
}

void VimblyClientMain::updateShortcutTip()
{
    // The desktop-shortcut button's tip names the receiver; texts shown as
    // rich text get the name escaped.
    const QString receiver = m_sessionInfo.name.isEmpty() ? m_sessionInfo.ip : m_sessionInfo.name;
    ui->btn_shortcut->setToolTip(tr("Add a shortcut to the desktop for %1").arg(receiver.toHtmlEscaped()));
}

void VimblyClientMain::updateSupportMirrorUI()
{
    ui->widget_tv_mirror->setVisible(m_sessionInfo.supportMirror);
    ui->widget_tvmirror_extend->setVisible(m_sessionInfo.supportMirror);
    ui->btn_mirror_select->setFixedWidth(int(23 * m_scale));
}

void VimblyClientMain::placeAndShowLoading()
{
    m_loadingDialog->move(dialogPos(m_loadingDialog));
    m_loadingDialog->showLoading(true);
}

void VimblyClientMain::on_clicked_connect_device(QString ip, bool isPro, QString name, bool havePassword, bool byIp,
                                                 bool isPreviewV2Version, QString pincode, bool byCmd)
{
    LOG_DEBUG() << "VimblyClientMain::on_clicked_connect_device" << ip << name << "password:" << havePassword
                << "byIp:" << byIp << "byCmd:" << byCmd;
    // A second result (a double click) while the password is asked for would
    // change the open dialog and end its attempt under it.
    if (m_passwordDialog.isVisible()) {
        LOG_DEBUG() << "on_clicked_connect_device: the password dialog is open; this result is dropped";
        return;
    }
    dismissLoadingDialogEvent();
    ConnectResult result{ip, isPro, name, havePassword, byIp, isPreviewV2Version, pincode, byCmd};
    if (!havePassword) {
        const bool fromShortcutWithPin = byCmd && m_startCommand.fromShortcut && !m_startCommand.pin.isEmpty();
        result.havePassword = false;
        connectTo(result);
        if (fromShortcutWithPin)
            updateDesktopShortcut();
        return;
    }
    m_passwordDialog.move(dialogPos(&m_passwordDialog));
    if (m_passwordDialog.showDialog(ip, name, byCmd ? m_startCommand.pin : QString(), byCmd)) {
        result.pincode = m_passwordDialog.getPassword();
        const bool changed = byCmd && m_startCommand.fromShortcut
            && (result.pincode != m_startCommand.pin || m_shortcutCarriedPin);
        connectTo(result);
        // The password kept for the shortcut follows the receiver's.
        if (changed)
            updateDesktopShortcut();
        return;
    }
    emit signalNotifyStatus(STATUS_DISCONNECT);
    if (!byCmd && byIp)
        focusCurrentInput();
    if (m_connectHelper->getConnectFailedCount() >= 5)
        connectLimitEvent();
}

void VimblyClientMain::connectTo(const ConnectResult &result)
{
    openSession(result);
    saveConnectData(result.ip, result.isPro, result.name, result.havePassword, result.byIp);
}

void VimblyClientMain::startConnectDevices(QString ip, bool isPro, QString name, bool havePassword,
                                           bool isPreviewV2Version, QString password)
{
    openSession(ConnectResult{ip, isPro, name, havePassword, false, isPreviewV2Version, password, false});
}

void VimblyClientMain::openSession(const ConnectResult &result)
{
    const QString &ip = result.ip;
    const bool isPro = result.isPro;
    const bool isPreviewV2Version = result.isPreviewV2Version;
    if (m_downloading) {
        // A file of the session this one replaces.
        m_downloadManager->pause();
        m_downloading = false;
    }
    ++m_connectGeneration;
    resetSessionInfo();
    m_sessionInfo.ip = ip;
    m_sessionInfo.name = result.name;
    m_sessionInfo.isPro = isPro;
    m_sessionInfo.isPreviewV2Version = isPreviewV2Version;
    // The password the receiver was given.
    m_sessionInfo.password = result.pincode;
    LOG_DEBUG() << "VimblyClientMain::startConnectDevices" << " isPreviewV2Version:"
                << (isPreviewV2Version ? "true" : "false") << (isPro ? "Talvex Pro receiver" : "old receiver");
    updateShortcutTip();
    m_previewControl = isPreviewV2Version ? static_cast<desktop_preview_control *>(m_previewV2)
                                          : static_cast<desktop_preview_control *>(m_preview);
    if (isPro)
        emit signalNotifyStatus(STATUS_CONNECTING);
    m_receiver.open(result);
}

void VimblyClientMain::saveConnectData(QString ip, bool, QString name, bool, bool byIp)
{
    LOG_DEBUG() << " byIP:" << ip << byIp;
    if (byIp)
        IPConnectDataHelper::instance()->add(ip, name);
}

void VimblyClientMain::connectManagerUpdateUI(int state)
{
    const int layout = SessionStateMachine::stateForKeepAlive(state);
    if (layout != 0)
        emit signalNotifyStatus(layout);
}

void VimblyClientMain::setNetworkProbe(std::function<QString()> networkName, std::function<QString()> localIp)
{
    m_networkName = std::move(networkName);
    m_localIpProbe = std::move(localIp);
}

void VimblyClientMain::checkNetwork()
{
    const QString name = m_networkName ? m_networkName() : m_hardInfo.getNetworkName();
    m_localIp = m_localIpProbe ? m_localIpProbe() : m_hardInfo.getLocalIp();
    const NetworkCheck::Result r = m_network.check(name, m_localIp);
    LOG_DEBUG() << "the network error count " << m_network.failures() << " ip " << m_localIp;
    if (r.textChanged) {
        QString text;
        switch (r.kind) {
        case NetworkCheck::EthernetText:
            text = tr("current network is Ethernet");
            break;
        case NetworkCheck::NamedText:
            text = tr("current network %1").arg(r.name);
            break;
        case NetworkCheck::ErrorText:
            text = tr("network error");
            break;
        }
        m_devicesWidget->setNetworkText(text);
        m_notFoundWidget->setNetworkText(text);
    }
    if (r.state != 0)
        emit signalNotifyStatus(r.state);
}

void VimblyClientMain::disconnectServer()
{
    stopMirror(true);
    if (m_downloading) {
        m_downloadManager->pause();
        if (m_messenger)
            m_messenger->sendShareFileState(0);
        m_downloading = false;
    }
    // Late reports of this session's transfer go to nobody.
    ++m_connectGeneration;
    if (m_previewControl && m_previewControl->isPreviewing())
        m_previewControl->stopPreview();
    ui->stackedWidget->setCurrentIndex(m_devicesWidget->isEmpty() ? devicepages::PageNotFound
                                                                   : devicepages::PageDevices);
    m_receiver.close();
    m_reconnectDialog.stopReconnect();
    resetSessionInfo();
    clearStartCommand();
    updateSupportMirrorUI();
    openDrawBoard(false);
    if (m_cameraPreview->isCameraEnabled()) {
        setCameraButtonState(false);
        LOG_DEBUG() << "disconnect to stop camera";
    }
    endCameraMonitor();
}

void VimblyClientMain::on_btn_disconnect_device_clicked()
{
    if (m_messenger)
        m_messenger->sendDisconnect();
    if (!m_sessionInfo.isPro)
        doSayByebye();
    emit signalNotifyStatus(STATUS_DISCONNECT);
}

void VimblyClientMain::doSayByebye()
{
    m_receiver.sayGoodbye(m_sessionInfo.ip, readClientName());
}

void VimblyClientMain::enterIPErrorEvent()
{
    LOG_DEBUG() << "VimblyClientMain::enterIPErrorEvent";
    m_connectHelper->setConnectFailedCountAdd();
    m_passwordDialog.move(dialogPos(&m_passwordDialog));
    m_passwordDialog.showError();
    emit signalNotifyStatus(STATUS_DISCONNECT);
    focusCurrentInput();
}

void VimblyClientMain::connectLimitEvent()
{
    showMessage(tr("Vimbly"), tr("Input limit reached."));
    if (!m_retryTimer->isActive())
        m_retryTimer->start(60000);
}

void VimblyClientMain::connectFailedRetryEvent()
{
    m_connectHelper->resetConnectFailedCount();
}

void VimblyClientMain::devicesWidgetConnecttingEvent()
{
    LOG_DEBUG() << "VimblyClientMain::devicesWidgetConnecttingEvent";
    hideIPConnectHistoryEvent();
    emit signalNotifyStatus(STATUS_CONNECTING_DIALOG);
}

void VimblyClientMain::dismissLoadingDialogEvent()
{
    LOG_DEBUG() << "VimblyClientMain::dismissLoadingDialogEvent";
    if (m_loadingDialog->isVisible())
        m_loadingDialog->reject();
}

void VimblyClientMain::changeNameEvent()
{
    emit signalNotifyStatus(STATUS_CLIENT_NAME_CHANGED);
}

void VimblyClientMain::showChangeNameDialog()
{
    m_changeNameDialog.move(dialogPos(&m_changeNameDialog));
    m_changeNameDialog.readClientName();
    m_changeNameDialog.setModal(true);
    m_changeNameDialog.show();
}

void VimblyClientMain::showMessage(QString title, QString msg)
{
    LOG_DEBUG() << "VimblyClientMain::showMessage" << " currentThreadId" << QThread::currentThreadId();
    // A request dialog and a message never stack.
    if (m_requestDialog && m_requestDialog->isVisible())
        m_requestDialog->reject();
    m_messageDialog->move(dialogPos(m_messageDialog));
    m_messageDialog->showMessage(title, msg);
}
