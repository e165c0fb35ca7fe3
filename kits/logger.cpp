/*
 * Writes each message as one line to stderr and to an owner-only log file, which is rotated once
 * it reaches its size limit. The printf-style helpers format into a bounded buffer and then go
 * through Logger::write(), which filters by level. One mutex guards the file, its path and its
 * limits, while the level and the stderr switch are atomics read without it.
 */
#include "kits/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace nvlog {

Logger &Logger::instance()
{
    static Logger logger;
    return logger;
}

// Defined here, where QFile is a complete type: the unique_ptr member could not be destroyed with
// the header's forward declaration alone.
Logger::Logger() = default;
Logger::~Logger() = default;

QString Logger::levelName(Level level)
{
    switch (level) {
    case TraceLevel: return QStringLiteral("TRACE");
    case DebugLevel: return QStringLiteral("DEBUG");
    case InfoLevel: return QStringLiteral("INFO");
    case WarnLevel: return QStringLiteral("WARN");
    case ErrorLevel: return QStringLiteral("ERROR");
    case FatalLevel: return QStringLiteral("FATAL");
    case OffLevel: break;
    }
    return QStringLiteral("OFF");
}

QString Logger::formatLine(Level level, const QDateTime &when, const QString &message)
{
    return QStringLiteral("%1 %2 %3")
        .arg(levelName(level), -5)
        .arg(when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")), message);
}

// Replaces any file already open. On failure no file is open, yet logFilePath() still returns the
// new path. A maxBytes of zero or less means 10 MiB, and a negative keep means 0.
bool Logger::setLogFile(const QString &path, qint64 maxBytes, int keep)
{
    QMutexLocker lock(&m_mutex);
    m_file.reset();
    m_path = path;
    m_maxBytes = maxBytes > 0 ? maxBytes : 10 * 1024 * 1024;
    m_keep = keep < 0 ? 0 : keep;
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    // Receiver addresses, names and replies are the user's business alone.
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    m_file = std::move(file);
    return true;
}

void Logger::closeLogFile()
{
    QMutexLocker lock(&m_mutex);
    m_file.reset();
}

QString Logger::logFilePath() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

// Call with m_mutex held. If the new file cannot be opened, m_file stays null and later lines go
// to stderr alone.
void Logger::rotateLocked()
{
    m_file.reset();
    // nortavia.txt.(keep) falls off; every other file moves one place up.
    QFile::remove(QStringLiteral("%1.%2").arg(m_path).arg(m_keep));
    // Runs from the highest number down because QFile::rename does not overwrite: with keep 2, .2
    // is removed, .1 becomes .2, and the live file becomes .1.
    for (int i = m_keep - 1; i >= 1; --i)
        QFile::rename(QStringLiteral("%1.%2").arg(m_path).arg(i),
                      QStringLiteral("%1.%2").arg(m_path).arg(i + 1));
    if (m_keep > 0)
        QFile::rename(m_path, m_path + QStringLiteral(".1"));
    else
        QFile::remove(m_path);
    auto file = std::make_unique<QFile>(m_path);
    if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_file = std::move(file);
    }
}

void Logger::write(Level level, const QString &message)
{
    // Refusing OffLevel as a message level means that a threshold of OffLevel silences everything.
    if (level < this->level() || level >= OffLevel)
        return;
    const QString line = formatLine(level, QDateTime::currentDateTime(), message);
    const QByteArray utf8 = line.toUtf8();
    if (m_debugOutput.load(std::memory_order_relaxed)) {
        std::fprintf(stderr, "%s\n", utf8.constData());
        std::fflush(stderr);
    }
    QMutexLocker lock(&m_mutex);
    if (!m_file)
        return;
    m_file->write(utf8);
    m_file->write("\n", 1);
    m_file->flush();
    // Tested after the line is written, so lines are never split between files and a file may pass
    // the limit by part of one line.
    if (m_file->size() >= m_maxBytes)
        rotateLocked();
}

bool vformat(QByteArray &out, std::size_t capacity, const char *format, va_list args)
{
    out.clear();
    if (capacity == 0 || !format)
        return false;
    out.resize(int(capacity));
    const int n = std::vsnprintf(out.data(), capacity, format, args);
    if (n < 0) {
        out.clear();
        return false;
    }
    // vsnprintf returns the length the full text would have had: with capacity 10 and n = 25, the
    // text is cut to 9 bytes, the tenth having held the terminating NUL.
    out.truncate(int(std::min<std::size_t>(std::size_t(n), capacity - 1)));
    return true;
}

void vwrite(Level level, const char *prefix, std::size_t capacity, const char *format, va_list args)
{
    if (!enabled(level))
        return;
    QByteArray text;
    vformat(text, capacity, format, args);
    Logger::instance().write(level, QString::fromUtf8(prefix ? prefix : "") + QString::fromUtf8(text));
}

} // namespace nvlog

void debugPrintf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    nvlog::vwrite(nvlog::DebugLevel, "debug: ", 4095, format, args);
    va_end(args);
}
