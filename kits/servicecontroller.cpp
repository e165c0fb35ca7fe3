/*
 * Looks in a table of overrides first and otherwise scans /proc, where the first process with a
 * matching program name decides. isRunning() rests on runningUid(), and isInstalled() adds a
 * search of the executable path. No answer is kept, so a question without an override scans again.
 * The table is shared by all objects and guarded by one mutex.
 */
#include "kits/servicecontroller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>

#include <unistd.h>

namespace {
QMutex g_overrideMutex;
QHash<QString, bool> g_overrides;

// Leaves *running untouched when the name has no override.
bool overridden(const QString &name, bool *running)
{
    QMutexLocker lock(&g_overrideMutex);
    auto it = g_overrides.constFind(name);
    if (it == g_overrides.cend())
        return false;
    *running = it.value();
    return true;
}

// The uid of a process whose program (argv[0] base name) is name, or -1.
long findProcessUid(const QString &name)
{
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        // A process may end between the listing and this open; it is then passed over.
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        // NUL bytes separate the arguments, so only the part before the first one names the
        // program.
        const QByteArray argv0 = cmdline.read(4096).split('\0').value(0);
        if (QFileInfo(QString::fromLocal8Bit(argv0)).fileName() != name)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Uid:")) {
                // The real uid is the first number: "Uid: 1000 1000 1000 1000" gives 1000.
                const QList<QByteArray> f = line.mid(4).simplified().split(' ');
                return f.value(0).toLong();
            }
        }
    }
    return -1;
}
} // namespace

ServiceController::ServiceController(const QString &name) : m_name(name) {}

bool ServiceController::isInstalled() const
{
    bool running = false;
    if (overridden(m_name, &running))
        return running;
    return !QStandardPaths::findExecutable(m_name).isEmpty() || isRunning();
}

// Uid 0 is a running service too; only a negative value means none.
bool ServiceController::isRunning() const { return runningUid() >= 0; }

long ServiceController::runningUid() const
{
    bool running = false;
    if (overridden(m_name, &running))
        return running ? long(::getuid()) : -1;
    return findProcessUid(m_name);
}

void ServiceController::setOverride(const QString &name, bool running)
{
    QMutexLocker lock(&g_overrideMutex);
    g_overrides.insert(name, running);
}

void ServiceController::clearOverride(const QString &name)
{
    QMutexLocker lock(&g_overrideMutex);
    g_overrides.remove(name);
}
