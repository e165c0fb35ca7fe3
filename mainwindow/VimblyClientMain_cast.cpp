// Starting, watching, pausing, restarting and stopping the cast from the
// connected page; the cast, pause and mute hot keys.
#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "connection/Messenger.h"
#include "connection/desktop_mdns.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogShortcut.h"
#include "kits/logger.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/devicepages.h"
#include "mainwindow/widget_voice.h"
#include "mirror/stream/desktop_rtsp.h"
#include "preview/desktop_preview_control.h"
#include "ui_VimblyClientMain.h"
#include "update/DownloadManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

void VimblyClientMain::startMirror()
{
    if (m_previewControl && m_previewControl->isPreviewing()) {
        showMessage(QString(), tr("Please stop VU Rodave first!"));
        return;
    }
    // Without a receiver nothing starts, and discovery is left running.
    if (m_sessionInfo.ip.isEmpty())
        return;
    // An invitation or an answered request can come while a hot-key cast runs.
    if (isMirroring()) {
        LOG_DEBUG() << "isMirroring return !";
        return;
    }
    if (m_mdns)
        m_mdns->setPause(true);
    m_devicesWidget->setRefreshPaused(true);
    LOG_DEBUG() << "VimblyClientMain::startMirror" << m_sessionInfo.ip;

    if (m_sessionInfo.mirrorWindow != platform::desktopWindow())
        activateMirrorWindow(m_sessionInfo.mirrorWindow);
    m_receiver.startCast(m_sessionInfo.ip, m_sessionInfo.mirrorWindow, !m_sessionInfo.isPro);
    updateFullScreenUI();
}

void VimblyClientMain::stopMirror(bool)
{
    if (m_mdns)
        m_mdns->setPause(false);
    m_devicesWidget->setRefreshPaused(false);
    // Whatever the stopped cast still has queued, and a reconnect waiting on
    // it, no longer acts.
    m_receiver.stopCast();
    updateFullScreenUI();
}

bool VimblyClientMain::isPaused() const
{
    return m_receiver.isPaused();
}

void VimblyClientMain::mirroringStatus(int code)
{
    LOG_DEBUG() << "VimblyClientMain::mirroringStatus" << " status:" << code;
    if (code == MirrorFirstFrameSent) {
        LOG_DEBUG() << "the mirror success";
        emit signalNotifyStatus(STATUS_MIRROR_SUCCESS);
        return;
    }
    emit signalNotifyStatus(STATUS_MIRROR_ERROR);
    if (currentPage() != devicepages::PageConnected)
        return;
    // State 7 stopped this cast; a later stop or start ends what follows.
    const quint64 generation = m_receiver.castGeneration();
    if (code == MirrorConnectionLost) {
        LOG_DEBUG() << "STATUS_ERROR_STREAM_H264";
        // The receiver's user may have cut the cast: its "STOP_MIRROR" comes
        // within a second. The listener is read anew each time, because a
        // cast started meanwhile replaces it.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (m_receiver.stoppedByReceiver()) {
                LOG_DEBUG() << m_sessionInfo.ip << " is disconnected by user cutoff";
                m_reconnectDialog.stopReconnect();
                return;
            }
            if (generation != m_receiver.castGeneration() || currentPage() != devicepages::PageConnected) {
                LOG_DEBUG() << "the cast was stopped or started meanwhile: no reconnect";
                return;
            }
            QThread::msleep(5);
        }
        if (m_receiver.stoppedByReceiver())
            return;
        LOG_DEBUG() << "isReconnect is true,reset connect count";
        m_reconnectDialog.setReconnecting(true);
        m_reconnectDialog.move(dialogPos(&m_reconnectDialog));
        makeTransient(&m_reconnectDialog);
        m_reconnectDialog.showReconnectCount();
        keepAbove(&m_reconnectDialog);
        emit signalNotifyStatus(STATUS_MIRROR_RECONNECT);
        return;
    }
    if (code == MirrorSharedWindowClosed) {
        // The shared window is gone: the next cast shares the whole screen.
        setMirrorContent(ScreenContent);
        return;
    }
    if (m_reconnectDialog.isReconnecting()) {
        LOG_DEBUG() << "reconnect +++++++++++";
        m_reconnectDialog.showReconnectCount();
        keepAbove(&m_reconnectDialog);
        if (m_reconnectDialog.isReconnecting())
            emit signalNotifyStatus(STATUS_MIRROR_RECONNECT);
    }
}

