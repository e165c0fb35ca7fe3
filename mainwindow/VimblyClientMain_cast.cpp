// The cast from the connected page, its hot keys and the reconnect (CastControl);
// the wiring of the permission and invitation dialogs.
#include "mainwindow/VimblyClientMain.h"

#include "connection/Messenger.h"
#include "dialogs/DialogPublic.h"
#include "kits/logger.h"

#include <QTimer>

void VimblyClientMain::startMirror() { m_cast.start(); }
// False only from a failed cast (state 7): a restart may follow, and the
// desktop's granted screen stays for it.
void VimblyClientMain::stopMirror(bool stopVirtualMonitor) { m_cast.stop(!stopVirtualMonitor); }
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

    m_receiverReactions.wireTransfers();
    updateFullScreenUI();
}
