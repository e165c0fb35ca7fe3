/*
 * Runs one update check at a time: checkUpdate posts a form to the endpoint, and either the reply
 * or the timer ends the check. A complete body goes to VersionUpdate, whose signals the
 * constructor wires to the two windows, the owner widget and the install step. m_reply marks the
 * current request and is shared by all of these paths; it is cleared before an answer goes out, so
 * a request that was replaced or timed out is not answered again. After an offer, the message
 * window either starts the download or brings the owner back.
 */
#include "update/UpdateManager.h"

#include "app/HardInfoManager.h"
#include "kits/httpexchange.h"
#include "kits/logger.h"
#include "update/DownloadManager.h"
#include "update/UpdateMessageDialog.h"
#include "update/UpdateProgressDialog.h"
#include "update/VersionUpdate.h"
#include "update/updateinstall.h"
#include "update/updatelog.h"
#include "update/updatemanifest.h"

#include <QLocale>
#include <QThread>
#include <QUrl>

// The two windows are created without a parent, so the destructor deletes them, while
// VersionUpdate is a child of this object and goes with it. An owner that is no widget leaves
// m_owner null, and hiding and showing it then do nothing.
UpdateManager::UpdateManager(QObject *owner)
    : m_versionUpdate(new VersionUpdate(this)),
      m_progressDialog(new UpdateProgressDialog),
      m_messageDialog(new UpdateMessageDialog),
      m_owner(qobject_cast<QWidget *>(owner))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &UpdateManager::checkTimeout);

    // Direct connections run the window's slot inside the emit, so the label is already set when
    // the emitting code goes on, for example before the digest of a finished download is computed.
    VersionUpdate *v = m_versionUpdate;
    UpdateProgressDialog *p = m_progressDialog;
    connect(v, &VersionUpdate::EventCheckingFileFailed, p, &UpdateProgressDialog::EventCheckingFileFailed,
            Qt::DirectConnection);
    connect(v, &VersionUpdate::EventCheckingFile, p, &UpdateProgressDialog::EventCheckingFile,
            Qt::DirectConnection);
    connect(v, &VersionUpdate::EventDownloadStart, p, &UpdateProgressDialog::EventDownloadStart,
            Qt::DirectConnection);
    connect(v, &VersionUpdate::EventDownloadFinish, p, &UpdateProgressDialog::EventDownloadFinish,
            Qt::DirectConnection);
    connect(v, &VersionUpdate::EventDownloadError, p, &UpdateProgressDialog::EventDownloadError,
            Qt::DirectConnection);
    connect(v, &VersionUpdate::EventDownloadProgress, p, &UpdateProgressDialog::EventDownloadProgress,
            Qt::DirectConnection);
    // A download the disk has no room for says so.
    connect(
        v, &VersionUpdate::EventDownloadError, p,
        [v, p] {
            // Slots run in the order they were connected, so this one follows the general
            // EventDownloadError slot above and replaces its text. Connected earlier, it would be
            // overwritten.
            if (v->downloadManager()->lastError() == DownloadError::NoSpace)
                p->EventDownloadNoSpace();
        },
        Qt::DirectConnection);

    // The offer is filled and shown before the owner hides and is told.
    connect(v, &VersionUpdate::EventNewVersion, m_messageDialog, &UpdateMessageDialog::Slot_EventNewVersion,
            Qt::DirectConnection);

    // This connection has to stay below the dialog's: both listen to the same signal and the order
    // of connecting decides which runs first.
    connect(v, &VersionUpdate::EventNewVersion, this, [this] {
        if (m_owner)
            m_owner->hide();
        emit signalNewVersion();
    });
    // VersionUpdate emits this signal only after the digest has matched, so the path that arrives
    // here belongs to a checked file.
    connect(v, &VersionUpdate::EventDownloadFinish, this, [](QString path) { installUpdate(path); });
    connect(m_messageDialog, &UpdateMessageDialog::EventdownLoadVersion, v, &VersionUpdate::downloadPackage);
    connect(m_messageDialog, &UpdateMessageDialog::EventIgnore, this, &UpdateManager::showOwner);
    connect(m_messageDialog, &UpdateMessageDialog::EventCancel, this, &UpdateManager::showOwner);
    connect(v, &VersionUpdate::EventAlreadyNewestVersion, this, [this] {
        LOG_DEBUG() << "already newest version";
        emit EventAlreadyNewestVersion();
    });
    // Signal to signal: an unusable reply is reported in the same way as a failed request.
    connect(v, &VersionUpdate::EventServiceError, this, &UpdateManager::sinnalNetworkError);
    // A progress window closed after a failure must not leave the program invisible.
    connect(p, &QDialog::rejected, this, [this] {
        if (m_progressDialog->hasFailed())
            showOwner();
    });
}

