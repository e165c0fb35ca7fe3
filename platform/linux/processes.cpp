/*
 * Answers questions about processes and sockets out of /proc: which processes run, which of them
 * hold the sockets on a port, and a process's program name and user. Socket owners come from
 * joining two views, the inodes in the kernel's socket tables and the links under each process's
 * fd directory. Nothing is cached, so an answer is a snapshot, and a process may end between two
 * reads. Ending a process sends SIGTERM and then polls its /proc entry.
 */
#include "platform/processes.h"

#include "platform/linux/proctables.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace platform {

qint64 currentProcessId()
{
    return qint64(::getpid());
}

QList<qint64> runningProcesses()
{
    QList<qint64> pids;
    const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (numeric && pid > 0)
            pids << pid;
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

namespace {

QList<PortSocket> socketsOnPort(const char *table, quint16 port)
{
    QHash<quint64, PortSocket> sockets;
    readProcSocketTables(table, {port}, [&](const ProcSocketRow &row, bool) {
        if (row.inode != 0) {
            PortSocket &s = sockets[row.inode];
            s.inode = row.inode;
            s.uid = uint(row.uid);
        }
        return true;
    });
    if (sockets.isEmpty())
        return {};
    for (qint64 pid : runningProcesses()) {
        QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        // QDir::System is needed: these links point at no real file, and QDir would otherwise
        // leave them out. A directory this account may not read gives no entries, so its sockets
        // stay without that owner.
        const QStringList entries = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &fd : entries) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            // "socket:[12345]"; symLinkTarget makes it a path, so look at its end.
            const int open = target.lastIndexOf(QLatin1String("socket:["));
            if (open < 0 || !target.endsWith(QLatin1Char(']')))
                continue;
            // The prefix has 8 characters and the bracket one: in "/proc/7/fd/socket:[12345]" open
            // is 11 and the size 25, so mid(19, 5) gives 12345.
            const quint64 inode = target.mid(open + 8, target.size() - open - 9).toULongLong();
            auto it = sockets.find(inode);
            // A process may hold one socket under several descriptors; it is listed once.
            if (it != sockets.end() && !it->owners.contains(pid))
                it->owners << pid;
        }
    }
    QList<PortSocket> list = sockets.values();
    std::sort(list.begin(), list.end(), [](const PortSocket &a, const PortSocket &b) { return a.inode < b.inode; });
    return list;
}

} // namespace

QList<PortSocket> tcpSocketsOnPort(quint16 port)
{
    return socketsOnPort("tcp", port);
}

QList<PortSocket> udpSocketsOnPort(quint16 port)
{
    return socketsOnPort("udp", port);
}

QString processImageName(qint64 pid)
{
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    if (!exe.isEmpty()) {
        QString name = QFileInfo(exe).fileName();
        // A program file replaced while it runs reads "name (deleted)".
        if (name.endsWith(QLatin1String(" (deleted)")))
            name.chop(10);
        return name;
    }
    // Another user's process: its first argument names the program.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    QString argv0 = QString::fromLocal8Bit(cmdline.read(4096).split('\0').value(0));
    // Backslashes count as separators too: "C:\dir\app.exe" gives "app.exe".
    argv0.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return argv0.mid(argv0.lastIndexOf(QLatin1Char('/')) + 1);
}

long processUid(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The line lists the real, effective, saved and filesystem ids; the first, the real one,
        // is taken.
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLong();
    }
    return -1;
}

bool terminateProcess(qint64 pid, int waitMs, bool *signalled)
{
    // kill() takes 0 and negative numbers as process groups, so they must not reach it.
    const bool sent = pid > 0 && ::kill(pid_t(pid), SIGTERM) == 0;
    if (signalled)
        *signalled = sent;
    if (!sent)
        return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Gone, or a zombie that its parent has yet to collect: it has ended.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return true;
        const QByteArray text = stat.readAll();
        // The name stands in parentheses and may hold some itself, so the last one ends it; the
        // state letter follows after a space.
        const int close = text.lastIndexOf(')');
        if (close > 0 && text.mid(close + 2, 1) == "Z")
            return true;
        if (waited.elapsed() >= waitMs)
            return false;
        QThread::msleep(20);
    }
}

} // namespace platform
