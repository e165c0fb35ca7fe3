/*
 * Takes in what the receiver sends over the control session and answers its invitations and file
 * offers. report() first stores a reported fact in the window's session info and then emits a
 * state. The state carries only a number, so its handlers read the details from the stored fields.
 * Invitation and file states come back through inviteEffect(), and the download's signals are tied
 * to the session that accepted the offer.
 */
#include "mainwindow/receiverreactions.h"

#include "app/settings.h"
#include "connection/Messenger.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogSaveFile.h"
#include "kits/logger.h"
#include "mainwindow/VimblyClientMain.h"
#include "preview/desktop_preview_control.h"
#include "update/DownloadManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {
// An address longer than this is no file offer but noise.
const int kMaxOfferLength = 4096;
} // namespace

void ReceiverReactions::report(const ReceiverReport &r)
{
    // The Unknown case indexes this array with r.form, so its order has to follow the form values.
    static const char *const forms[] = {"without a value", "with a number", "with a text"};
    if (r.form == ReceiverReport::Bare)
        LOG_DEBUG() << "dealCMD:" << r.code;
    else if (r.form == ReceiverReport::Number)
        LOG_DEBUG() << "dealCMD code:" << r.code << " value::" << r.value;
    else
        LOG_DEBUG() << "dealCMD code:" << r.code << " value::" << r.text.left(256);
    ReceiverSessionInfo &info = w.m_sessionInfo;
    switch (r.kind) {
    case ReceiverReport::LeftFullScreen:
        break;
    case ReceiverReport::Connected:
    case ReceiverReport::Disconnected:
    case ReceiverReport::InviteWithdrawn:
    case ReceiverReport::HeartbeatTimeout:
    case ReceiverReport::ConnectTimeout: {
        bool raiseLimit = false;
        // A heartbeat timeout during a cast or a reconnect gives state 0 and sets raiseLimit: the
        // messenger's timeout count is raised and the session goes on. Without either, the same
        // report gives a timeout or disconnect state.
        const int state = w.m_session.stateForCommand(r.code, w.isMirroring(), w.m_reconnectDialog.isReconnecting(),
                                                      &raiseLimit);
        if (raiseLimit && w.m_messenger)
            w.m_messenger->addTimeOutCount();
        if (state != 0)
            emit w.signalNotifyStatus(state);
        break;
    }
    case ReceiverReport::CastMode:
        // Kept for later: this state has no effect of its own, but startCast() reads castMode when
        // the user next starts a cast.
        info.castMode = r.value;
        emit w.signalNotifyStatus(STATUS_CAST_MODE);
        break;
    case ReceiverReport::MirrorMode:
        info.mirrorMode = r.value;
        emit w.signalNotifyStatus(STATUS_MIRROR_MODE);
        break;
    case ReceiverReport::MultiScreen:
        info.multiScreen = r.value;
        emit w.signalNotifyStatus(STATUS_MULTI_SCREEN);
        break;
    case ReceiverReport::CastState:
        info.castState = r.value;
        emit w.signalNotifyStatus(STATUS_CAST_STATE);
        break;
    case ReceiverReport::CastRequestAnswer:
        // 0, 1 and 2 become refused, allowed and timed out; any other value is dropped without a
        // state.
        if (r.value >= 0 && r.value <= 2)
            emit w.signalNotifyStatus(r.value == 0   ? STATUS_REQUEST_REFUSED
                                      : r.value == 1 ? STATUS_REQUEST_ALLOWED
                                                     : STATUS_REQUEST_TIMEOUT);
        break;
    case ReceiverReport::Rotation:
        // An unchanged rotation is not passed on. With no preview open the value is only stored,
        // and PreviewLauncher::apply() hands it over at the next start.
        if (r.value != info.rotation) {
            info.rotation = r.value;
            if (w.m_previewControl && w.m_previewControl->isPreviewing())
                w.m_previewControl->resetServerRotation(r.value);
        }
        break;
    case ReceiverReport::SupportMirror:
        info.supportMirror = r.value > 0;
        emit w.signalNotifyStatus(STATUS_SUPPORT_MIRROR);
        break;
    case ReceiverReport::DeviceName:
        if (r.text != info.name) {
            info.name = r.text;
            emit w.signalNotifyStatus(STATUS_DEVICE_NAME_CHANGED);
        }
        break;
    case ReceiverReport::Invitation:
        // An invitation counts only when its text equals the name held for the connected receiver;
        // otherwise it is logged and no state follows.
        if (r.text == info.name)
            emit w.signalNotifyStatus(STATUS_INVITE_CAST);
        else
            LOG_DEBUG() << "invite cast name is the server name";
        break;
    case ReceiverReport::FileOffer:
        // Stored before the signal because receiveOfferedFile() takes the address from this field.
        m_offer = r.text;
        emit w.signalNotifyStatus(STATUS_RECEIVER_FILE);
        break;
    case ReceiverReport::Unknown:
        LOG_WARN() << "dealCMD: no such report" << forms[r.form] << ":" << r.code;
        break;
    }
}