// The request goes first, so that it can no longer report to an object that is being taken apart.
UpdateManager::~UpdateManager()
{
    dropReply();
    delete m_progressDialog;
    delete m_messageDialog;
}

// m_owner is a QPointer and turns null when the main window is destroyed earlier, so a late call
// does nothing.
void UpdateManager::showOwner()
{
    if (m_owner)
        m_owner->show();
}

// Ends the current request without an answer, and does nothing when there is none. m_reply is
// cleared and the signals are disconnected before abort, so a finished signal sent from within
// abort cannot reach checkUpdateResult and be reported as a failed check.
void UpdateManager::dropReply()
{
    if (!m_reply)
        return;
    HttpExchange *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

QString UpdateManager::notConfiguredText()
{
    return tr("Updates are not configured");
}

// Gives up a check still under way, then either emits signalNotConfigured within this call or
// posts the request and leaves the answer to checkUpdateResult or checkTimeout.
void UpdateManager::checkUpdate(QString appKey, QString appName, QString updateUrl, QString versionNumber,
                                QString versionName)
{
    // Otherwise a refused endpoint would be answered twice: by signalNotConfigured now, and by a
    // network error when the earlier check's timer ran out.
    m_timer.stop();
    // Only the newest request is answered.
    dropReply();

    const QUrl url(updateUrl.trimmed(), QUrl::TolerantMode);
    printUpdateLog("updater thread is is %x", unsigned(quintptr(QThread::currentThreadId())));
    printUpdateLog("APP_NAME:%s", qPrintable(appName));
    // RemoveUserInfo keeps a user name and password contained in the address out of the log.
    printUpdateLog("APP_UPDATE_URL:%s", qPrintable(url.toString(QUrl::RemoveUserInfo)));
    printUpdateLog("VERSION_NUMBER:%s", qPrintable(versionNumber));
    printUpdateLog("VERSION_NAME:%s", qPrintable(versionName));

    // Blanks alone count as unset. The test below would refuse them too; this one gives the log
    // its own reason.
    if (updateUrl.trimmed().isEmpty()) {
        printUpdateLog("no update endpoint set");
        emit signalNotConfigured();
        return;
    }
    if (!isAllowedUpdateUrl(url)) {
        printUpdateLog("update endpoint refused: only https, or http to this machine");
        emit signalNotConfigured();
        return;
    }

    printUpdateLog("local:%s", qPrintable(QLocale::system().name()));
    HardInfoManager hardInfo;
    const QByteArray body = buildCheckBody(appKey, versionNumber, hardInfo.getMac());

    // Read as it arrives: a coded reply, or one past the cap in any framing,
    // ends at once as a failure.
    m_reply = new HttpExchange(this);
    connect(m_reply, &HttpExchange::finished, this, &UpdateManager::checkUpdateResult);
    m_reply->post(url, QByteArrayLiteral("application/x-www-form-urlencoded"), body, kMaxManifestBytes);
    // Limits the whole exchange, from the post to the finished signal, and not the pause between
    // two pieces of data.
    m_timer.start(kCheckTimeoutMs);
    printUpdateLog("update timer start");
}

// Compares the sender with m_reply, so only the current request can end the check.
void UpdateManager::checkUpdateResult()
{
    auto *reply = qobject_cast<HttpExchange *>(sender());
    if (!reply || reply != m_reply)
        return;
    // The timer and m_reply are settled before any signal goes out, so a receiver may call
    // checkUpdate from its slot without the finished reply being dropped a second time.
    m_timer.stop();
    m_reply = nullptr;
    // The reply is the sender of the signal being handled, so it must not be deleted on the spot.
    // deleteLater waits for the event loop, which keeps body and errorText usable below.
    reply->deleteLater();
    switch (reply->failure()) {
    case HttpExchange::Failure::None:
        m_versionUpdate->parseUpdateResult(reply->body());
        return;
    case HttpExchange::Failure::Encoded:
        emit sinnalNetworkError();
        printUpdateLog("update reply coded (%s), dropped", qPrintable(reply->errorText()));
        return;
    case HttpExchange::Failure::TooLarge:
        emit sinnalNetworkError();
        printUpdateLog("update reply above %d bytes, dropped", kMaxManifestBytes);
        return;
    default:
        emit sinnalNetworkError();
        printUpdateLog("update request errorCode is %d (%s)", int(reply->failure()), qPrintable(reply->errorText()));
        return;
    }
}

// The request is dropped before the signal is emitted: a receiver may start a new check from its
// slot, and a later drop would abort that new request.
void UpdateManager::checkTimeout()
{
    printUpdateLog("check timeout");
    // One answer per check: the aborted request reports nothing more.
    dropReply();
    emit sinnalNetworkError();
}
