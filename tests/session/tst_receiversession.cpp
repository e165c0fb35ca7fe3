// The receiver session over a real socket to the fake receiver: the control
// session's lines arrive as decoded reports, and a report of a replaced
// session is no longer current; a new connect result ends what ran before;
// a heart-beat's report that was on its way when it ended does not act; a
// second cast does not replace the one that runs. The decoding refuses a
// code in a form it does not have.
#include "connection/desktop_heartbeat.h"
#include "connection/socketPortTool.h"
#include "mirror/stream/desktop_rtsp.h"
#include "session/ReceiverSession.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>

class TestReceiverSession : public QObject {
    Q_OBJECT

    // The reports received, waited for one by one.
    struct Reports {
        explicit Reports(ReceiverSession *s) : spy(s, &ReceiverSession::report) {}
        // The next report of this kind (others are skipped), or Unknown after 10 s.
        ReceiverReport next(ReceiverReport::Kind kind)
        {
            QDeadlineTimer deadline(10000);
            while (!deadline.hasExpired()) {
                while (taken < spy.size()) {
                    const auto r = spy.at(taken++).at(0).value<ReceiverReport>();
                    if (r.kind == kind)
                        return r;
                }
                spy.wait(200);
            }
            return ReceiverReport();
        }
        QSignalSpy spy;
        int taken = 0;
    };

private slots:
    void reportsFromTheWire()
    {
        fake::FakeReceiver rx;
        auto *side = rx.make<fake::JsonSessionSide>();
        socketPortTool::instance()->setMessengerPort(side->port());
        ReceiverSession session;
        Reports reports(&session);
        session.startControlSession(rx.address());
        const ReceiverReport first = reports.next(ReceiverReport::Connected);
        QCOMPARE(first.kind, ReceiverReport::Connected);
        QVERIFY(session.isCurrent(first));

        side->sendRaw(QByteArray(R"({"rotation":90})" "\n" R"({"deviceName":"Hall"})" "\n"));
        const ReceiverReport rotation = reports.next(ReceiverReport::Rotation);
        QCOMPARE(rotation.value, short(90));
        QCOMPARE(reports.next(ReceiverReport::DeviceName).text, QStringLiteral("Hall"));

        // A second session: what the first reported no longer counts.
        session.startControlSession(rx.address());
        QVERIFY(!session.isCurrent(first));
        const ReceiverReport second = reports.next(ReceiverReport::Connected);
        QCOMPARE(second.kind, ReceiverReport::Connected);
        QVERIFY(session.isCurrent(second));
        session.endControlSession();
        QVERIFY(!session.isCurrent(second));
        QVERIFY(!session.messenger());
    }

    // A legacy receiver's result after a control session's: the control
    // session ends, and its reports are no longer current.
    void openEndsWhatRanBefore()
    {
        fake::FakeReceiver rx;
        auto *side = rx.make<fake::JsonSessionSide>();
        socketPortTool::instance()->setMessengerPort(side->port());
        ReceiverSession session;
        Reports reports(&session);
        ConnectResult pro;
        pro.ip = rx.address();
        pro.isPro = true;
        session.open(pro);
        QVERIFY(session.messenger());
        const ReceiverReport first = reports.next(ReceiverReport::Connected);
        QCOMPARE(first.kind, ReceiverReport::Connected);

        ConnectResult legacy = pro;
        legacy.isPro = false;
        session.open(legacy);
        QVERIFY(!session.messenger());
        QVERIFY(!session.isCurrent(first));
        QVERIFY(session.heartbeat());
        session.close();
        QVERIFY(!session.heartbeat());
    }

    // The receiver's start command reaches the heart-beat, which reports it
    // from its own thread; the heart-beat ends before the report is
    // delivered. Then nothing is reported. A live one's report does arrive.
    void endedHeartbeatsReportIsDropped()
    {
        fake::FakeReceiver rx;
        auto *side = rx.make<fake::HeartbeatSide>();
        side->setDefaultReply(fake::HeartbeatSide::okReply(R"({"command":768})"));
        socketPortTool::instance()->setHeartbeatPort(side->port());
        ReceiverSession session;
        QSignalSpy states(&session, &ReceiverSession::heartbeatState);

        session.startHeartbeat(rx.address());
        QVERIFY(states.wait(10000));
        QCOMPARE(states.first().at(0).toInt(), 34);

        session.startHeartbeat(rx.address());
        std::atomic<int> emitted{0};
        connect(session.heartbeat(), &desktop_heartbeat::signalCmdFromAirplay, session.heartbeat(),
                [&emitted](int) { ++emitted; }, Qt::DirectConnection);
        // No events run here: the report is emitted and waits in the queue.
        QDeadlineTimer deadline(10000);
        while (emitted.load() == 0 && !deadline.hasExpired())
            QThread::msleep(10);
        QVERIFY(emitted.load() > 0);
        states.clear();
        session.endHeartbeat();
        QTest::qWait(200);
        QCOMPARE(states.count(), 0);
    }

    // A second start while a cast runs is refused and leaves that cast.
    void secondCastRefused()
    {
        fake::FakeReceiver rx;
        ReceiverSession session;
        QVERIFY(session.startCast(rx.address(), 0, true));
        desktop_rtsp *const running = session.cast();
        const quint64 generation = session.castGeneration();
        QVERIFY(running);
        QVERIFY(!session.startCast(rx.address(), 0, true));
        QCOMPARE(session.cast(), running);
        QCOMPARE(session.castGeneration(), generation);
        session.stopCast();
        QVERIFY(!session.isCasting());
        QVERIFY(session.startCast(rx.address(), 0, true));
        session.stopCast();
    }

    void decodingKeepsEachCodesForm_data()
    {
        QTest::addColumn<int>("form"); // 0 bare, 1 number, 2 text
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("kind");
        const auto row = [](const char *name, int form, int code, ReceiverReport::Kind kind) {
            QTest::newRow(name) << form << code << int(kind);
        };
        row("connected", 0, MessengerConnected, ReceiverReport::Connected);
        row("invite withdrawn", 0, MessengerCancelCastInvite, ReceiverReport::InviteWithdrawn);
        row("left full screen", 0, MessengerExitFullscreen, ReceiverReport::LeftFullScreen);
        row("rotation", 1, MessengerRotation, ReceiverReport::Rotation);
        row("support mirror", 1, MessengerSupportMirror, ReceiverReport::SupportMirror);
        row("file offer", 2, MessengerRequestShareFile, ReceiverReport::FileOffer);
        row("invitation", 2, MessengerInviteCast, ReceiverReport::Invitation);
        row("rotation without its number", 0, MessengerRotation, ReceiverReport::Unknown);
        row("connected with a number", 1, MessengerConnected, ReceiverReport::Unknown);
        row("name as a number", 1, MessengerDeviceName, ReceiverReport::Unknown);
        row("cast mode as a text", 2, MessengerCastMode, ReceiverReport::Unknown);
        row("no such code", 0, 99, ReceiverReport::Unknown);
    }
    void decodingKeepsEachCodesForm()
    {
        QFETCH(int, form);
        QFETCH(int, code);
        QFETCH(int, kind);
        const short c = short(code);
        const ReceiverReport r = form == 0 ? ReceiverReport::decode(c)
            : form == 1                    ? ReceiverReport::decode(c, short(7))
                                           : ReceiverReport::decode(c, QStringLiteral("t"));
        QCOMPARE(int(r.kind), kind);
        QCOMPARE(r.code, c);
    }
};

QTEST_GUILESS_MAIN(TestReceiverSession)
#include "tst_receiversession.moc"
