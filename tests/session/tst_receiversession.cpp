// The receiver session over a real socket to the fake receiver: the control
// session's lines arrive as decoded reports, and a report of a replaced
// session is no longer current. The decoding refuses a code in a form it
// does not have.
#include "connection/socketPortTool.h"
#include "session/ReceiverSession.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"

#include <QSignalSpy>
#include <QtTest>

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
