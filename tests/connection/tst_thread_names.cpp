// The connection layer's threads carry names that top -H and gdb show:
// discovery, the local stop listener, the heart-beat and the legacy
// keep-alive, each started and then stopped by its own stop-and-wait.
#include "connection/desktop_connect_manager_old.h"
#include "connection/desktop_heartbeat.h"
#include "connection/desktop_mdns.h"
#include "localapi/LocalConmunicationReceiver.h"
#include "tests/support/hangbound.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromLatin1(comm.readAll()).trimmed();
    }
    return names;
}
} // namespace

class TestThreadNames : public QObject {
    Q_OBJECT
private slots:
    void namedWhileRunning()
    {
        desktop_mdns mdns;
        LocalConmunicationReceiver stopListener;
        // Nobody answers at this address: both keep trying while we look.
        desktop_heartbeat heartbeat("192.0.2.2");
        desktop_connect_manager_old keepAlive(QStringLiteral("192.0.2.2"));

        mdns.startThread();
        stopListener.startThread();
        heartbeat.startWork();
        keepAlive.startWork();

        const QStringList wanted{"desktop_mdns", "LocalConmunRecv", "heartbeat", "keepalive_old"};
        QTRY_VERIFY2_WITH_TIMEOUT(
            [&] {
                const QStringList names = threadNames();
                for (const QString &w : wanted)
                    if (!names.contains(w))
                        return false;
                return true;
            }(),
            qPrintable(threadNames().join(QLatin1Char(','))), hang::kBoundMs);

        mdns.stopThread();
        stopListener.stopThread();
        heartbeat.stopWork();
        keepAlive.stopWork();
        QVERIFY(mdns.wait(hang::kBoundMs));
        QVERIFY(stopListener.wait(hang::kBoundMs));
        QVERIFY(!threadNames().contains(QStringLiteral("desktop_mdns")));
        QVERIFY(!threadNames().contains(QStringLiteral("LocalConmunRecv")));
    }

    // A stop right after the start, and a second stop, return at once.
    void stopRightAfterStartAndTwice()
    {
        desktop_mdns mdns;
        mdns.startThread();
        mdns.stopThread();
        QVERIFY(mdns.wait(hang::kBoundMs));
        mdns.stopThread();
        LocalConmunicationReceiver never;
        never.stopThread();
        QVERIFY(!never.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestThreadNames)
#include "tst_thread_names.moc"
