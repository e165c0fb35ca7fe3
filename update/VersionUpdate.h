#pragma once
// Evaluates the update service's reply, downloads the offered package and
// checks it against the digest the reply announced before anyone may open it.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class DownloadManager;

class VersionUpdate : public QObject {
    Q_OBJECT
public:
    explicit VersionUpdate(QObject *parent = nullptr);
    ~VersionUpdate() override;

    // One reply body: newest, a new version, or an unusable answer.
    void parseUpdateResult(QByteArray body);
    // Downloads the package of the last offer, when there is one.
    void downloadPackage();
    // The file's MD5 equals md5Code (32 hexadecimal digits, either case).
    static bool CheckFileMd5(QString filePath, QString md5Code);

    DownloadManager *downloadManager() const { return m_download; }

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString path);
    void EventDownloadProgress(qint64 received, qint64 total);
    void EventDownloadError();
    void EventCheckingFile();
    void EventCheckingFileFailed();
    void EventNewVersion(QByteArray body);
    void EventAlreadyNewestVersion();
    // The reply was no usable answer (not a JSON object, refused, no usable offer).
    void EventServiceError();

public slots:
    void Slot_EventDownloadStart();
    void Slot_EventDownloadFinish(QString path);
    void Slot_EventDownloadProgress(qint64 received, qint64 total);
    void Slot_EventDownloadError();

private:
    DownloadManager *m_download;
    QString m_md5;
    QUrl m_packageUrl; // empty until a reply names one
};
