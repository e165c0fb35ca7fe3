#pragma once
// Sends the process log to a private file so a test can read back the lines
// written since the last mark, as "LEVEL text" without the time stamp.

#include "kits/logger.h"

#include <QFile>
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

    // Forgets what was written so far.
    void mark() { m_offset = QFile(m_path).size(); }

    QStringList lines() const
    {
        QFile f(m_path);
        QStringList out;
        if (!f.open(QIODevice::ReadOnly))
            return out;
        f.seek(m_offset);
        const QList<QByteArray> raw = f.readAll().split('\n');
        for (const QByteArray &l : raw) {
            if (l.isEmpty())
                continue;
            // "LEVEL yyyy-MM-dd hh:mm:ss.zzz text"; the stream leaves a blank at the end.
            const QString line = QString::fromUtf8(l);
            QString text = line.mid(30);
            while (text.endsWith(QLatin1Char(' ')))
                text.chop(1);
            out << line.left(5).trimmed() + QLatin1Char(' ') + text;
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    qint64 m_offset = 0;
};
