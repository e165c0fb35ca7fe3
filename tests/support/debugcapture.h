#pragma once
// Keeps what the code under test writes to the framework's debug output, from
// any thread, while keepDebug is the installed message handler. One store per
// test program.

#include <QMessageLogContext>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace debugcapture {

inline QMutex &debugMutex()
{
    static QMutex mutex;
    return mutex;
}
inline QStringList &debugStore()
{
    static QStringList lines;
    return lines;
}

// The handler to give qInstallMessageHandler.
inline void keepDebug(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&debugMutex());
    debugStore() << text;
}
inline QStringList debugLines()
{
    QMutexLocker lock(&debugMutex());
    return debugStore();
}
inline void clearDebug()
{
    QMutexLocker lock(&debugMutex());
    debugStore().clear();
}

} // namespace debugcapture
