#pragma once
// What the threads of this process are called, read from /proc.

#include <QDir>
#include <QFile>
#include <QString>

namespace threadtest {

// Whether a thread of this process carries the name (Linux keeps 15 bytes).
inline bool hasThread(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks.filePath(t + QStringLiteral("/comm")));
        if (f.open(QIODevice::ReadOnly) && QString::fromUtf8(f.readAll()).trimmed() == name)
            return true;
    }
    return false;
}

} // namespace threadtest
