#include "update/DownloadManager.h"

#include "kits/logger.h"
#include "platform/paths.h"
#include "update/httprange.h"
#include "update/updatelog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <cstdio>

namespace {

QString loggable(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

// Header values that carry credentials stay out of the log.
bool isSecretHeader(const QByteArray &name)
{
    const QByteArray n = name.toLower();
    return n == "set-cookie" || n == "cookie" || n == "authorization" || n == "www-authenticate"
           || n.startsWith("proxy-");
}

} // namespace

DownloadManagerHTTP::DownloadManagerHTTP(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kInactivityMs);
    connect(&m_timer, &QTimer::timeout, this, &DownloadManagerHTTP::timeout);
}

DownloadManagerHTTP::~DownloadManagerHTTP()
{
    // The part file stays for a later attempt.
    if (m_reply)
        pause();
}

void DownloadManagerHTTP::DownloadSaveFileName(QString name)
{
    m_saveFileName = name;
}

void DownloadManagerHTTP::download(QUrl url)
{
    LOG_DEBUG().noquote() << "download: URL=" << loggable(url);
    m_url = url;
    m_defaultName = QStringLiteral("Vimbly_")
                    + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"))
                    + QStringLiteral(".exe");
    m_position = 0;
    m_offset = 0;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        LOG_WARN().noquote() << "download: not an http address:" << loggable(url);
        m_state = Failed;
        emit EventDownloadError();
        return;
    }
    probe();
    emit EventDownloadStart();
}

void DownloadManagerHTTP::probe()
{
    dropReply();
    if (m_partFile) {
        m_partFile->close();
        delete m_partFile;
        m_partFile = nullptr;
    }
    if (m_manager)
        m_manager->deleteLater();
    m_manager = new QNetworkAccessManager(this);
    m_request = QNetworkRequest(m_url);
    m_state = Probing;
    m_reply = m_manager->head(m_request);
    m_timer.start(kInactivityMs);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadManagerHTTP::finishedHead);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadManagerHTTP::error);
}

void DownloadManagerHTTP::finishedHead()
{
    if (sender() != m_reply)
        return;
    m_timer.stop();
    m_acceptRanges = false;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();

    for (const QNetworkReply::RawHeaderPair &h : reply->rawHeaderPairs())
        LOG_DEBUG().noquote() << QString::fromLatin1(h.first) + QStringLiteral(" = ")
                                     + (isSecretHeader(h.first) ? QStringLiteral("(not logged)")
                                                                : QString::fromLatin1(h.second));
    m_total = 0;
    if (reply->error() == QNetworkReply::NoError) {
        // A failed probe only costs the resume: the GET decides whether the download fails.
        bool ok = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        m_total = ok && length > 0 ? length : 0;
        if (reply->hasRawHeader("Accept-Ranges")) {
            const QByteArray value = reply->rawHeader("Accept-Ranges");
            m_acceptRanges = value.trimmed().compare("bytes", Qt::CaseInsensitive) == 0;
            LOG_DEBUG().noquote() << QStringLiteral("Accept-Ranges = ") + QString::fromLatin1(value)
                                  << (m_acceptRanges ? "true" : "false");
        }
    }

    m_request.setRawHeader("Connection", "Keep-Alive");
    m_request.setAttribute(QNetworkRequest::HttpPipeliningAllowedAttribute, true);

    m_fileName = m_saveFileName.isEmpty() ? platform::downloadDir() + QLatin1Char('/') + m_defaultName
                                          : m_saveFileName;
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    const QString partPath = m_fileName + QStringLiteral(".part");
    const QFileInfo part(partPath);
    if (part.exists() && !(m_acceptRanges && part.size() < m_total))
        QFile::remove(partPath);

    m_partFile = new QFile(partPath, this);
    if (!m_partFile->open(QIODevice::ReadWrite | QIODevice::Append)) {
        printUpdateLog("%s cannot open %s", "DownloadManagerHTTP::finishedHead", qPrintable(partPath));
        fail();
        return;
    }
    m_partFile->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_offset = m_partFile->size();
    download();
}

