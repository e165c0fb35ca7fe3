#include "update/DownloadManager.h"

#include "kits/httpexchange.h"
#include "kits/logger.h"
#include "platform/ownfile.h"
#include "platform/paths.h"
#include "update/httprange.h"
#include "update/updatelog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cstdio>
#include <limits>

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

DownloadManagerHTTP::FreeSpaceProbe &freeSpaceProbe()
{
    static DownloadManagerHTTP::FreeSpaceProbe probe;
    return probe;
}

QString metaPath(const QString &partPath)
{
    return partPath + QStringLiteral(".meta");
}

// What this program noted beside a part it wrote.
struct PartMeta {
    QByteArray url;
    qint64 size = -1;
    QByteArray etag;
    QByteArray lastModified;
};

// Only a note of this user's in a folder no other account writes says
// anything; a link or a FIFO in its place is not opened for reading.
PartMeta readMeta(const QString &partPath)
{
    PartMeta m;
    const int fd = platform::openOwnFile(metaPath(partPath), false);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return m;
    for (const QByteArray &line : f.read(16 * 1024).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "url")
            m.url = value;
        else if (key == "size")
            m.size = value.toLongLong();
        else if (key == "etag")
            m.etag = value;
        else if (key == "modified")
            m.lastModified = value;
    }
    return m;
}

// Header values go into one line each.
QByteArray oneLine(const QByteArray &value)
{
    QByteArray v = value.trimmed();
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v;
}

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// An ETag that may stand in If-Range: a strong one.
bool strongEtag(const QByteArray &etag)
{
    return !etag.isEmpty() && !etag.startsWith("W/");
}

} // namespace

void DownloadManagerHTTP::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    freeSpaceProbe() = std::move(probe);
}

qint64 DownloadManagerHTTP::freeSpace() const
{
    const QString folder = QFileInfo(m_fileName).absolutePath();
    if (freeSpaceProbe())
        return freeSpaceProbe()(folder);
    QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

DownloadManagerHTTP::DownloadManagerHTTP(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kInactivityMs);
    connect(&m_timer, &QTimer::timeout, this, &DownloadManagerHTTP::timeout);
}

