#pragma once
// The program's HTTP download: one address into one file, resumable.
//
// Use (on the UI thread, which runs the event loop that drives it):
//   auto *dm = new DownloadManager;            // no parent; keep it
//   dm->setDownloadSaveFile(path);             // optional: else ~/Downloads/Vimbly_<time>.exe
//   connect(dm, &DownloadManager::EventDownloadFinish, ...);
//   dm->download(url);                         // http or https only
//
// Each download first asks HEAD for the size and whether the server serves
// byte ranges, then GETs into "<target>.part" and renames that over the target
// when the transfer is whole. A part file left by an earlier attempt is
// continued only when this program wrote it for the same address and size
// (noted in "<target>.part.meta" beside it, with the server's ETag or
// Last-Modified, which the continuing request sends as If-Range), the server
// serves ranges, the part is shorter than the file, and the part and its note
// are regular files of this user in a folder no other account may write
// (opened without following links or waiting on a FIFO). Any other part is
// removed, never opened for writing, and the file fetched again from byte 0
// into a new part, as is a part the server answers with the whole file (200).
// Files are created owner-only (0600).
//
// Both requests ask for the body as it is (Accept-Encoding: identity); an
// answer that still comes coded (a Content-Encoding, or a Transfer-Encoding
// other than chunked) is not the file: the probe then counts as failed, the
// transfer fails at once. An answer that disagrees with the probe (another
// ETag or Last-Modified, another size in its Content-Length or Content-Range,
// a 206 to an If-Range that does not name the part's version, a body of no
// announced size running past the probe's) is of a changed file: the part
// goes and the download starts again from the probe, at most kMaxRestarts
// times, then fails. A 206 that is not the rest of the file from the part's
// end fails, and so does a body that ends short of the file's size.
//
// Both go through an HttpExchange read on this thread, on a connection of
// its own that closes when the answer is over: the HEAD's status line and
// header are bounded as the GET's are (HttpExchange::kMaxHeadBytes), and a
// stopped request stops reading at once, so nothing waits for a network
// thread. Every body byte of the GET, whatever its framing (a length, chunks
// of any size, the connection's end), is written as it arrives: at most
// kReadBufferBytes wait in memory, and the server waits while the file is written. A file announced larger than the free space of the target's
// disk is refused (lastError() NoSpace); a body longer than its answer
// announced ends at that size, and one of unknown size may take no more than
// the free space.
//
// Events, in order: EventDownloadStart once; EventDownloadProgress(received,
// total) counted from the file's first byte (total -1 when unknown; a restart
// counts from 0 again); then exactly one of EventDownloadFinish(path), the
// file standing whole under its final name, or EventDownloadError: the
// request failed, the answer was not the file, nothing arrived for 5,000 ms
// twice (after the first stall the transfer goes on once by itself from the
// part), or the file could not be written or renamed. An error is final for
// that transfer. A part that can be continued (its note written) stays, and
// resume() continues it; any other part is removed (an update package's under
// its time-stamped name too, as nothing could continue it). pause() stops the
// transfer keeping its bytes.
//
// A new download() on the same manager first pauses the one before it, which
// then reports nothing more. Certificates of https servers are verified
// against the system's; redirects are not followed (a 3xx is an error).

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>

class HttpExchange;
class QFile;

// Why the latest transfer failed.
enum class DownloadError { None, Failed, NoSpace };

// One transfer: the HTTP work behind DownloadManager.
class DownloadManagerHTTP : public QObject {
    Q_OBJECT
public:
    explicit DownloadManagerHTTP(QObject *parent = nullptr);
    ~DownloadManagerHTTP() override;

    // 5,000 ms without a byte stalls the transfer.
    static constexpr int kInactivityMs = 5000;
    // What the reply may hold before the server has to wait.
    static constexpr qint64 kReadBufferBytes = 1024 * 1024;
    // New starts for a file that changed under the download, before it fails.
    static constexpr int kMaxRestarts = 2;

    bool isRunning() const { return m_head != nullptr || m_get != nullptr; }
    DownloadError lastError() const { return m_error; }
    // The most bytes one read of the body held.
    qint64 peakBufferedBytes() const { return m_peakBuffered; }

    // The free bytes of the disk that holds folder (tests replace it).
    using FreeSpaceProbe = std::function<qint64(const QString &folder)>;
    static void setFreeSpaceProbe(FreeSpaceProbe probe);

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString path);
    void EventDownloadProgress(qint64 received, qint64 total);
    void EventDownloadError();

public slots:
    void download(QUrl url);
    void pause();
    // Whether a stopped transfer went on again.
    bool resume();
    void DownloadSaveFileName(QString name);

private slots:
    void download();
    void finishedHead();
    void timeout();

private:
    enum State { Idle, Probing, Transferring, Paused, Finished, Failed };

    void probe();
    bool checkAnswer();
    bool append(QByteArray bytes);
    void received(const QByteArray &bytes);
    void finished();
    void complete();
    void restart(const char *why);
    bool openNewPart();
    bool reopenPart();
    void dropReply();
    void fail(DownloadError why = DownloadError::Failed);
    void forgetPart();
    void writeMeta();
    bool partIsOurs() const;
    void removeStaleUpdateParts() const;
    qint64 freeSpace() const;

    QUrl m_url;
    QString m_fileName;
    QString m_defaultName;
    HttpExchange *m_head = nullptr; // the probe
    HttpExchange *m_get = nullptr;  // the transfer
    QElapsedTimer m_sinceProgress;
    qint64 m_answerLength = -1; // the transfer's Content-Length
    QFile *m_partFile = nullptr;
    QString m_partPath;
    // A note beside the part lets a later attempt continue it.
    bool m_hasNote = false;
    qint64 m_total = 0;
    bool m_acceptRanges = false;
    qint64 m_position = 0;
    qint64 m_offset = 0;
    QTimer m_timer;
    QString m_saveFileName;
    State m_state = Idle;
    bool m_answerChecked = false;
    // The validators of the file being fetched (the probe's, then the answer's).
    QByteArray m_etag;
    QByteArray m_lastModified;
    // The validator sent as If-Range (empty: none), and whether it is the ETag.
    QByteArray m_ifRange;
    bool m_ifRangeIsEtag = false;
    // Where the body must end: the announced size, else the free space.
    qint64 m_limit = -1;
    bool m_sizeKnown = false;
    // The answer gave the size itself (else only the probe did).
    bool m_answerSized = false;
    int m_restarts = 0;
    bool m_resumedAfterStall = false;
    qint64 m_peakBuffered = 0;
    DownloadError m_error = DownloadError::None;
};

class DownloadManager : public QObject {
    Q_OBJECT
public:
    explicit DownloadManager(QObject *parent = nullptr);
    ~DownloadManager() override;

    // Why the latest download failed (None before any failure).
    DownloadError lastError() const;
    // The latest transfer; null before the first download.
    const DownloadManagerHTTP *transfer() const { return m_transfer; }

signals:
    void EventDownloadStart();
    void EventDownloadFinish(QString path);
    void EventDownloadProgress(qint64 received, qint64 total);
    void EventDownloadError();

public slots:
    void download(QUrl url);
    void pause();
    void resume();
    // The full path of the next download; empty: the default name in the download folder.
    void setDownloadSaveFile(QString path);

    void Slot_EventDownloadStart();
    void Slot_EventDownloadFinish(QString path);
    void Slot_EventDownloadProgress(qint64 received, qint64 total);
    void Slot_EventDownloadError();

private:
    QUrl m_url;
    DownloadManagerHTTP *m_transfer = nullptr;
    QString m_saveFile;
};
