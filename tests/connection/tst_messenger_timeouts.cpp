// The control session's time-outs: no session within 9000 ms gives code 13;
// unanswered heart-beats give code 10.
#include "connection/Messenger.h"
#include "connection/socketPortTool.h"
#include "tests/connection/messengertestutil.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>

#include <memory>

using sessiontest::CodeLog;

class TestMessengerTimeouts : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        socketPortTool::instance()->resetPorts();
        saveClientName(QStringLiteral("Office PC"));
    }

    void silentReceiverGivesCode13()
    {
        fake::FakeReceiver rx;
        auto *side = rx.make<fake::JsonSessionSide>();
        side->setReplyClientInfo(false);
        socketPortTool::instance()->setMessengerPort(side->port());
        // When the client handed its first introduction to its socket, on
        // the fake's clock (it starts its two timers right after).
        qint64 firstHandedAt = -1;
        QElapsedTimer clock;
        clock.start();
        Messenger m(rx.address());
        CodeLog log(&m);
        connect(&m, &Messenger::send, &m, [&](const QByteArray &b) {
            if (firstHandedAt < 0 && b.contains("\"reportClientInfo\""))
                firstHandedAt = rx.elapsedMs();
        }, Qt::DirectConnection);
        QTRY_COMPARE_WITH_TIMEOUT(log.codes, QStringList{"13"}, 15000);
        QVERIFY2(clock.elapsed() >= 8900, qPrintable(QString::number(clock.elapsed())));
        // Introduced itself at once and again after 3000 and 6000 ms. The
        // spans run from the connect as first seen, the fake's accept or that
        // hand-over: a first line that waited in the socket loop or on a busy
        // core does not shorten them.
        const QList<fake::Record> infos = side->linesWithKey(QStringLiteral("reportClientInfo"));
        QCOMPARE(infos.size(), 3);
        const QList<fake::Record> accepts = side->events.all();
        QVERIFY(!accepts.isEmpty() && accepts.first().what == QLatin1String("connect"));
        QVERIFY(firstHandedAt >= 0);
        const qint64 connectedAt = qMin(accepts.first().atMs, firstHandedAt);
        const QString spans = QStringLiteral("connected at %1 ms, introductions at %2, %3 and %4 ms")
                                  .arg(connectedAt)
                                  .arg(infos.at(0).atMs)
                                  .arg(infos.at(1).atMs)
                                  .arg(infos.at(2).atMs);
        QVERIFY2(infos.at(1).atMs - connectedAt >= 2850, qPrintable(spans));
        QVERIFY2(infos.at(2).atMs - connectedAt >= 5850, qPrintable(spans));
        QVERIFY(side->linesWithKey(QStringLiteral("heartbeat")).isEmpty());
        m.dealDisconnect();
    }

    void refusedConnectionGivesCode13WithoutSpinning()
    {
        // Nothing listens on the receiver's port: every attempt is refused at once.
        fake::FakeReceiver rx;
        quint16 port = 0;
        rx.runOnThread([&] {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress(rx.address()), 0));
            port = probe.serverPort();
        });
        socketPortTool::instance()->setMessengerPort(port);
        sessiontest::LogCapture capture;
        QElapsedTimer clock;
        clock.start();
        Messenger m(rx.address());
        CodeLog log(&m);
        QTRY_COMPARE_WITH_TIMEOUT(log.codes, QStringList{"13"}, 30000);
        m.dealDisconnect();
        const qint64 tookMs = clock.elapsed();
        // Tried again, but never more than once a second (a loaded machine
        // only makes fewer attempts in the same time).
        const int failures = capture.count(QStringLiteral("Connect 57395 failed!"));
        QVERIFY2(failures >= 2 && failures <= tookMs / 1000 + 1,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(failures).arg(tookMs)));
    }

    void unansweredHeartbeatsGiveCode10()
    {
        fake::FakeReceiver rx;
        auto *side = rx.make<fake::JsonSessionSide>();
        side->setReplyHeartbeat(false);
        socketPortTool::instance()->setMessengerPort(side->port());
        Messenger m(rx.address());
        CodeLog log(&m);
        auto beats = [side] { return side->linesWithKey(QStringLiteral("heartbeat")).size(); };
        // The beats handed to the socket when each code 10 was raised (all on
        // this thread): the count does not depend on how fast the beats travel.
        int handed = 0;
        QList<int> handedAtCode;
        connect(&m, &Messenger::send, &m, [&handed](const QByteArray &b) {
            if (b.contains("\"heartbeat\""))
                ++handed;
        }, Qt::DirectConnection);
        connect(&m, QOverload<short>::of(&Messenger::signalCmd), &m, [&](short c) {
            if (c == 10)
                handedAtCode << handed;
        }, Qt::DirectConnection);

        QTRY_VERIFY_WITH_TIMEOUT(log.codes.contains("10"), 40000);
        QCOMPARE(log.codes, (QStringList{"0", "10"}));
        // Counts 0, 1, ... 11: the twelfth beat is the first over the limit of 10.
        QCOMPARE(handedAtCode, QList<int>{12});
        QTRY_VERIFY_WITH_TIMEOUT(beats() >= 12, 10000);

        // With the limit raised by 5 the code comes again five beats later.
        m.addTimeOutCount();
        QTRY_COMPARE_WITH_TIMEOUT(log.count("10"), 2, 20000);
        QCOMPARE(handedAtCode, (QList<int>{12, 17}));
        QTRY_VERIFY_WITH_TIMEOUT(beats() >= 17, 10000);

        // A reply resets count and limit.
        side->sendRaw(QByteArray("{\"replyHeartbeat\":\"N\"}\n"));
        const int at = beats();
        QTRY_VERIFY_WITH_TIMEOUT(beats() >= at + 3, 15000);
        QCOMPARE(log.count("10"), 2);
        m.dealDisconnect();
    }
};

QTEST_GUILESS_MAIN(TestMessengerTimeouts)
#include "tst_messenger_timeouts.moc"
