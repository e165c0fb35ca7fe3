#pragma once
// The process-wide log: one line per message, "LEVEL yyyy-MM-dd hh:mm:ss.zzz text",
// to the debug output and to a UTF-8 file rotated by size.

#include <QDebug>
#include <QMutex>
#include <QString>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <memory>

class QFile;

namespace nvlog {

enum Level { TraceLevel = 0, DebugLevel, InfoLevel, WarnLevel, ErrorLevel, FatalLevel, OffLevel };

class Logger {
public:
    static Logger &instance();

    void setLevel(Level level) { m_level.store(level, std::memory_order_relaxed); }
    Level level() const { return static_cast<Level>(m_level.load(std::memory_order_relaxed)); }

    // Opens (appends to) the log file. maxBytes is the size at which the file is
    // rotated; keep older files are kept as "<path>.1" .. "<path>.<keep>".
    bool setLogFile(const QString &path, qint64 maxBytes = 10 * 1024 * 1024, int keep = 2);
    void closeLogFile();
    QString logFilePath() const;

    // Whether lines also go to the debug output (on by default).
    void setDebugOutput(bool on) { m_debugOutput = on; }

    void write(Level level, const QString &message);

    static QString levelName(Level level);
    static QString formatLine(Level level, const QDateTime &when, const QString &message);

private:
    Logger();
    ~Logger();
    void rotateLocked();

    std::atomic<int> m_level{TraceLevel};
    std::atomic<bool> m_debugOutput{true};
    mutable QMutex m_mutex;
    std::unique_ptr<QFile> m_file;
    QString m_path;
    qint64 m_maxBytes = 10 * 1024 * 1024;
    int m_keep = 2;
};

// Collects one message through a QDebug stream and writes it when destroyed.
class LogLine {
public:
    explicit LogLine(Level level) : m_level(level), m_debug(&m_text) {}
    ~LogLine()
    {
        // QDebug puts a blank after every item; the line ends with the message.
        if (m_text.endsWith(QLatin1Char(' ')))
            m_text.chop(1);
        Logger::instance().write(m_level, m_text);
    }
    QDebug &stream() { return m_debug; }

private:
    Level m_level;
    QString m_text;
    QDebug m_debug;
};

inline bool enabled(Level level) { return Logger::instance().level() <= level; }

// The one printf-style writer behind every module's helper (debugPrintf, the
// update log, the receiver library's log).

// Formats into a buffer of `capacity` bytes: at most capacity - 1 bytes of
// text, longer output cut. False (and `out` empty) when the format fails.
bool vformat(QByteArray &out, std::size_t capacity, const char *format, va_list args);

// One line of the process-wide log: `prefix`, then the formatted text cut as
// vformat cuts it (a failed format leaves the prefix alone). Nothing is
// formatted when the level is not let through.
void vwrite(Level level, const char *prefix, std::size_t capacity, const char *format, va_list args);

} // namespace nvlog

// The level is compared before anything of the message is built.
#define NV_LOG(lvl) \
    if (!nvlog::enabled(lvl)) {} else nvlog::LogLine(lvl).stream()
#define LOG_TRACE() NV_LOG(nvlog::TraceLevel)
#define LOG_DEBUG() NV_LOG(nvlog::DebugLevel)
#define LOG_INFO() NV_LOG(nvlog::InfoLevel)
#define LOG_WARN() NV_LOG(nvlog::WarnLevel)
#define LOG_ERROR() NV_LOG(nvlog::ErrorLevel)
#define LOG_FATAL() NV_LOG(nvlog::FatalLevel)

// printf-style; at most 4094 characters, written as the DEBUG line "debug: <text>".
void debugPrintf(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