DownloadManagerHTTP::~DownloadManagerHTTP()
{
    // The part file stays for a later attempt.
    if (isRunning())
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
    m_resumedAfterStall = false;
    m_restarts = 0;
    m_error = DownloadError::None;
    if (!isHttp(url)) {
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
    m_state = Probing;
    // Read on this thread with the transfer's bounds: the status line and
    // header at most kMaxHeadBytes, and an abort ends the reading at once.
    HttpExchange *head = new HttpExchange(this);
    m_head = head;
    connect(head, &HttpExchange::finished, this, [this, head] {
        if (head == m_head)
            finishedHead();
    });
    head->head(m_url);
    m_timer.start(kInactivityMs);
}

void DownloadManagerHTTP::finishedHead()
{
    m_timer.stop();
    m_acceptRanges = false;
    HttpExchange *head = m_head;
    m_head = nullptr;
    head->deleteLater();

    for (const auto &h : head->headers())
        LOG_DEBUG().noquote() << QString::fromLatin1(h.first) + QStringLiteral(" = ")
                                     + (isSecretHeader(h.first) ? QStringLiteral("(not logged)")
                                                                : QString::fromLatin1(h.second));
    m_total = 0;
    m_etag.clear();
    m_lastModified.clear();
    if (head->failure() == HttpExchange::Failure::Encoded)
        printUpdateLog("%s coded answer (%s): its size is not the file's", "DownloadManagerHTTP::finishedHead",
                       qPrintable(head->errorText()));
    else if (head->failure() != HttpExchange::Failure::None)
        printUpdateLog("%s %s", "DownloadManagerHTTP::error", qPrintable(head->errorText()));
    if (head->failure() == HttpExchange::Failure::None) {
        // A failed probe only costs the resume: the GET decides whether the download fails.
        m_total = qMax<qint64>(head->contentLength(), 0);
        m_etag = oneLine(head->header("ETag"));
        m_lastModified = oneLine(head->header("Last-Modified"));
        const QByteArray value = head->header("Accept-Ranges");
        if (!value.isEmpty()) {
            m_acceptRanges = value.trimmed().compare("bytes", Qt::CaseInsensitive) == 0;
            LOG_DEBUG().noquote() << QStringLiteral("Accept-Ranges = ") + QString::fromLatin1(value)
                                  << (m_acceptRanges ? "true" : "false");
        }
    }

    m_fileName = m_saveFileName.isEmpty() ? platform::downloadDir() + QLatin1Char('/') + m_defaultName
                                          : m_saveFileName;
    QDir().mkpath(QFileInfo(m_fileName).absolutePath());
    if (m_saveFileName.isEmpty())
        removeStaleUpdateParts();
    m_partPath = m_fileName + QStringLiteral(".part");
    // Only a part of this very file may be continued: bytes of another would be
    // reported as a good download. It must also be a file of this user's that no
    // other account could have put there or changed.
    int fd = -1;
    if (m_acceptRanges && m_total > 0 && partIsOurs()) {
        fd = platform::openOwnFile(m_partPath, true);
        if (fd >= 0) {
            m_partFile = new QFile(this);
            m_partFile->open(fd, QIODevice::ReadWrite | QIODevice::Append, QFileDevice::AutoCloseHandle);
            if (m_partFile->size() >= m_total) {
                delete m_partFile; // closes it
                m_partFile = nullptr;
                fd = -1;
            }
        }
    }
    m_hasNote = fd >= 0;
    if (fd < 0) {
        if (QFileInfo(m_partPath).exists() || QFileInfo(m_partPath).isSymLink())
            printUpdateLog("%s part not continued, fetching from 0", "DownloadManagerHTTP::finishedHead");
        QFile::remove(metaPath(m_partPath));
        if (!openNewPart())
            return;
    }
    m_offset = m_partFile->size();
    const qint64 free = freeSpace();
    if (m_total > 0 && free >= 0 && m_total - m_offset > free) {
        printUpdateLog("%s %lld bytes announced, %lld free", "DownloadManagerHTTP::finishedHead",
                       m_total - m_offset, free);
        fail(DownloadError::NoSpace);
        return;
    }
    download();
}

// A new, empty part, whatever stood at its name: that is removed, not opened
// (it may be a link, a FIFO or another account's file).
bool DownloadManagerHTTP::openNewPart()
{
    delete m_partFile;
    m_partFile = nullptr;
    m_hasNote = false;
    const int fd = platform::createOwnFile(m_partPath);
    if (fd < 0) {
        printUpdateLog("%s cannot make %s", "DownloadManagerHTTP::download", qPrintable(m_partPath));
        fail();
        return false;
    }
    m_partFile = new QFile(this);
    m_partFile->open(fd, QIODevice::ReadWrite | QIODevice::Append, QFileDevice::AutoCloseHandle);
    return true;
}

// The part again after it was closed (a failed transfer resumed): the same
// file when it is still one of this user's in a folder of this user's, else a
// new one from byte 0.
bool DownloadManagerHTTP::reopenPart()
{
    if (m_partFile && m_partFile->isOpen())
        return true;
    delete m_partFile;
    m_partFile = nullptr;
    const int fd = platform::openOwnFile(m_partPath, true);
    if (fd < 0)
        return openNewPart();
    m_partFile = new QFile(this);
    m_partFile->open(fd, QIODevice::ReadWrite | QIODevice::Append, QFileDevice::AutoCloseHandle);
    return true;
}

bool DownloadManagerHTTP::partIsOurs() const
{
    const PartMeta meta = readMeta(m_partPath);
    if (meta.url != m_url.toEncoded() || meta.size != m_total)
        return false;
    if (!meta.etag.isEmpty() && !m_etag.isEmpty())
        return meta.etag == m_etag;
    if (!meta.lastModified.isEmpty() && !m_lastModified.isEmpty())
        return meta.lastModified == m_lastModified;
    // Neither side names a version: the same address and size is all there is.
    return meta.etag.isEmpty() && meta.lastModified.isEmpty() && m_etag.isEmpty() && m_lastModified.isEmpty();
}

void DownloadManagerHTTP::writeMeta()
{
    if (!m_partFile)
        return;
    const QString path = metaPath(m_partPath);
    m_hasNote = false;
    if (!m_acceptRanges || m_total <= 0) {
        QFile::remove(path); // nothing could continue this part
        return;
    }
    // A new file each time: a link or a FIFO put in its place is not written through.
    const int fd = platform::createOwnFile(path);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return;
    const QByteArray note = "url=" + m_url.toEncoded() + "\nsize=" + QByteArray::number(m_total) + "\netag="
                            + m_etag + "\nmodified=" + m_lastModified + "\n";
    m_hasNote = f.write(note) == note.size() && f.flush();
}

void DownloadManagerHTTP::forgetPart()
{
    m_hasNote = false;
    if (!m_partFile)
        return;
    m_partFile->close();
    QFile::remove(m_partPath);
    QFile::remove(metaPath(m_partPath));
}

// An update package's name carries the time of its attempt: no later attempt
// continues an old part.
void DownloadManagerHTTP::removeStaleUpdateParts() const
{
    const QDir folder(QFileInfo(m_fileName).absolutePath());
    static const QRegularExpression name(QStringLiteral("^Vimbly_\\d{14}\\.exe\\.part(\\.meta)?$"));
    for (const QString &entry : folder.entryList({QStringLiteral("Vimbly_*.exe.part*")}, QDir::Files)) {
        if (name.match(entry).hasMatch() && !m_fileName.endsWith(QLatin1Char('/') + entry.section(QLatin1Char('.'), 0, 1)))
            QFile::remove(folder.filePath(entry));
    }
}

void DownloadManagerHTTP::download()
{
    LOG_DEBUG() << "download()";
    if (!reopenPart())
        return;
    // What the file holds is where the transfer goes on.
    m_offset = m_partFile->size();
    QList<QPair<QByteArray, QByteArray>> headers;
    if (m_acceptRanges)
        headers.append({"Range", "bytes=" + QByteArray::number(m_offset) + "-"});
    // A part of an older version of the file gets the whole new one instead.
    m_ifRange.clear();
    m_ifRangeIsEtag = false;
    if (m_acceptRanges && m_offset > 0) {
        m_ifRangeIsEtag = strongEtag(m_etag);
        m_ifRange = m_ifRangeIsEtag ? m_etag : m_lastModified;
    }
    headers.append({"If-Range", m_ifRange});
    m_answerChecked = false;
    m_answerLength = -1;
    m_state = Transferring;
    // Read on this thread, a socket read at a time, each written before the
    // next is taken: no framing of the body can make it pile up in memory.
    HttpExchange *get = new HttpExchange(this);
    m_get = get;
    connect(get, &HttpExchange::headReceived, this, [this, get] {
        if (get == m_get && checkAnswer())
            m_timer.start(kInactivityMs);
    });
    connect(get, &HttpExchange::bodyReceived, this, [this, get](const QByteArray &bytes) {
        if (get == m_get)
            received(bytes);
    });
    connect(get, &HttpExchange::finished, this, [this, get] {
        if (get == m_get)
            finished();
    });
    m_sinceProgress.invalidate();
    get->get(m_url, headers, std::numeric_limits<qint64>::max());
    m_timer.start(kInactivityMs);
}

bool DownloadManagerHTTP::checkAnswer()
{
    if (m_answerChecked)
        return true;
    // The exchange has already refused other statuses and coded bodies.
    const int status = m_get->status();
    // The answer must be the file the probe saw: a validator or a size of its
    // own that differs from the probe's shows another version of the file.
    const QByteArray etag = oneLine(m_get->header("ETag"));
    const QByteArray modified = oneLine(m_get->header("Last-Modified"));
    if ((!m_etag.isEmpty() && !etag.isEmpty() && etag != m_etag)
        || (!m_lastModified.isEmpty() && !modified.isEmpty() && modified != m_lastModified)) {
        restart("another version");
        return false;
    }
    // A 206 to an If-Range says the part's version is still the file's; one
    // that does not name that version may be a server that ignores If-Range.
    if (status == 206 && !m_ifRange.isEmpty() && (m_ifRangeIsEtag ? etag : modified) != m_ifRange) {
        restart("a range without the part's version");
        return false;
    }
    // The size of the whole file as this answer gives it; -1 when it gives none.
    qint64 announced = -1;
    if (status == 206) {
        const ContentRange range = parseContentRange(m_get->header("Content-Range"));
        // Bytes from anywhere but the end of the part would corrupt the file.
        if (range.first != m_offset) {
            printUpdateLog("%s range from %lld, expected %lld", "DownloadManagerHTTP::download",
                           range.first, m_offset);
            fail();
            return false;
        }
        if (range.total >= 0 && m_total > 0 && range.total != m_total) {
            restart("a range of another size");
            return false;
        }
        announced = range.total >= 0 ? range.total : m_total > 0 ? m_total : -1;
        // Asked up to the end: a range that stops short of it, or of an unknown end, is not the rest.
        if (announced <= 0 || range.last != announced - 1) {
            printUpdateLog("%s range to %lld, not to the end", "DownloadManagerHTTP::download", range.last);
            fail();
            return false;
        }
    } else {
        if (m_offset > 0) {
            // The whole file came instead of the rest: start the part again.
            printUpdateLog("%s whole file instead of a range, restarting from 0", "DownloadManagerHTTP::download");
            m_partFile->resize(0);
            m_offset = 0;
        }
        bool ok = false;
        const qint64 length = m_get->header("Content-Length").trimmed().toLongLong(&ok);
        if (ok && length >= 0) {
            if (m_total > 0 && length != m_total) {
                restart("an answer of another size");
                return false;
            }
            announced = length;
        }
    }
    {
        bool ok = false;
        const qint64 length = m_get->header("Content-Length").trimmed().toLongLong(&ok);
        m_answerLength = ok && length >= 0 ? length : -1;
    }
    if (!etag.isEmpty() || !modified.isEmpty()) {
        m_etag = etag;
        m_lastModified = modified;
    }
    // The size of the whole file: this answer's, else the probe's.
    const qint64 whole = announced >= 0 ? announced : m_total > 0 ? m_total : -1;
    m_answerSized = announced >= 0;
    const qint64 free = freeSpace();
    m_sizeKnown = whole > 0;
    if (m_sizeKnown) {
        if (free >= 0 && whole - m_offset > free) {
            printUpdateLog("%s %lld bytes announced, %lld free", "DownloadManagerHTTP::download", whole - m_offset,
                           free);
            fail(DownloadError::NoSpace);
            return false;
        }
        m_limit = whole;
    } else {
        m_limit = free >= 0 ? m_offset + free : -1;
    }
    m_answerChecked = true;
    writeMeta();
    return true;
}

bool DownloadManagerHTTP::append(QByteArray bytes)
{
    m_peakBuffered = qMax<qint64>(m_peakBuffered, bytes.size());
    bool overrun = false;
    if (m_limit >= 0) {
        const qint64 room = m_limit - m_partFile->size();
        if (bytes.size() > room) {
            if (!m_sizeKnown) {
                printUpdateLog("%s no room left for %s", "DownloadManagerHTTP::download", qPrintable(m_partPath));
                fail(DownloadError::NoSpace);
                return false;
            }
            if (!m_answerSized) {
                // Only the probe gave the size, and the body goes on past it:
                // the file is not the one probed.
                restart("a body past the probe's size");
                return false;
            }
            bytes.truncate(int(qMax<qint64>(room, 0)));
            overrun = true;
        }
    }
    // Flushed at once: what the part holds on disk is what arrived.
    if (!bytes.isEmpty() && (m_partFile->write(bytes) != bytes.size() || !m_partFile->flush())) {
        printUpdateLog("%s cannot write %s", "DownloadManagerHTTP::download", qPrintable(m_partPath));
        fail(QStorageInfo(QFileInfo(m_fileName).absolutePath()).bytesAvailable() < bytes.size()
                 ? DownloadError::NoSpace
                 : DownloadError::Failed);
        return false;
    }
    if (overrun) {
        // A body that goes on past the size its answer agrees on ends there.
        printUpdateLog("%s body longer than %lld, ended there", "DownloadManagerHTTP::download", m_limit);
        complete();
        return false;
    }
    return true;
}

void DownloadManagerHTTP::received(const QByteArray &bytes)
{
    m_timer.stop();
    if (!m_answerChecked || !append(bytes))
        return;
    m_position = m_partFile->size();
    // Reported at most every 100 ms.
    if (!m_sinceProgress.isValid() || m_sinceProgress.elapsed() >= 100) {
        m_sinceProgress.start();
        const qint64 whole = m_answerLength < 0 ? -1 : m_answerLength + m_offset;
        printUpdateLog("Download Progress: Received=%lld: Total=%lld", m_position, whole);
        emit EventDownloadProgress(m_position, whole);
    }
    if (m_get)
        m_timer.start(kInactivityMs);
}

void DownloadManagerHTTP::finished()
{
    printUpdateLog("%s ", "DownloadManagerHTTP::finished");
    m_timer.stop();
    if (m_get->failure() != HttpExchange::Failure::None) {
        printUpdateLog("%s %s", "DownloadManagerHTTP::error", qPrintable(m_get->errorText()));
        fail();
        return;
    }
    if (!m_answerChecked)
        return;
    // The last report gives the whole: the body's end settles a size it did not announce.
    m_position = m_partFile->size();
    emit EventDownloadProgress(m_position, m_sizeKnown ? m_limit : m_position);
    complete();
}

void DownloadManagerHTTP::complete()
{
    dropReply();
    if (m_sizeKnown && m_partFile->size() != m_limit) {
        // A body that ended before the file's size is a cut file, not the file.
        printUpdateLog("%s body ended at %lld of %lld", "DownloadManagerHTTP::finished", m_partFile->size(),
                       m_limit);
        fail();
        return;
    }
    QFile::remove(metaPath(m_partPath));
    m_hasNote = false;
    m_partFile->flush();
    // rename() replaces an existing target in one step: it is never lost to a failed rename.
    bool renamed = std::rename(QFile::encodeName(m_partPath).constData(), QFile::encodeName(m_fileName).constData())
                   == 0;
    printUpdateLog("%s rename over %d", qPrintable(m_fileName), renamed ? 1 : 0);
    // What now stands at the target must be the file written here, not one put in its place.
    if (renamed && !platform::isFileAt(m_partFile->handle(), m_fileName)) {
        printUpdateLog("%s is not the file written", qPrintable(m_fileName));
        renamed = false;
    }
    m_partFile->close();
    if (!renamed) {
        m_state = Failed;
        m_error = DownloadError::Failed;
        emit EventDownloadError();
        return;
    }
    delete m_partFile;
    m_partFile = nullptr;
    m_state = Finished;
    emit EventDownloadFinish(m_fileName);
}

// The answer is of another version of the file than the probe saw: its bytes
// and the part's go, and the download starts again with a new probe. A
// server whose answers never agree with its probe ends in an error.
void DownloadManagerHTTP::restart(const char *why)
{
    dropReply();
    forgetPart();
    m_offset = 0;
    m_position = 0;
    if (++m_restarts > kMaxRestarts) {
        printUpdateLog("%s file changed again (%s), giving up", "DownloadManagerHTTP::download", why);
        fail();
        return;
    }
    printUpdateLog("%s file changed (%s), again from byte 0", "DownloadManagerHTTP::download", why);
    probe();
}

void DownloadManagerHTTP::timeout()
{
    printUpdateLog("%s timeout", "DownloadManagerHTTP::timeout");
    if (m_state == Transferring && !m_resumedAfterStall && m_partFile) {
        // One stall costs a new request from where the part ends, not the download.
        m_resumedAfterStall = true;
        dropReply();
        m_partFile->flush();
        printUpdateLog("%s going on from %lld", "DownloadManagerHTTP::timeout", m_partFile->size());
        if (!m_acceptRanges)
            m_partFile->resize(0);
        download();
        return;
    }
    fail();
}

void DownloadManagerHTTP::dropReply()
{
    m_timer.stop();
    // Closes the connection at once; nothing is left reading.
    for (HttpExchange **x : {&m_head, &m_get}) {
        if (!*x)
            continue;
        HttpExchange *exchange = *x;
        *x = nullptr;
        disconnect(exchange, nullptr, this, nullptr);
        exchange->abort();
        exchange->deleteLater();
    }
}

void DownloadManagerHTTP::fail(DownloadError why)
{
    if (m_state == Failed)
        return;
    dropReply();
    if (m_partFile) {
        // Only a part with its note beside it can be continued; an empty one,
        // one without a note (no size or no ranges) and one under a
        // time-stamped name that no later attempt uses would only fill the disk.
        if (m_partFile->size() == 0 || !m_hasNote || m_saveFileName.isEmpty())
            forgetPart();
        m_partFile->close();
    }
    m_position = 0;
    m_state = Failed;
    m_error = why;
    emit EventDownloadError();
}

void DownloadManagerHTTP::pause()
{
    LOG_DEBUG() << "pause() = " << m_position;
    if (!isRunning())
        return;
    // Every byte that arrived is in the part already.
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
    if (isRunning() || m_state == Idle || m_state == Finished || !isHttp(m_url))
        return false;
    m_state = Paused;
    m_resumedAfterStall = false;
    m_restarts = 0;
    m_error = DownloadError::None;
    if (!m_partFile) {
        probe(); // stopped before the probe answered
        return true;
    }
    if (!m_acceptRanges) {
        // Without ranges the body starts again from its first byte.
        if (!reopenPart())
            return false;
        m_partFile->resize(0);
    }
    download();
    return m_state == Transferring;
}

DownloadManager::DownloadManager(QObject *parent) : QObject(parent) {}

DownloadManager::~DownloadManager() = default;

DownloadError DownloadManager::lastError() const
{
    return m_transfer ? m_transfer->lastError() : DownloadError::None;
}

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
