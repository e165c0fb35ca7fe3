/*
 * Carries out what a session state means for the main window. apply() lets the state machine
 * record the state, looks up its effect and either acts on the window directly or passes the state
 * to the part that handles requests, invitations, casts or previews. Many of these effects read
 * the window's session info, so reports must be stored there before their state is announced.
 * disconnect() is the counterpart of showConnectedPage() and takes the session apart in a fixed
 * order.
 */
#include "mainwindow/sessionreactions.h"

#include "connection/ConnectServerHelper.h"
#include "connection/Messenger.h"
#include "dialogs/DialogLoading.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/devicepages.h"
#include "platform/windowstacking.h"
#include "preview/desktop_preview_control.h"
#include "preview/desktop_preview_v2.h"
#include "ui_VimblyClientMain.h"
#include "update/DownloadManager.h"

#include <QCoreApplication>
#include <QTimer>

void SessionReactions::apply(int state)
{
    LOG_DEBUG() << "VimblyClientMain::updateLayoutStatus" << " state:" << state;
    // enter() records and announces every number, but returns false outside 1 to 40, and then
    // nothing happens here.
    if (!w.m_session.enter(state))
        return;
    switch (SessionStateMachine::effectOf(state)) {
    case SessionStateMachine::LoadingPage:
        w.updateLoading(QCoreApplication::translate("VimblyClientMain", "Connectting"));
        break;
    case SessionStateMachine::TimeoutThenDisconnect:
        w.showMessage(QCoreApplication::translate("VimblyClientMain", "Vimbly"),
                      QCoreApplication::translate("VimblyClientMain", "connect time out!!"));
        // The session is taken down before the connect flow hears of the timeout, so whatever
        // timedOut() does begins from a disconnected window.
        w.disconnectServer();
        w.m_connectFlow.timedOut();
        break;
    case SessionStateMachine::ConnectedPage:
        showConnectedPage();
        break;
    case SessionStateMachine::Disconnect:
        w.m_frame.restoreBoundAfresh();
        w.disconnectServer();
        break;
    case SessionStateMachine::NetworkLost:
        w.disconnectServer();
        // Paused after the disconnect and lifted again by NetworkBack.
        w.m_devicesWidget->setRefreshPaused(true);
        w.m_notFoundWidget->setNetworkOk(false);
        w.showEmptyEvent();
        break;
    case SessionStateMachine::NetworkBack:
        // One refresh is asked for at once when the network returns.
        w.m_devicesWidget->refreshDevices();
        w.m_devicesWidget->setRefreshPaused(false);
        w.m_notFoundWidget->setNetworkOk(true);
        break;
    case SessionStateMachine::ResendClientInfo:
        if (w.m_messenger)
            w.m_messenger->senClientInfor();
        break;
    case SessionStateMachine::DeviceRenamed:
        w.ui->label_name->setText(w.m_sessionInfo.name);
        updateShortcutTip();
        break;
    case SessionStateMachine::LoadingDialog:
        placeAndShowLoading();
        break;
    case SessionStateMachine::SupportMirrorUi:
        updateSupportMirrorUI();
        break;
    case SessionStateMachine::Exit:
        w.exitApp();
        break;
    case SessionStateMachine::StartCast:
        startCast();
        break;
    case SessionStateMachine::CastStarted:
        // The success report can arrive after the user has left the connected page. The cast then
        // belongs to no visible session and is stopped instead of shown.
        if (w.currentPage() == devicepages::PageConnected) {
            w.showMinimized();
            w.m_frame.restoreBoundAfresh();
            w.m_reconnectDialog.stopReconnect();
            w.setMirroringLayout(true);
        } else {
            LOG_DEBUG() << "mirror success on Device list page!!!!!";
            w.stopMirror(true);
        }
        break;
    case SessionStateMachine::CastFailed: {
        LOG_DEBUG() << ".....STATUS_MIRROR_ERROR";
        // A lost cast is nothing the user asked for: the window comes to
        // the front with the keys only if this program had them.
        const bool hadKeys = platform::keysWithThisProgram();
        // hadKeys was read before these calls, because changing the layout and ending the cast can
        // move the keyboard focus and spoil the answer.
        w.setMirroringLayout(false);
        w.stopMirror(false);
        w.restoreWindow(hadKeys);
        w.raiseToTop(hadKeys);
        break;
    }
    case SessionStateMachine::StopCast:
    case SessionStateMachine::StopCastRestore:
        w.moveIntoScreen();
        w.stopMirror(true);
        w.setMirroringLayout(false);
        // The hot key is the user's, pressed wherever the keys are.
        if (SessionStateMachine::effectOf(state) == SessionStateMachine::StopCastRestore) {
            w.showNormal();
            w.raiseToTop(true);
        } else {
            w.raiseToTop();
        }
        break;
    case SessionStateMachine::ReceiverStartsCast:
        receiverStartsCast();
        break;
    case SessionStateMachine::PauseCast:
    case SessionStateMachine::ResumeCast:
    case SessionStateMachine::RestartCast:
        w.castEffect(state);
        break;
    case SessionStateMachine::RequestRefused:
    case SessionStateMachine::RequestAllowed:
    case SessionStateMachine::RequestTimedOut:
    case SessionStateMachine::RequestCancelled:
    case SessionStateMachine::RequestFullScreen:
    case SessionStateMachine::CancelFullScreen:
    case SessionStateMachine::FullScreenUi:
    case SessionStateMachine::PlayFile:
        w.requestEffect(state);
        break;
    case SessionStateMachine::Invited:
    case SessionStateMachine::InviteTimedOut:
    case SessionStateMachine::InviteWithdrawn:
    case SessionStateMachine::InviteAccepted:
    case SessionStateMachine::InviteDenied:
    case SessionStateMachine::ReceiverFile:
        w.m_receiverReactions.inviteEffect(state);
        break;
    case SessionStateMachine::StartPreview:
    case SessionStateMachine::PreviewPolicy:
        w.previewEffect(state);
        break;
    case SessionStateMachine::NoEffect:
        break;
    }
}

