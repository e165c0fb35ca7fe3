/*
 * Sends the process-wide log to one file in the cache folder and reads it back. start() comes
 * first, as it removes the old file; each later query reads the whole file again.
 */
#pragma once
// Lets a test read what the process log wrote.
#include "kits/logger.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace logcapture {

inline QString path()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)).filePath(QStringLiteral("test-log.txt"));
}
inline void start()
{
    QFile::remove(path());
    nvlog::Logger::instance().setLogFile(path());
}
inline QString text()
{
    QFile f(path());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
inline int count(const QString &needle) { return text().count(needle); }
inline int countMatches(const QString &pattern)
{
    // Overlapping hits are not counted, unlike in count(): "aa" in "aaa" gives 1 here, 2 there.
    int n = 0;
    auto it = QRegularExpression(pattern).globalMatch(text());
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

} // namespace logcapture
