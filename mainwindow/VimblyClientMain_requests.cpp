// Asking the receiver's permission (a cast, a receiver-screen preview, full
// screen, a file push), its answers, and the full-screen button.
#include "mainwindow/VimblyClientMain.h"

#include "connection/Messenger.h"
#include "dialogs/DialogPublic.h"
#include "kits/logger.h"
#include "mirror/picker/StartMirror.h"
#include "preview/desktop_preview_control.h"
#include "ui_VimblyClientMain.h"

#include <QThread>
#include <QTimer>

namespace {
enum RequestKind { NoRequest = -1, RequestCast = 0, RequestPreview = 1, RequestFullScreen = 2, RequestFile = 3 };
}

void VimblyClientMain::showCastRequestDialog(QString title, QString msg)
{
    m_requestDialog->move(dialogPos(m_requestDialog));
    m_requestDialog->showCastRequest(title, msg);
}

void VimblyClientMain::sendRequest(int kind)
{
    if (kind != RequestFullScreen) {
        LOG_DEBUG() << "VimblyClientMain::updateLayoutStatus" << " CAST_AUTH_MODE_REQUEST currentThreadId"
                    << QThread::currentThreadId();
    }
    m_requestKind = kind;
    if (m_messenger) {
        if (kind == RequestPreview)
            m_messenger->sendRequestTVMirrorMsg();
        else if (kind == RequestFullScreen)
            m_messenger->sendRequestFullScreenMsg();
        else
            m_messenger->sendRequestCast();
    }
    m_requestTimer->start(11000);
    showCastRequestDialog(kind == RequestCast || kind == RequestFile ? tr("request cast") : tr("request mirror"),
                          tr("Waiting for cast permission..."));
}

void VimblyClientMain::requestEffect(int state)
{
    switch (state) {
    case STATUS_REQUEST_REFUSED:
        m_requestTimer->stop();
        // The request is answered: a later "allowed" finds nothing to start.
        m_requestKind = NoRequest;
        if (m_requestDialog->isVisible()) {
            m_requestDialog->reject();
            showMessage(tr("cast result"), tr("Request is refused!"));
        }
        break;
    case STATUS_REQUEST_ALLOWED: {
        m_requestTimer->stop();
        m_requestDialog->accept();
        const int kind = m_requestKind;
        m_requestKind = NoRequest;
        if (kind == NoRequest) {
            LOG_INFO() << "VimblyClientMain: an allowed answer without a pending request starts nothing";
        }
        if (kind == RequestCast)
            startMirror();
        else if (kind == RequestPreview && m_previewControl)
            m_previewControl->startPreview(m_sessionInfo.ip, m_localIp, false);
        else if (kind == RequestFile)
            doPlayFile();
        break;
    }
    case STATUS_REQUEST_TIMEOUT:
        m_requestTimer->stop();
        m_requestKind = NoRequest;
        if (m_requestDialog->isVisible()) {
            m_requestDialog->reject();
            showMessage(tr("cast result"), tr("Request timeout!"));
        }
        break;
    case STATUS_REQUEST_CANCEL:
        m_requestTimer->stop();
        m_requestKind = NoRequest;
        if (m_messenger)
            m_messenger->senCancelRequestMsg();
        break;
    case STATUS_REQUEST_FULLSCREEN:
        if (m_sessionInfo.castMode == 0) {
            showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        } else if (m_sessionInfo.castMode == 1) {
            // Sharing is free: the receiver is only told, nothing waits.
            m_requestKind = RequestFullScreen;
            if (m_messenger)
                m_messenger->sendRequestFullScreenMsg();
        } else if (m_sessionInfo.castMode == 2) {
            sendRequest(RequestFullScreen);
        }
        break;
    case STATUS_CANCEL_FULLSCREEN:
        if (m_messenger)
            m_messenger->sendCancelFullScreenMsg();
        break;
    case STATUS_MULTI_SCREEN:
    case STATUS_CAST_STATE:
        updateFullScreenUI();
        break;
    case STATUS_PLAY_FILE:
        if (m_windowPicker && m_windowPicker->isVisible()) {
            castWindowSelect(0);
            m_windowPicker->HideIt();
        }
        if (!m_sessionInfo.isPro) {
            doPlayFile();
        } else if (m_sessionInfo.castMode == 0) {
            showMessage(tr("quanxian"), tr("Server has disabled this feature!"));
        } else if (m_sessionInfo.castMode == 1) {
            doPlayFile();
        } else if (m_sessionInfo.castMode == 2) {
            sendRequest(RequestFile);
        }
        break;
    default:
        break;
    }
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
    const bool shown = isMirroring() && m_sessionInfo.multiScreen > 1;
    ui->btn_fullscreen->setVisible(shown);
    ui->label_fullscreen->setVisible(shown);
    if (!shown)
        return;
    if (m_sessionInfo.castState == 2) {
        ui->btn_fullscreen->setStyleSheet(m_restoreSheet);
        ui->label_fullscreen->setText(tr("restore"));
    } else {
        ui->btn_fullscreen->setStyleSheet(m_fullScreenSheet);
        ui->label_fullscreen->setText(tr("fullscreen"));
    }
}