void DownloadManagerHTTP::download()
{
    LOG_DEBUG() << "download()";
    if (!m_partFile->isOpen() && !m_partFile->open(QIODevice::ReadWrite | QIODevice::Append)) {
        fail();
        return;
    }
    // What the file holds is where the transfer goes on.
    m_offset = m_partFile->size();
    if (m_acceptRanges)
        m_request.setRawHeader("Range", "bytes=" + QByteArray::number(m_offset) + "-");
    else
        m_request.setRawHeader("Range", QByteArray());
    m_answerChecked = false;
    m_state = Transferring;
    m_reply = m_manager->get(m_request);
    m_timer.start(kInactivityMs);
    connect(m_reply, &QNetworkReply::finished, this, &DownloadManagerHTTP::finished);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &DownloadManagerHTTP::downloadProgress);
    connect(m_reply, &QNetworkReply::errorOccurred, this, &DownloadManagerHTTP::error);
    // Progress reports come at most every 100 ms: bytes are taken at every read, so
    // none wait in the reply's buffer when a stall or a pause ends the request.
    connect(m_reply, &QNetworkReply::readyRead, this, &DownloadManagerHTTP::readyRead);
}

void DownloadManagerHTTP::readyRead()
{
    if (sender() != m_reply)
        return;
    if (!checkAnswer() || !appendAvailable())
        return;
    m_timer.start(kInactivityMs);
}

bool DownloadManagerHTTP::checkAnswer()
{
    if (m_answerChecked)
        return true;
    const QVariant code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!code.isValid())
        return true; // no answer yet, nothing to write
    const int status = code.toInt();
    if (status >= 400)
        return false; // the reply reports it as an error of its own
    if (status < 200 || status > 299) {
        printUpdateLog("%s answer %d", "DownloadManagerHTTP::download", status);
        fail();
        return false;
    }
    const ContentRange range = parseContentRange(m_reply->rawHeader("Content-Range"));
    if (status == 206) {
        // Bytes from anywhere but the end of the part would corrupt the file.
        if (range.first != m_offset) {
            printUpdateLog("%s range from %lld, expected %lld", "DownloadManagerHTTP::download",
                           range.first, m_offset);
            fail();
            return false;
        }
    } else if (m_offset > 0) {
        // The whole file came instead of the rest: start the part again.
        printUpdateLog("%s whole file instead of a range, restarting from 0", "DownloadManagerHTTP::download");
        m_partFile->resize(0);
        m_offset = 0;
    }
    m_answerChecked = true;
    return true;
}

bool DownloadManagerHTTP::appendAvailable()
{
    const QByteArray bytes = m_reply->readAll();
    if (!bytes.isEmpty() && m_partFile->write(bytes) != bytes.size()) {
        printUpdateLog("%s cannot write %s", "DownloadManagerHTTP::download", qPrintable(m_partFile->fileName()));
        fail();
        return false;
    }
    return true;
}

void DownloadManagerHTTP::downloadProgress(qint64 received, qint64 total)
{
    if (sender() != m_reply)
        return;
    m_timer.stop();
    if (!checkAnswer())
        return;
    m_position = received + m_offset;
    const qint64 whole = total < 0 ? -1 : total + m_offset;
    printUpdateLog("Download Progress: Received=%lld: Total=%lld", m_position, whole);
    if (!appendAvailable())
        return;
    emit EventDownloadProgress(m_position, whole);
    if (m_reply)
        m_timer.start(kInactivityMs);
}

void DownloadManagerHTTP::finished()
{
    if (sender() != m_reply)
        return;
    printUpdateLog("%s ", "DownloadManagerHTTP::finished");
    m_timer.stop();
    if (m_reply->error() != QNetworkReply::NoError) {
        fail();
        return;
    }
    if (!checkAnswer() || !appendAvailable())
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->deleteLater();
    const QString partPath = m_partFile->fileName();
    m_partFile->close();
    delete m_partFile;
    m_partFile = nullptr;
    // rename() replaces an existing target in one step: it is never lost to a failed rename.
    const bool renamed = std::rename(QFile::encodeName(partPath).constData(),
                                     QFile::encodeName(m_fileName).constData())
                         == 0;
    printUpdateLog("%s rename over %d", qPrintable(m_fileName), renamed ? 1 : 0);
    if (!renamed) {
        m_partFile = new QFile(partPath, this);
        m_state = Failed;
        emit EventDownloadError();
        return;
    }
    m_state = Finished;
    emit EventDownloadFinish(m_fileName);
}

