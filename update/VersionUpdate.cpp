/*
 * Judges the reply of the update service and guards the way from an offer to a file that may be
 * opened. parseUpdateResult stores the package address and digest of an accepted reply and emits
 * what the check came to; downloadPackage later uses that address, and the finished file is
 * compared with that digest. The two fields therefore belong together and are replaced together by
 * the next accepted reply. DownloadManager's start, progress and error signals are passed on
 * unchanged, while its finish signal first goes through the digest test.
 */
#include "update/VersionUpdate.h"

#include "kits/logger.h"
#include "update/DownloadManager.h"
#include "update/skipversion.h"
#include "update/updatelog.h"
#include "update/updatemanifest.h"

#include <QFile>

VersionUpdate::VersionUpdate(QObject *parent) : QObject(parent), m_download(new DownloadManager(this))
{
    connect(m_download, &DownloadManager::EventDownloadStart, this, &VersionUpdate::Slot_EventDownloadStart);
    connect(m_download, &DownloadManager::EventDownloadError, this, &VersionUpdate::Slot_EventDownloadError);
    connect(m_download, &DownloadManager::EventDownloadFinish, this, &VersionUpdate::Slot_EventDownloadFinish);
    connect(m_download, &DownloadManager::EventDownloadProgress, this,
            &VersionUpdate::Slot_EventDownloadProgress);
}

VersionUpdate::~VersionUpdate() = default;

void VersionUpdate::parseUpdateResult(QByteArray body)
{
    // The body is an argument to %s and not the format, so percent signs in it are not taken for
    // conversions.
    printUpdateLog("%s", body.constData());
    const UpdateManifest m = parseUpdateManifest(body);
    switch (m.status) {
    case UpdateManifest::NotJson:
        printUpdateLog("version check failed");
        emit EventServiceError();
        return;
    case UpdateManifest::NotObject:
        printUpdateLog("version check failed: not an object");
        emit EventServiceError();
        return;
    case UpdateManifest::Refused:
        printUpdateLog("version check refused, code %lld", m.code);
        emit EventServiceError();
        return;
    case UpdateManifest::Ok:
        break;
    }

    // Both are stored before the offer is judged, so m_packageUrl may hold an address that is
    // refused below. downloadPackage tests it again for that reason.
    m_packageUrl = QUrl(m.packageUrl);
    m_md5 = m.md5Code;
    const int skipped = getSkipVersionNumber();
    // The order decides the answer. Without needUpdate, the version and address do not matter. The
    // skip test comes last, so a skipped version with a refused address is still an error, and a
    // code of 0 never meets the 0 that stands for no skipped version.
    if (!m.needUpdate) {
        emit EventAlreadyNewestVersion();
    } else if (m.versionCode <= 0) {
        // A versionCode that is missing or no integer was read as 0 and ends here too.
        printUpdateLog("offered version unreadable");
        emit EventServiceError();
    } else if (!isAllowedUpdateUrl(m_packageUrl)) {
        // Only https (or this machine) may deliver what will be opened.
        printUpdateLog("package address refused: %s",
                       qPrintable(m_packageUrl.toString(QUrl::RemoveUserInfo)));
        emit EventServiceError();
    } else if (m.versionCode == skipped) {
        printUpdateLog("this is skip version");
        emit EventAlreadyNewestVersion();
    } else {
        emit EventNewVersion(body);
    }
}

void VersionUpdate::downloadPackage()
{
    if (m_packageUrl.isEmpty())
        return;
    if (!isAllowedUpdateUrl(m_packageUrl)) {
        printUpdateLog("package address refused: %s", qPrintable(m_packageUrl.toString(QUrl::RemoveUserInfo)));
        // The start signal comes first because it is what shows the progress window; the error
        // text would otherwise be set on a hidden one.
        emit EventDownloadStart();
        emit EventDownloadError();
        return;
    }
    m_download->download(m_packageUrl);
}

// A file that cannot be read gives an empty digest, which does not match.
bool VersionUpdate::CheckFileMd5(QString filePath, QString md5Code)
{
    return digestMatches(fileMd5Hex(filePath), md5Code);
}

void VersionUpdate::Slot_EventDownloadStart()
{
    emit EventDownloadStart();
}

// EventDownloadFinish leads straight to the install step, so it may only be emitted after the
// digest has matched. On a mismatch the file is removed before the failure is reported.
void VersionUpdate::Slot_EventDownloadFinish(QString path)
{
    emit EventCheckingFile();
    if (CheckFileMd5(path, m_md5)) {
        emit EventDownloadFinish(path);
        return;
    }
    // A file that fails its digest is not what the service offered: nobody may open it later.
    QFile::remove(path);
    emit EventCheckingFileFailed();
    printUpdateLog("MD5 check failed");
}

void VersionUpdate::Slot_EventDownloadProgress(qint64 received, qint64 total)
{
    emit EventDownloadProgress(received, total);
}

void VersionUpdate::Slot_EventDownloadError()
{
    emit EventDownloadError();
}