// Starts a cast at the user's wish, subject to the receiver's policy. A running cast makes it a
// no-op, and an open preview has to be stopped by the user first.
void SessionReactions::startCast()
{
    LOG_DEBUG() << "statr mirror";
    if (w.isMirroring()) {
        LOG_DEBUG() << "isMirroring return !";
        return;
    }
    if (w.m_previewControl && w.m_previewControl->isPreviewing()) {
        w.showMessage(QString(), QCoreApplication::translate("VimblyClientMain", "Please stop VU Rodave first!"));
        return;
    }
    const ReceiverSessionInfo &info = w.m_sessionInfo;
    // A receiver without isPro has no policy to obey. Otherwise castMode 0 refuses, 1 starts at
    // once and 2 asks first; other values start nothing and show nothing.
    if (!info.isPro) {
        w.startMirror();
    } else if (info.castMode == 0) {
        w.showMessage(QCoreApplication::translate("VimblyClientMain", "quanxian"),
                      QCoreApplication::translate("VimblyClientMain", "Server has disabled this feature!"));
    } else if (info.castMode == 1) {
        w.startMirror();
    } else if (info.castMode == 2) {
        // 0 is the value of PermissionRequest::Cast; the cast itself waits for the answer.
        w.sendRequest(0);
    }
}

// The receiver itself wants this cast, so castMode is not consulted, unlike in startCast().
void SessionReactions::receiverStartsCast()
{
    if (w.isMirroring())
        return;
    if (w.m_previewControl && w.m_previewControl->isPreviewing()) {
        w.showMessage(QString(), QCoreApplication::translate("VimblyClientMain", "Please stop VU Rodave first!"));
        return;
    }
    w.startMirror();
}