// The four states that end an invitation stop the timer first, so it cannot fire for one already
// settled. They touch the dialog only while it is visible, since an automatic acceptance never
// opened it.
void ReceiverReactions::inviteEffect(int state)
{
    DialogPublic *dialog = w.m_inviteDialog;
    switch (state) {
    case STATUS_INVITE_CAST:
        if (w.isMirroring()) {
            LOG_DEBUG() << "STATUS_INVITE_CAST isMIrroring return!";
            break;
        }
        // With automatic acceptance the invitation goes straight to the accept state, without
        // timer or dialog, and so takes the same path as a user's yes.
        if (readInviteCastAutoAccept() == 1) {
            emit w.signalNotifyStatus(STATUS_INVITE_ACCEPT);
            break;
        }
        // The user has 10000 ms to answer.
        w.m_inviteTimer->start(10000);
        dialog->move(w.dialogPos(dialog));
        dialog->showReceivedInvite(QCoreApplication::translate("VimblyClientMain", "invite cast"),
                                   QCoreApplication::translate("VimblyClientMain", "%1,invite cast")
                                       .arg(w.m_sessionInfo.name));
        break;
    case STATUS_INVITE_TIMEOUT:
        w.m_inviteTimer->stop();
        if (dialog->isVisible())
            dialog->reject();
        if (w.m_messenger)
            w.m_messenger->sendInviteCastTimeoutMsg();
        break;
    // The receiver withdrew the invitation itself, so unlike timeout and denial this sends no
    // message back.
    case STATUS_INVITE_CANCELLED:
        w.m_inviteTimer->stop();
        if (dialog->isVisible())
            dialog->reject();
        break;
    case STATUS_INVITE_ACCEPT:
        w.m_inviteTimer->stop();
        // An open preview is ended before the cast starts; startCast() likewise does not let the
        // two run together.
        if (w.m_previewControl && w.m_previewControl->isPreviewing())
            w.m_previewControl->stopPreview();
        w.startMirror();
        if (dialog->isVisible())
            dialog->accept();
        if (w.m_messenger)
            w.m_messenger->sendInviteCastAllowMsg();
        break;
    case STATUS_INVITE_DENY:
        w.m_inviteTimer->stop();
        if (dialog->isVisible())
            dialog->reject();
        if (w.m_messenger)
            w.m_messenger->sendInviteCastDenyMsg();
        break;
    case STATUS_RECEIVER_FILE:
        receiveOfferedFile();
        break;
    default:
        break;
    }
}

