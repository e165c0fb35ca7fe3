// The heart-beat against a receiver that stops answering: six failures in a
// row lead to a new connection.
#include "connection/desktop_heartbeat.h"
#include "connection/socketPortTool.h"
#include "tests/connection/messengertestutil.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"

#include <QTest>

class TestHeartbeatTimeouts : public QObject {
    Q_OBJECT
private slots:
    void silentReceiverGetsANewConnection()
    {
        saveClientName(QStringLiteral("Office PC"));
        sessiontest::LogCapture capture;
        fake::FakeReceiver rx;
        auto *side = rx.make<fake::HeartbeatSide>();
        side->setDefaultReply(QByteArray()); // silence
        socketPortTool::instance()->setHeartbeatPort(side->port());
        desktop_heartbeat hb(rx.address().toUtf8().constData());
        const qint64 startedAt = rx.elapsedMs();
        hb.startWork();
        QVERIFY(side->events.waitFor([](const QList<fake::Record> &events) {
            int connects = 0;
            for (const fake::Record &r : events)
                connects += r.what == QLatin1String("connect") ? 1 : 0;
            return connects >= 2;
        }, 15000));
        const QList<fake::Record> requests = side->requests.all();
        // Six requests on the first connection, about a second apart (the
        // sixth cannot arrive before five waits after the start, however late
        // the first arrived); the sequence carries on.
        QVERIFY(requests.size() >= 6);
        for (int i = 0; i < 6; ++i)
            QVERIFY(requests.at(i).bytes.contains("\r\nCSeq: " + QByteArray::number(i) + "\r\n"));
        QVERIFY2(requests.at(5).atMs - startedAt >= 4500, qPrintable(QString::number(requests.at(5).atMs - startedAt)));
        QCOMPARE(capture.count(QStringLiteral("heartbeat timeout...")), 1);
        QVERIFY(side->requests.waitForCount(7, hang::kBoundMs));
        QVERIFY(side->requests.all().at(6).bytes.contains("\r\nCSeq: 6\r\n"));
        hb.stopWork();
    }
};

QTEST_GUILESS_MAIN(TestHeartbeatTimeouts)
#include "tst_heartbeat_timeouts.moc"