void SessionReactions::showConnectedPage()
{
    Ui::VimblyClientMain *ui = w.ui;
    const ReceiverSessionInfo &info = w.m_sessionInfo;
    // A connection has succeeded, so earlier failures no longer count.
    w.m_connectHelper->resetConnectFailedCount();
    ui->stackedWidget->setCurrentIndex(devicepages::PageConnected);
    w.setMirroringLayout(false);
    w.setMirrorContent(VimblyClientMain::ScreenContent);
    // A name of nothing but blanks counts as empty. The address is then centred vertically in
    // place of sitting at the top under the name; its horizontal alignment is kept in both cases.
    if (info.name.trimmed().isEmpty()) {
        ui->label_name->hide();
        ui->label_ip->setAlignment(Qt::AlignVCenter | (ui->label_ip->alignment() & Qt::AlignHorizontal_Mask));
    } else {
        ui->label_name->show();
        ui->label_ip->setAlignment(Qt::AlignTop | (ui->label_ip->alignment() & Qt::AlignHorizontal_Mask));
    }
    // The receiver names itself: shown as plain text.
    ui->label_name->setTextFormat(Qt::PlainText);
    ui->label_name->setText(info.name);
    ui->label_ip->setText(info.ip);
    w.m_devicesWidget->clearInput();
    w.m_notFoundWidget->clearInput();
    w.updateFullScreenUI();

    // 0 means that no start command applies to this receiver, and the page just waits for the
    // user.
    const int mode = w.m_startCommand.modeToStartFor(info.ip, VimblyClientMain::isExtendScreenSupported());
    if (mode != 0) {
        const QString address = w.m_startCommand.address;
        VimblyClientMain *window = &w;
        // The command runs a second after the page is shown. With the window as context object, Qt
        // drops the call if the window is destroyed first.
        QTimer::singleShot(1000, window, [window, mode, address] {
            StartCommandState &command = window->m_startCommand;
            // Within that second the command may have been cleared by a disconnect or replaced by
            // another; the copied mode and address reveal both.
            if (command.mode != mode || command.address != address)
                return;
            LOG_DEBUG() << (mode == 1 ? "cmd start mirror::" : "cmd start extend mirror::") << address;
            // Cleared before the signal, so a command runs once and a later reconnect does not
            // repeat it.
            command.mode = 0;
            // Mode 2 opens the receiver's screen, mode 3 casts the extended screen, and the
            // remaining modes cast with the content set above.
            if (mode == 2) {
                emit window->signalNotifyStatus(STATUS_START_TV_MIRROR);
                return;
            }
            if (mode == 3)
                window->setMirrorContent(VimblyClientMain::ExtendContent);
            emit window->signalNotifyStatus(STATUS_START_MIRROR);
        });
    }
    if (VimblyClientMain::isWin8Up())
        w.startCameraMonitor();
    else
        ui->btn_camera->hide();
}

void SessionReactions::updateShortcutTip()
{
    // The desktop-shortcut button's tip names the receiver; texts shown as
    // rich text get the name escaped.
    const ReceiverSessionInfo &info = w.m_sessionInfo;
    // The address stands in for a receiver that has no name.
    const QString receiver = info.name.isEmpty() ? info.ip : info.name;
    const QString tip = QCoreApplication::translate("VimblyClientMain", "Add a shortcut to the desktop for %1");
    w.ui->btn_shortcut->setToolTip(tip.arg(receiver.toHtmlEscaped()));
}

void SessionReactions::updateSupportMirrorUI()
{
    w.ui->widget_tv_mirror->setVisible(w.m_sessionInfo.supportMirror);
    w.ui->widget_tvmirror_extend->setVisible(w.m_sessionInfo.supportMirror);
    // The width is truncated to whole pixels: at a scale of 1.5, 23 gives 34.5 and so 34.
    w.ui->btn_mirror_select->setFixedWidth(int(23 * w.m_scale));
}

void SessionReactions::placeAndShowLoading()
{
    w.m_loadingDialog->move(w.dialogPos(w.m_loadingDialog));
    // The user's connect, also one that the start-up made.
    w.userOpens(w.m_loadingDialog);
    w.m_loadingDialog->showLoading(true);
}

// Ends the session from the window's side. The cast and the transfer stop while the messenger can
// still be told; the control session is closed only afterwards.
void SessionReactions::disconnect()
{
    w.stopMirror(true);
    if (w.m_downloading) {
        w.m_downloadManager->pause();
        if (w.m_messenger)
            w.m_messenger->sendShareFileState(0);
        w.m_downloading = false;
    }
    // Late reports of this session's transfer go to nobody.
    ++w.m_connectGeneration;
    if (w.m_previewControl && w.m_previewControl->isPreviewing())
        w.m_previewControl->stopPreview();
    // The page depends on whether the device list has anything to show.
    w.ui->stackedWidget->setCurrentIndex(w.m_devicesWidget->isEmpty() ? devicepages::PageNotFound
                                                                       : devicepages::PageDevices);
    ReceiverSession &receiver = w.m_receiver;
    receiver.endControlSession();
    receiver.endKeepAlive();
    w.m_reconnectDialog.stopReconnect();
    // Has to precede updateSupportMirrorUI() below, which reads supportMirror from this info;
    // otherwise the buttons would still follow the old receiver.
    w.resetSessionInfo();
    // Also makes a start command still waiting in showConnectedPage()'s timer fail its comparison.
    w.clearStartCommand();
    receiver.endHeartbeat();
    updateSupportMirrorUI();
    receiver.endFilePush();
    w.openDrawBoard(false);
    if (w.m_cameraPreview->isCameraEnabled()) {
        w.setCameraButtonState(false);
        LOG_DEBUG() << "disconnect to stop camera";
    }
    w.endCameraMonitor();
}
