#pragma once
// The crash reporter's work: the crash log text, its file, and the report
// posted to the crash-report endpoint (a setting; empty means no report).

#include "app/HardInfoManager.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

class HttpExchange;

// One stack frame as the log names it; "N/A" where nothing is known.
struct CrashFrame {
    QString module = QStringLiteral("N/A");
    QString method = QStringLiteral("N/A");
    QString file = QStringLiteral("N/A");
    QString line = QStringLiteral("N/A");
};

// What the dump file tells of one crash.
struct CrashRecord {
    qint64 pid = 0;
    int signal = 0;
    quint64 code = 0;
    quint64 address = 0;
    quint64 flags = 0;
    QString time;        // "yyyy-MM-dd hh-mm-ss"
    qint64 uptimeMs = 0;
    int restarts = 0;
    QVector<quint64> frames;
    QStringList maps;    // the lines of the crashed process's memory map
    bool valid = false;
};

// The machine's identity as the report carries it.
struct CrashIdentity {
    QString mac;
    QString ip;
    QString host;
};

class CrashInfor : public QObject {
    Q_OBJECT
public:
    CrashInfor();
    ~CrashInfor() override;

    // Builds the text, writes the crash log file, sends the report and waits
    // (at most 2,000 ms) for it to be answered.
    void writeCrashLog(const CrashRecord &record);
    // Posts the report unless one is still running or no endpoint is set.
    void sendCrashMessage(const QString &code, const QString &message);
    bool reportRunning() const;

    static CrashRecord readDump(const QString &path);
    // Code, address and flags as "%08X" (wider values are not cut).
    static QStringList getCrashInfo(const CrashRecord &record);
    static QVector<CrashFrame> getCallStack(const CrashRecord &record);
    static QString formatFrame(const CrashFrame &frame);
    static QString buildCrashText(const CrashRecord &record, const QVector<CrashFrame> &frames);
    static QByteArray buildReportBody(const CrashIdentity &identity, const QString &code,
                                      const QString &message);
    // " result status OK", " result status error", or empty for a body that is no JSON object.
    static QString replyResultLine(const QByteArray &body);
    static QString crashLogDir();
    static QString crashLogPath(const QString &time);
    // The settings key of the endpoint in "settings.ini".
    static QString reportUrlKey() { return QStringLiteral("crash_report_url"); }
    // The endpoint's answer is a small JSON object; a longer one is a failed report.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

public slots:
    // The endpoint's answer (from the report's exchange).
    void sendCrashMessage_Finish();

private:
    QString reportUrl;
    HttpExchange *reply = nullptr; // the last report's request
    HardInfoManager hardInfo;
};
