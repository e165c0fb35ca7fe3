#pragma once
// Sends the process log to a private file so a test can read back what was
// written since the last mark: as text, or as lines "LEVEL text" without the
// time stamp. One per test program; it closes the log file when it goes.

#include "kits/logger.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

class LogCapture {
public:
    LogCapture()
    {
        m_path = m_dir.path() + QStringLiteral("/log.txt");
        nvlog::Logger::instance().setLevel(nvlog::TraceLevel);
        nvlog::Logger::instance().setLogFile(m_path);
    }
    ~LogCapture() { nvlog::Logger::instance().closeLogFile(); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Forgets what was written so far.
    void mark() { m_offset = QFile(m_path).size(); }

    // Everything written since the mark, as written.
    QString text() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return QString();
        f.seek(m_offset);
        return QString::fromUtf8(f.readAll());
    }
    int count(const QString &needle) const { return text().count(needle); }
    int countMatches(const QString &pattern) const
    {
        int n = 0;
        auto it = QRegularExpression(pattern).globalMatch(text());
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }

    QStringList lines() const
    {
        QStringList out;
        for (const QString &line : text().split(QLatin1Char('\n'))) {
            if (line.isEmpty())
                continue;
            // "LEVEL yyyy-MM-dd hh:mm:ss.zzz text"; the stream leaves a blank at the end.
            QString rest = line.mid(30);
            while (rest.endsWith(QLatin1Char(' ')))
                rest.chop(1);
            out << line.left(5).trimmed() + QLatin1Char(' ') + rest;
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    qint64 m_offset = 0;
};
