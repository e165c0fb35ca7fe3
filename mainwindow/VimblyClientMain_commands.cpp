// What the receiver reports through the control session, its invitations to
// share, and the files it offers.
#include "mainwindow/VimblyClientMain.h"

#include "app/settings.h"
#include "connection/Messenger.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogSaveFile.h"
#include "kits/logger.h"
#include "preview/desktop_preview_control.h"
#include "update/DownloadManager.h"

#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {
// An address longer than this is no file offer but noise.
const int kMaxOfferLength = 4096;
}

void VimblyClientMain::dealCMD(short code)
{
    receiverReport(ReceiverReport::decode(code));
}

void VimblyClientMain::dealCMD(short code, short value)
{
    receiverReport(ReceiverReport::decode(code, value));
}

void VimblyClientMain::dealCMD(short code, QString value)
{
    receiverReport(ReceiverReport::decode(code, value));
}

void VimblyClientMain::receiverReport(const ReceiverReport &r)
{
    static const char *const forms[] = {"without a value", "with a number", "with a text"};
    if (r.form == ReceiverReport::Bare)
        LOG_DEBUG() << "dealCMD:" << r.code;
    else if (r.form == ReceiverReport::Number)
        LOG_DEBUG() << "dealCMD code:" << r.code << " value::" << r.value;
    else
        LOG_DEBUG() << "dealCMD code:" << r.code << " value::" << r.text.left(256);
    switch (r.kind) {
    case ReceiverReport::LeftFullScreen:
        break;
    case ReceiverReport::Connected:
    case ReceiverReport::Disconnected:
    case ReceiverReport::InviteWithdrawn:
    case ReceiverReport::HeartbeatTimeout:
    case ReceiverReport::ConnectTimeout: {
        bool raiseLimit = false;
        const int state =
            m_session.stateForCommand(r.code, isMirroring(), m_reconnectDialog.isReconnecting(), &raiseLimit);
        if (raiseLimit && m_messenger)
            m_messenger->addTimeOutCount();
        if (state != 0)
            emit signalNotifyStatus(state);
        break;
    }
    case ReceiverReport::CastMode:
        m_sessionInfo.castMode = r.value;
        emit signalNotifyStatus(STATUS_CAST_MODE);
        break;
    case ReceiverReport::MirrorMode:
        m_sessionInfo.mirrorMode = r.value;
        emit signalNotifyStatus(STATUS_MIRROR_MODE);
        break;
    case ReceiverReport::MultiScreen:
        m_sessionInfo.multiScreen = r.value;
        emit signalNotifyStatus(STATUS_MULTI_SCREEN);
        break;
    case ReceiverReport::CastState:
        m_sessionInfo.castState = r.value;
        emit signalNotifyStatus(STATUS_CAST_STATE);
        break;
    case ReceiverReport::CastRequestAnswer:
        if (r.value >= 0 && r.value <= 2)
            emit signalNotifyStatus(r.value == 0 ? STATUS_REQUEST_REFUSED
                                                 : r.value == 1 ? STATUS_REQUEST_ALLOWED : STATUS_REQUEST_TIMEOUT);
        break;
    case ReceiverReport::Rotation:
        if (r.value != m_sessionInfo.rotation) {
            m_sessionInfo.rotation = r.value;
            if (m_previewControl && m_previewControl->isPreviewing())
                m_previewControl->resetServerRotation(r.value);
        }
        break;
    case ReceiverReport::SupportMirror:
        m_sessionInfo.supportMirror = r.value > 0;
        emit signalNotifyStatus(STATUS_SUPPORT_MIRROR);
        break;
    case ReceiverReport::DeviceName:
        if (r.text != m_sessionInfo.name) {
            m_sessionInfo.name = r.text;
            emit signalNotifyStatus(STATUS_DEVICE_NAME_CHANGED);
        }
        break;
    case ReceiverReport::Invitation:
        if (r.text == m_sessionInfo.name)
            emit signalNotifyStatus(STATUS_INVITE_CAST);
        else
            LOG_DEBUG() << "invite cast name is the server name";
        break;
    case ReceiverReport::FileOffer:
        downloadUrl = r.text;
        emit signalNotifyStatus(STATUS_RECEIVER_FILE);
        break;
    case ReceiverReport::Unknown:
        LOG_WARN() << "dealCMD: no such report" << forms[r.form] << ":" << r.code;
        break;
    }
}

