#pragma once
// This process's resident size (the fake servers' threads included), for
// tests that bound how far hostile input can grow it:
//
//   residentsize::resetPeak();
//   const qint64 base = residentsize::now();
//   ... feed the hostile reply ...
//   QVERIFY(residentsize::peak() - base < 64LL * 1024 * 1024);
//
// The peak is the kernel's (VmHWM): it catches a growth freed again before
// the test looks.

#include <QByteArray>
#include <QFile>


namespace residentsize {

inline qint64 statusField(const char *name)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(int(qstrlen(name))).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

inline qint64 now() { return statusField("VmRSS:"); }
inline qint64 peak() { return statusField("VmHWM:"); }

// Starts the peak again from the present size; false where the kernel cannot.
inline bool resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace residentsize