void VimblyClientMain::castEffect(int state)
{
    switch (state) {
    case STATUS_MIRROR_PAUSE:
        ui->btn_share_pause->setChecked(true);
        m_pauseTip = tr("resume cast (%1)").arg(getPauseCastShortcut());
        ui->btn_share_pause->setToolTip(m_pauseTip);
        ui->label_connected_state->setText(tr("has stop mirror"));
        showMinimized();
        // The picture stops only once the window is out of it.
        QTimer::singleShot(300, this, [this, generation = m_receiver.castGeneration()] {
            if (m_session.current() != STATUS_MIRROR_PAUSE || generation != m_receiver.castGeneration()) {
                LOG_DEBUG() << "mirror pause but current is not STATUS_MIRROR_PAUSE";
                return;
            }
            LOG_DEBUG() << (m_receiver.pauseCast() ? "mirror pause!" : "mirror pause but no cast runs!");
        });
        moveIntoScreen();
        break;
    case STATUS_MIRROR_RESUME:
        ui->btn_share_pause->setChecked(false);
        m_pauseTip = tr("pause cast (%1)").arg(getPauseCastShortcut());
        ui->btn_share_pause->setToolTip(m_pauseTip);
        m_receiver.resumeCast();
        ui->label_connected_state->setText(tr("casting"));
        break;
    case STATUS_MIRROR_RECONNECT: {
        // At least 1001 ms between two restarts; the wait keeps the UI
        // thread, as a restart must not race another event.
        while (QDeadlineTimer::current().deadline() - m_lastRestartTick <= 1000)
            QThread::msleep(100);
        if (currentPage() == devicepages::PageConnected) {
            if (!isMirroring()) {
                showNormal();
                startMirror();
            }
        } else {
            m_reconnectDialog.stopReconnect();
        }
        m_lastRestartTick = QDeadlineTimer::current().deadline();
        break;
    }
    default:
        break;
    }
}

void VimblyClientMain::setMirroringLayout(bool mirroring)
{
    ui->widget_connectedPage_main_bottom->setVisible(!mirroring);
    ui->widget_connectedPage_share_bottom->setVisible(mirroring);
    if (mirroring) {
        ui->label_connected_state->setText(tr("casting"));
    } else {
        ui->btn_share_pause->setChecked(false);
        m_pauseTip = tr("pause cast (%1)").arg(getPauseCastShortcut());
        ui->btn_share_pause->setToolTip(m_pauseTip);
        ui->label_connected_state->setText(tr("connected"));
    }
    const bool offerContent = !mirroring && isExtendScreenSupported();
    ui->btn_mirror_select->setVisible(offerContent);
    ui->btn_mirror_select_text->setVisible(offerContent);
    ui->label_source->setVisible(offerContent);
}

void VimblyClientMain::on_btn_screen_share_clicked()
{
    emit signalNotifyStatus(STATUS_START_MIRROR);
}

void VimblyClientMain::on_btn_share_stop_clicked()
{
    emit signalNotifyStatus(STATUS_MIRROR_STOP);
}

void VimblyClientMain::on_btn_share_pause_clicked(bool)
{
    if (!isMirroring())
        return;
    emit signalNotifyStatus(m_receiver.isPaused() ? STATUS_MIRROR_RESUME : STATUS_MIRROR_PAUSE);
}

void VimblyClientMain::shortCutKeyPressedCtrlE()
{
    LOG_DEBUG() << "VimblyClientMain::shortCutKeyPressedCtrlE";
    if (currentPage() != devicepages::PageConnected)
        return;
    emit signalNotifyStatus(isMirroring() ? STATUS_MIRROR_STOP_RESTORE : STATUS_START_MIRROR);
}