void ReceiverReactions::receiveOfferedFile()
{
    if (m_offer.isEmpty()) {
        LOG_DEBUG() << " the downloadUrl is null";
        return;
    }
    // The offer is held here: a second one while this dialog is open must
    // neither change its address nor its answer.
    const QString offer = m_offer;
    // exec() below runs its own event loop, so further reports arrive while the dialog is open.
    // This flag turns a second offer into a refusal instead of a nested dialog.
    if (m_offerOpen) {
        LOG_WARN() << "STATUS_RECEIVER_FILE: an offer is still open; this one is refused";
        if (w.m_messenger)
            w.m_messenger->sendReplyShareFile(2);
        return;
    }
    const QUrl url(offer, QUrl::TolerantMode);
    const QString host = url.host();
    // The host is compared as text with the session's address, so a host name is refused even if
    // it resolves to that address. The length limit counts characters of the undecoded offer.
    if (offer.size() > kMaxOfferLength || !url.isValid()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        || host != w.m_sessionInfo.ip) {
        // Only the connected receiver's own web address is fetched.
        LOG_WARN() << "STATUS_RECEIVER_FILE: refused an offer that is not a web address of the receiver";
        if (w.m_messenger)
            w.m_messenger->sendReplyShareFile(2);
        return;
    }
    // Decoding comes before the split into path parts, so an encoded slash separates too:
    // "a%2Fb.txt" becomes "a/b.txt", and fileName() yields "b.txt". safeFileName() then works on
    // that last part alone.
    const QString path = QString::fromUtf8(QByteArray::fromPercentEncoding(offer.toUtf8()));
    const QString name = DialogSaveFile::safeFileName(QFileInfo(path).fileName());
    LOG_DEBUG() << "STATUS_RECEIVER_FILE: path " << path.left(256) << " title_text " << name;

    DialogSaveFile *dialog = w.m_saveFileDialog;
    dialog->move(w.dialogPos(dialog));
    dialog->showMessage(w.m_sessionInfo.name, name);
    // Copied because the session info can change while exec() runs. If the address differs
    // afterwards, nothing is fetched and no reply is sent.
    const QString sessionIp = w.m_sessionInfo.ip;
    m_offerOpen = true;
    const int result = dialog->exec();
    m_offerOpen = false;
    if (w.m_sessionInfo.ip != sessionIp) {
        LOG_DEBUG() << "STATUS_RECEIVER_FILE: the session ended while the offer was open";
        return;
    }
    if (result == QDialog::Accepted) {
        const QString savePath = dialog->getSavePath();
        // The target path has to be set before download() below starts the transfer.
        w.m_downloadManager->setDownloadSaveFile(savePath);
        LOG_DEBUG() << " save file path " << savePath;
        if (w.m_downloading) {
            // The new transfer pauses the running one: its receiver hears it ended.
            LOG_DEBUG() << "STATUS_RECEIVER_FILE: the running download gives way";
            if (w.m_messenger)
                w.m_messenger->sendShareFileState(0);
            w.m_downloading = false;
        }
        // Stamped before download(), because the start handler compares this number. A start
        // signal sent from within the call would otherwise be judged by the previous transfer's
        // stamp.
        w.m_downloadSession = w.m_connectGeneration;
        w.m_downloadManager->download(url);
        if (w.m_messenger)
            w.m_messenger->sendReplyShareFile(1);
    } else {
        // A refusal by the user and a dialog that ran out both end here and send the same answer,
        // 2.
        LOG_DEBUG() << "STATUS_RECEIVER_FILE time out ";
        if (w.m_messenger)
            w.m_messenger->sendReplyShareFile(2);
    }
}

// Call this once per window: each further call would connect the handlers again, and the receiver
// would get every result twice.
void ReceiverReactions::wireTransfers()
{
    // A transfer belongs to the session that accepted its offer: what it
    // reports after that session ended is told to nobody.
    QObject::connect(w.m_downloadManager, &DownloadManager::EventDownloadStart, &w, [this] {
        LOG_DEBUG() << "download file start ";
        if (w.m_downloadSession == w.m_connectGeneration)
            w.m_downloading = true;
    });
    QObject::connect(w.m_downloadManager, &DownloadManager::EventDownloadError, &w, [this] {
        LOG_DEBUG() << "download file error";
        // disconnect() raises m_connectGeneration. A transfer stamped 4 that fails when the
        // counter is already 5 sends nothing and leaves m_downloading alone, since that flag may
        // by then belong to a newer transfer.
        if (w.m_downloadSession != w.m_connectGeneration)
            return;
        if (w.m_messenger)
            w.m_messenger->sendShareFileState(0);
        w.m_downloading = false;
        // Only a lack of space is shown to the user; other errors are logged and reported to the
        // receiver as 0.
        if (w.m_downloadManager->lastError() == DownloadError::NoSpace)
            w.showMessage(QCoreApplication::translate("VimblyClientMain", "receive file"),
                          QCoreApplication::translate("VimblyClientMain", "No room for the file!"));
    });
    QObject::connect(w.m_downloadManager, &DownloadManager::EventDownloadFinish, &w, [this](QString) {
        LOG_DEBUG() << "download file finish";
        if (w.m_downloadSession != w.m_connectGeneration)
            return;
        // 1 tells the receiver that the file arrived; failed, replaced and interrupted transfers
        // send 0.
        if (w.m_messenger)
            w.m_messenger->sendShareFileState(1);
        w.m_downloading = false;
    });
}
