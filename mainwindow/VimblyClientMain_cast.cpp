// The cast from the connected page, its hot keys and the reconnect (CastControl);
// the received file's transfer.
#include "mainwindow/VimblyClientMain.h"

#include "connection/Messenger.h"
#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "update/DownloadManager.h"

#include <QTimer>

void VimblyClientMain::startMirror() { m_cast.start(); }
void VimblyClientMain::stopMirror(bool) { m_cast.stop(); }
bool VimblyClientMain::isPaused() const { return m_receiver.isPaused(); }
void VimblyClientMain::mirroringStatus(int code) { m_cast.status(code); }
void VimblyClientMain::castEffect(int state) { m_cast.effect(state); }
void VimblyClientMain::setMirroringLayout(bool mirroring) { m_cast.setLayout(mirroring); }
void VimblyClientMain::on_btn_screen_share_clicked() { m_cast.shareClicked(); }
void VimblyClientMain::on_btn_share_stop_clicked() { m_cast.stopClicked(); }
void VimblyClientMain::on_btn_share_pause_clicked(bool) { m_cast.pauseClicked(); }
void VimblyClientMain::shortCutKeyPressedCtrlE() { m_cast.hotKeyCast(); }
void VimblyClientMain::shortCutKeyPressedCtrlP() { m_cast.hotKeyPause(); }
void VimblyClientMain::shortCutKeyMute() { m_cast.hotKeyMute(); }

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
    m_cast.wire();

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