void VimblyClientMain::shortCutKeyPressedCtrlP()
{
    LOG_DEBUG() << "VimblyClientMain::shortCutKeyPressedCtrlP";
    if (currentPage() != devicepages::PageConnected || ui->btn_share_pause->isHidden() || !isMirroring())
        return;
    emit signalNotifyStatus(m_receiver.isPaused() ? STATUS_MIRROR_RESUME : STATUS_MIRROR_PAUSE);
}

void VimblyClientMain::shortCutKeyMute()
{
    saveSetting(QStringLiteral("/other/volume"), readVolumeSetting() != 0 ? QStringLiteral("0") : QStringLiteral("50"));
    const int volume = readVolumeSetting();
    m_voiceWidget->setSliderPosition(volume);
    ui->btn_voice->setStyleSheet(volume == 0 ? m_muteSheet : m_voiceSheet);
}

void VimblyClientMain::cancelReconnectEvent()
{
    LOG_DEBUG() << "VimblyClientMain::cancelReconnectEvent";
    stopMirror(true);
}

void VimblyClientMain::initCastConnections()
{
    connect(m_requestDialog, &DialogPublic::cancelRequestSignal, this, &VimblyClientMain::cancelRequestEvent);
    connect(m_requestTimer, &QTimer::timeout, this, &VimblyClientMain::requestTimeoutEvent);
    connect(m_inviteDialog, &DialogPublic::denyInviteCastSignal, this, &VimblyClientMain::denyInviteCastEvent);
    connect(m_inviteDialog, &DialogPublic::allowInviteCastSignal, this, &VimblyClientMain::allowInviteCastEvent);
    connect(m_inviteTimer, &QTimer::timeout, this, &VimblyClientMain::requestInviteCastTimoutEvent);

    const QString sheet = QStringLiteral("QPushButton#btn_fullscreen{background:none;border-image:url(:/res/ui/%1);}"
                                         "QPushButton#btn_fullscreen:hover{border-image:url(:/res/ui/%2);}");
    m_restoreSheet = sheet.arg(QStringLiteral("connected_control_cancel_full_btn_normal.png"),
                               QStringLiteral("connected_control_cancel_full_btn_pressed.png"));
    m_fullScreenSheet = sheet.arg(QStringLiteral("connected_control_screen_full_btn_normal.png"),
                                  QStringLiteral("connected_control_screen_full_btn_pressed.png"));

    connect(&m_shortcutDialog, &DialogShortcut::signal_start_cast, this, &VimblyClientMain::shortCutKeyPressedCtrlE);
    connect(&m_shortcutDialog, &DialogShortcut::signal_pause_cast, this, &VimblyClientMain::shortCutKeyPressedCtrlP);
    connect(&m_shortcutDialog, &DialogShortcut::signal_mute, this, &VimblyClientMain::shortCutKeyMute);

    // A transfer belongs to the session that accepted its offer: what it
    // reports after that session ended is told to nobody.
    connect(m_downloadManager, &DownloadManager::EventDownloadStart, this, [this] {
        LOG_DEBUG() << "download file start ";
        if (m_downloadSession == m_connectGeneration)
            m_downloading = true;
    });
    connect(m_downloadManager, &DownloadManager::EventDownloadError, this, [this] {
        LOG_DEBUG() << "download file error";
        if (m_downloadSession != m_connectGeneration)
            return;
        if (m_messenger)
            m_messenger->sendShareFileState(0);
        m_downloading = false;
        if (m_downloadManager->lastError() == DownloadError::NoSpace)
            showMessage(tr("receive file"), tr("No room for the file!"));
    });
    connect(m_downloadManager, &DownloadManager::EventDownloadFinish, this, [this](QString) {
        LOG_DEBUG() << "download file finish";
        if (m_downloadSession != m_connectGeneration)
            return;
        if (m_messenger)
            m_messenger->sendShareFileState(1);
        m_downloading = false;
    });
    updateFullScreenUI();
}