void DownloadManagerHTTP::error(QNetworkReply::NetworkError code)
{
    if (sender() != m_reply)
        return;
    printUpdateLog("%s %d", "DownloadManagerHTTP::error", int(code));
    if (m_state == Probing)
        return; // finishedHead goes on without the probe's answer
    fail();
}

void DownloadManagerHTTP::timeout()
{
    printUpdateLog("%s timeout", "DownloadManagerHTTP::timeout");
    fail();
}

void DownloadManagerHTTP::dropReply()
{
    m_timer.stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    // A reply that has already failed is over; aborting it again upsets the network code.
    if (reply->error() == QNetworkReply::NoError && !reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

void DownloadManagerHTTP::fail()
{
    if (m_state == Failed)
        return;
    dropReply();
    if (m_partFile) {
        m_partFile->close();
        // An empty part holds nothing to continue.
        if (m_partFile->size() == 0)
            m_partFile->remove();
    }
    m_position = 0;
    m_state = Failed;
    emit EventDownloadError();
}

void DownloadManagerHTTP::pause()
{
    LOG_DEBUG() << "pause() = " << m_position;
    if (!m_reply)
        return;
    if (m_state == Transferring && m_answerChecked && m_partFile && m_partFile->isOpen())
        m_partFile->write(m_reply->readAll());
    dropReply();
    if (m_partFile)
        m_partFile->flush();
    m_offset = m_position;
    m_position = 0;
    m_state = Paused;
}

bool DownloadManagerHTTP::resume()
{
    LOG_DEBUG() << "resume() = " << m_offset;
    if (m_reply || m_state == Idle || m_state == Finished || !m_manager)
        return false;
    m_state = Paused;
    if (!m_partFile) {
        probe(); // stopped before the probe answered
        return true;
    }
    if (!m_acceptRanges) {
        // Without ranges the body starts again from its first byte.
        if (!m_partFile->isOpen())
            m_partFile->open(QIODevice::ReadWrite | QIODevice::Append);
        m_partFile->resize(0);
    }
    download();
    return m_state == Transferring;
}

DownloadManager::DownloadManager(QObject *parent) : QObject(parent) {}

DownloadManager::~DownloadManager() = default;

void DownloadManager::download(QUrl url)
{
    LOG_DEBUG().noquote() << "DownloadManager::download" << "(" << loggable(url) << ")";
    if (m_transfer) {
        // Two transfers into one part file would interleave their bytes.
        m_transfer->pause();
        disconnect(m_transfer, nullptr, this, nullptr);
    }
    m_url = url;
    m_transfer = new DownloadManagerHTTP(this);
    connect(m_transfer, &DownloadManagerHTTP::EventDownloadStart, this, &DownloadManager::Slot_EventDownloadStart);
    connect(m_transfer, &DownloadManagerHTTP::EventDownloadFinish, this,
            &DownloadManager::Slot_EventDownloadFinish);
    connect(m_transfer, &DownloadManagerHTTP::EventDownloadProgress, this,
            &DownloadManager::Slot_EventDownloadProgress);
    connect(m_transfer, &DownloadManagerHTTP::EventDownloadError, this, &DownloadManager::Slot_EventDownloadError);
    m_transfer->DownloadSaveFileName(m_saveFile);
    m_transfer->download(url);
}

void DownloadManager::pause()
{
    LOG_DEBUG() << "DownloadManager::pause";
    if (m_transfer)
        m_transfer->pause();
}

void DownloadManager::resume()
{
    LOG_DEBUG() << "DownloadManager::resume";
    if (m_transfer && m_transfer->resume())
        emit EventDownloadStart();
}

void DownloadManager::setDownloadSaveFile(QString path)
{
    m_saveFile = path;
}

void DownloadManager::Slot_EventDownloadStart()
{
    emit EventDownloadStart();
}

void DownloadManager::Slot_EventDownloadFinish(QString path)
{
    emit EventDownloadFinish(path);
}

void DownloadManager::Slot_EventDownloadProgress(qint64 received, qint64 total)
{
    emit EventDownloadProgress(received, total);
}

void DownloadManager::Slot_EventDownloadError()
{
    emit EventDownloadError();
}
