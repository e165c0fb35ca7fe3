// The legacy keep-alive against the fake receiver's command port: the bytes
// it sends, an answering receiver, one that closes, one that is not there.
#include "connection/desktop_connect_manager_old.h"
#include "tests/connection/keepalivetestutil.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/hangbound.h"
#include "tests/support/linktolerance.h"
#include "tests/support/logcapture.h"

#include <QTest>

#include <memory>

using fake::CommandPortSide;
using keepalivetest::StatusLog;
using Reply = fake::CommandPortSide::Reply;

class TestKeepAlive : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<fake::FakeReceiver> rx;
    CommandPortSide *port = nullptr;

private slots:
    void init()
    {
        rx = std::make_unique<fake::FakeReceiver>();
        port = rx->make<CommandPortSide>();
        port->setLinesPerRequest(2); // the keep-alive has no empty line
    }
    void cleanup() { rx.reset(); }

    void keepAliveBytes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("plain") << "Office PC" << QByteArray("CHECKPASSWORD\r\nOffice PC\r\n");
        QTest::newRow("outside Latin-1") << (QStringLiteral("Zo") + QChar(0xeb) + QChar(0x65e5) + QChar(0x672c))
                                         << (QByteArray("CHECKPASSWORD\r\nZo") + char(0xeb) + "??\r\n");
        QTest::newRow("line breaks") << "PC\r\n\r\ngetListenedPort " << QByteArray("CHECKPASSWORD\r\nPCgetListenedPort \r\n");
        QTest::newRow("empty") << "" << QByteArray("CHECKPASSWORD\r\n\r\n");
    }
    void keepAliveBytes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, sent);
        QCOMPARE(desktop_connect_manager_old::keepAlive(name), sent);
    }

    // An answering receiver: 0, then 1 once, and nothing more; one keep-alive
    // a second, each carrying the client name read anew.
    void answeringReceiver()
    {
        saveClientName(QStringLiteral("First"));
        port->setReply("CHECKPASSWORD", Reply::of("ok"));
        desktop_connect_manager_old manager(fake::receiverAddress());
        QCOMPARE(manager.getIp(), fake::receiverAddress());
        StatusLog log(&manager);
        const qint64 startedAt = rx->elapsedMs();
        manager.startWork();
        QTRY_COMPARE_WITH_TIMEOUT(log.codes(), QList<int>({0, 1}), hang::kBoundMs);
        QVERIFY(port->requests.waitForCount(2, hang::kBoundMs));
        saveClientName(QStringLiteral("Second"));
        QVERIFY(port->requests.waitFor(
            [](const QList<fake::Record> &r) { return !r.isEmpty() && r.last().bytes.contains("Second"); }, hang::kBoundMs));
        manager.stopWork();
        QCOMPARE(log.codes(), QList<int>({0, 1}));

        const QList<fake::Record> reqs = port->requests.all();
        QCOMPARE(reqs.first().bytes, QByteArray("CHECKPASSWORD\r\nFirst\r\n"));
        QCOMPARE(reqs.last().bytes, QByteArray("CHECKPASSWORD\r\nSecond\r\n"));
        // About one a second: the i-th cannot arrive before i intervals after
        // the start, however late an earlier one arrived; never so far apart
        // that a receiver would take the link for lost.
        for (int i = 1; i < reqs.size(); ++i)
            QVERIFY2(reqs.at(i).atMs - startedAt >= 900 * i
                         && reqs.at(i).atMs - reqs.at(i - 1).atMs < fake::kToleratedSilenceMs,
                     qPrintable(QStringLiteral("request %1 at %2 ms, %3 ms after the one before")
                                    .arg(i)
                                    .arg(reqs.at(i).atMs - startedAt)
                                    .arg(reqs.at(i).atMs - reqs.at(i - 1).atMs)));
        QCOMPARE(port->allBytes().size(), [&] {
            int n = 0;
            for (const fake::Record &r : reqs)
                n += r.bytes.size();
            return n;
        }());
    }

    // A receiver that closes the connection: 2, noticed as the closed
    // connection it is, long before the silence rule could end the session.
    void receiverCloses_data()
    {
        QTest::addColumn<bool>("answerFirst");
        QTest::newRow("closes without answering") << false;
        QTest::newRow("answers, then closes") << true;
    }
    void receiverCloses()
    {
        QFETCH(bool, answerFirst);
        port->setReply("CHECKPASSWORD", answerFirst ? Reply::of("ok") : Reply::silence());
        desktop_connect_manager_old manager(fake::receiverAddress());
        StatusLog log(&manager);
        manager.startWork();
        QVERIFY(port->requests.waitForCount(1, hang::kBoundMs));
        if (answerFirst)
            QTRY_COMPARE_WITH_TIMEOUT(log.codes(), QList<int>({0, 1}), hang::kBoundMs);
        LogCapture capture;
        QElapsedTimer since;
        since.start();
        port->closeClients();
        const QList<int> expected = answerFirst ? QList<int>({0, 1, 2}) : QList<int>({0, 2});
        QTRY_COMPARE_WITH_TIMEOUT(log.codes(), expected, 15000);
        // Ten silent steps take five one-second waits at the least.
        QVERIFY2(since.elapsed() < 5000, qPrintable(QString::number(since.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(capture.text().contains(QStringLiteral("the socket is not Connected")),
                                 hang::kBoundMs);
        QVERIFY(!capture.text().contains(QStringLiteral("desktop_connect_manager timeout...")));
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isWorking(), hang::kBoundMs);
        manager.stopWork();
    }

    // Nothing listens: 0, then 3 (no connection), and the run ends.
    void noReceiver()
    {
        rx.reset();
        desktop_connect_manager_old manager(fake::receiverAddress());
        StatusLog log(&manager);
        manager.startWork();
        QTRY_COMPARE_WITH_TIMEOUT(log.codes(), QList<int>({0, 3}), hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.isWorking(), hang::kBoundMs);
    }

    // Not an address: no name lookup, just a failed connection.
    void notAnAddress()
    {
        desktop_connect_manager_old manager(QStringLiteral("receiver.example"));
        StatusLog log(&manager);
        manager.startWork();
        QTRY_COMPARE_WITH_TIMEOUT(log.codes(), QList<int>({0, 3}), hang::kBoundMs);
    }
};

QTEST_GUILESS_MAIN(TestKeepAlive)
#include "tst_keepalive.moc"