void VimblyClientMain::inviteEffect(int state)
{
    switch (state) {
    case STATUS_INVITE_CAST:
        if (isMirroring()) {
            LOG_DEBUG() << "STATUS_INVITE_CAST isMIrroring return!";
            break;
        }
        if (readInviteCastAutoAccept() == 1) {
            emit signalNotifyStatus(STATUS_INVITE_ACCEPT);
            break;
        }
        m_inviteTimer->start(10000);
        m_inviteDialog->move(dialogPos(m_inviteDialog));
        m_inviteDialog->showReceivedInvite(tr("invite cast"), tr("%1,invite cast").arg(m_sessionInfo.name));
        break;
    case STATUS_INVITE_TIMEOUT:
        m_inviteTimer->stop();
        if (m_inviteDialog->isVisible())
            m_inviteDialog->reject();
        if (m_messenger)
            m_messenger->sendInviteCastTimeoutMsg();
        break;
    case STATUS_INVITE_CANCELLED:
        m_inviteTimer->stop();
        if (m_inviteDialog->isVisible())
            m_inviteDialog->reject();
        break;
    case STATUS_INVITE_ACCEPT:
        m_inviteTimer->stop();
        if (m_previewControl && m_previewControl->isPreviewing())
            m_previewControl->stopPreview();
        startMirror();
        if (m_inviteDialog->isVisible())
            m_inviteDialog->accept();
        if (m_messenger)
            m_messenger->sendInviteCastAllowMsg();
        break;
    case STATUS_INVITE_DENY:
        m_inviteTimer->stop();
        if (m_inviteDialog->isVisible())
            m_inviteDialog->reject();
        if (m_messenger)
            m_messenger->sendInviteCastDenyMsg();
        break;
    case STATUS_RECEIVER_FILE:
        receiveOfferedFile();
        break;
    default:
        break;
    }
}

void VimblyClientMain::allowInviteCastEvent()
{
    LOG_DEBUG() << "VimblyClientMain::allowInviteCastEvent";
    emit signalNotifyStatus(STATUS_INVITE_ACCEPT);
}

void VimblyClientMain::denyInviteCastEvent()
{
    LOG_DEBUG() << "VimblyClientMain::denyInviteCastEvent";
    emit signalNotifyStatus(STATUS_INVITE_DENY);
}

void VimblyClientMain::requestInviteCastTimoutEvent()
{
    LOG_DEBUG() << "VimblyClientMain::requestInviteCastTimoutEvent";
    emit signalNotifyStatus(STATUS_INVITE_TIMEOUT);
}

void VimblyClientMain::receiveOfferedFile()
{
    if (downloadUrl.isEmpty()) {
        LOG_DEBUG() << " the downloadUrl is null";
        return;
    }
    // The offer is held here: a second one while this dialog is open must
    // neither change its address nor its answer.
    const QString offer = downloadUrl;
    if (m_fileOfferOpen) {
        LOG_WARN() << "STATUS_RECEIVER_FILE: an offer is still open; this one is refused";
        if (m_messenger)
            m_messenger->sendReplyShareFile(2);
        return;
    }
    const QUrl url(offer, QUrl::TolerantMode);
    const QString host = url.host();
    if (offer.size() > kMaxOfferLength || !url.isValid()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || host != m_sessionInfo.ip) {
        // Only the connected receiver's own web address is fetched.
        LOG_WARN() << "STATUS_RECEIVER_FILE: refused an offer that is not a web address of the receiver";
        if (m_messenger)
            m_messenger->sendReplyShareFile(2);
        return;
    }
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(offer.toUtf8()));
    const QString name = DialogSaveFile::safeFileName(QFileInfo(path).fileName());
    LOG_DEBUG() << "STATUS_RECEIVER_FILE: path " << path.left(256) << " title_text " << name;

    m_saveFileDialog->move(dialogPos(m_saveFileDialog));
    makeTransient(m_saveFileDialog);
    m_saveFileDialog->showMessage(m_sessionInfo.name, name);
    // Shown in front of the window, raised or not.
    QTimer::singleShot(0, m_saveFileDialog, [this] { keepAbove(m_saveFileDialog); });
    const QString sessionIp = m_sessionInfo.ip;
    m_fileOfferOpen = true;
    const int result = m_saveFileDialog->exec();
    m_fileOfferOpen = false;
    if (m_sessionInfo.ip != sessionIp) {
        LOG_DEBUG() << "STATUS_RECEIVER_FILE: the session ended while the offer was open";
        return;
    }
    if (result == QDialog::Accepted) {
        const QString savePath = m_saveFileDialog->getSavePath();
        m_downloadManager->setDownloadSaveFile(savePath);
        LOG_DEBUG() << " save file path " << savePath;
        if (m_downloading) {
            // The new transfer pauses the running one: its receiver hears it ended.
            LOG_DEBUG() << "STATUS_RECEIVER_FILE: the running download gives way";
            if (m_messenger)
                m_messenger->sendShareFileState(0);
            m_downloading = false;
        }
        m_downloadSession = m_connectGeneration;
        m_downloadManager->download(url);
        if (m_messenger)
            m_messenger->sendReplyShareFile(1);
    } else {
        LOG_DEBUG() << "STATUS_RECEIVER_FILE time out ";
        if (m_messenger)
            m_messenger->sendReplyShareFile(2);
    }
}
