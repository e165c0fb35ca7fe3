// Asking the receiver's permission (a cast, a receiver-screen preview, full
// screen, a file push) through PermissionRequest, its answers, and the
// full-screen button.
#include "mainwindow/VimblyClientMain.h"

#include "kits/logger.h"
#include "mainwindow/contentchoice.h"
#include "mainwindow/permissionrequest.h"
#include "preview/desktop_preview_control.h"
#include "ui_VimblyClientMain.h"

// Made on first need, when the request dialog and its timer exist.
PermissionRequest *VimblyClientMain::requests()
{
    // Later calls return the same object, so the two connections below are made once and a grant
    // is not acted on twice.
    if (m_requests)
        return m_requests;
    // The dialog placement is passed in as a function, so the request object can position its
    // dialog without knowing this window's class.
    m_requests = new PermissionRequest(m_requestDialog, m_requestTimer, [this](QWidget *d) { return dialogPos(d); },
                                       this);
    connect(m_requests, &PermissionRequest::messageWanted, this, &VimblyClientMain::showMessage);
    // A grant continues what the request was held up for: the cast, the preview or the file
    // choice. Other kinds start nothing here, and neither does a preview grant without a preview
    // control.
    connect(m_requests, &PermissionRequest::granted, this, [this](int kind) {
        if (kind == PermissionRequest::Cast)
            startMirror();
        else if (kind == PermissionRequest::Preview && m_previewControl)
            m_previewControl->startPreview(m_sessionInfo.ip, m_localIp, false);
        else if (kind == PermissionRequest::File)
            doPlayFile();
    });
    return m_requests;
}

// Asking for the kind does not create the request object; before the first use the answer is
// simply NoRequest.
int VimblyClientMain::requestKind() const { return m_requests ? m_requests->kind() : PermissionRequest::NoRequest; }
void VimblyClientMain::sendRequest(int kind) { requests()->send(kind, m_messenger); }

void VimblyClientMain::requestEffect(int state)
{
    // These two states change only what the full-screen button shows. Returning early keeps them
    // away from the permission request, which is not even created for them.
    if (state == STATUS_MULTI_SCREEN || state == STATUS_CAST_STATE) {
        updateFullScreenUI();
        return;
    }
    // A window picker still open is closed before the file push goes on; the state then carries on
    // to the request as usual.
    if (state == STATUS_PLAY_FILE)
        m_content->closePicker();
    requests()->apply(state, m_messenger, m_sessionInfo);
}

void VimblyClientMain::requestTimeoutEvent()
{
    LOG_DEBUG() << "VimblyClientMain::requestTimeoutEvent";
    emit signalNotifyStatus(STATUS_REQUEST_TIMEOUT);
}

void VimblyClientMain::cancelRequestEvent()
{
    LOG_DEBUG() << "VimblyClientMain::cancelRequestEvent";
    emit signalNotifyStatus(STATUS_REQUEST_CANCEL);
}

void VimblyClientMain::on_btn_fullscreen_clicked()
{
    // The button asks for the opposite of the current state: castState 2 means full screen, so a
    // click then cancels it. castState is not changed here, and the button is redrawn when
    // STATUS_CAST_STATE or STATUS_MULTI_SCREEN arrives.
    if (m_sessionInfo.castState == 2) {
        LOG_DEBUG() << "STATUS_CANCEL_FULLSCREEN";
        emit signalNotifyStatus(STATUS_CANCEL_FULLSCREEN);
    } else {
        LOG_DEBUG() << "STATUS_REQUEST_FULLSCREEN";
        emit signalNotifyStatus(STATUS_REQUEST_FULLSCREEN);
    }
}

void VimblyClientMain::updateFullScreenUI()
{
    // Needs both a running cast and more than one screen on the receiver: multiScreen 1 hides the
    // button during a cast, 2 shows it.
    const bool shown = isMirroring() && m_sessionInfo.multiScreen > 1;
    ui->btn_fullscreen->setVisible(shown);
    ui->label_fullscreen->setVisible(shown);
    // While hidden, the button keeps its old sheet and text; both are set again on the next call
    // that shows it.
    if (!shown)
        return;
    const bool full = m_sessionInfo.castState == 2;
    ui->btn_fullscreen->setStyleSheet(full ? m_restoreSheet : m_fullScreenSheet);
    ui->label_fullscreen->setText(full ? tr("restore") : tr("fullscreen"));
}
