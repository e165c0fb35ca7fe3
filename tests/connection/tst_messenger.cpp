// The JSON control session against the fake receiver in the other namespace.
#include "connection/Messenger.h"
#include "connection/socketPortTool.h"
#include "tests/connection/messengertestutil.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"
#include "tests/support/hangbound.h"
#include "tests/support/linktolerance.h"

#include <QTest>

#include <memory>

using sessiontest::CodeLog;

namespace {
// Runs a real messenger against a fake receiver and looks at both ends: the lines the receiver
// took down and the codes the client signalled, kept as text such as "2:1" for code 2 with value
// 1. Most tests first wait for code "0", which follows the receiver's answer to the client's
// introduction, and only then send or call something. The messenger lives in the test's thread, so
// the waits must let events run. Expected lines are compared byte for byte, spacing and key order
// included.
const QByteArray kHeartbeat0 = "{    \"heartbeat\": 0}\n";
// Sent after a row's own messages. Its code 14 shows that the client has worked through everything
// before it, which is needed where a row expects no code at all.
const QByteArray kSentinel = "{\"replyExitFullscreen\":\"N\"}\n";

QByteArray clientInfoLine(const QByteArray &name)
{
    // The keys stand in ascending order, as the client writes them. The name is inserted as it is,
    // so pass one that needs no JSON escaping.
    return "{    \"clientName\": \"" + name +
           "\",    \"clientType\": 0,    \"reportClientInfo\": \"N\",    \"versionCode\": 441,    "
           "\"versionName\": \"7.6.0807\"}\n";
}

bool isHeartbeatOrInfo(const QByteArray &line)
{
    // The quotes are part of the search, so a key that merely contains one of these words does not
    // match.
    return line.contains("\"heartbeat\"") || line.contains("\"reportClientInfo\"");
}

// One receiver, one session.
struct Session : sessiontest::MessengerSession {
    // With false the fake leaves the introduction unanswered, and the test has to send
    // replyClientInfo itself before code 0 can come.
    explicit Session(bool replyClientInfo = true)
        : MessengerSession([replyClientInfo](fake::JsonSessionSide *s) { s->setReplyClientInfo(replyClientInfo); })
    {
    }
    // Lines the client sent other than heart-beats and client information.
    QByteArrayList otherLines() const
    {
        // Built anew at each call from what has arrived so far, so the waiting macros can poll it.
        QByteArrayList out;
        for (const fake::Record &r : side->lines.all()) {
            if (!isHeartbeatOrInfo(r.bytes))
                out << r.bytes;
        }
        return out;
    }
};
} // namespace

class TestMessenger : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // The ports and the client name are kept outside the session and would carry over:
        // reconnectRunsHandshakeAgain, for one, leaves another name behind.
        socketPortTool::instance()->resetPorts();
        saveClientName(QStringLiteral("Office PC"));
    }

    void handshakeAndHeartbeats()
    {
        Session s;
        // The session lives in this thread: wait with its events flowing.
        QTRY_VERIFY_WITH_TIMEOUT(s.side->lines.count() >= 1, hang::kBoundMs);
        // The introduction must be the first line on the connection, ahead of any heart-beat.
        QCOMPARE(s.side->lines.all().first().bytes, clientInfoLine("Office PC"));
        QCOMPARE(s.side->lines.all().first().peer, fake::pcAddress());
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);

        // The first beat goes out at once, then one a second.
        QTRY_VERIFY_WITH_TIMEOUT(s.side->linesWithKey(QStringLiteral("heartbeat")).size() >= 4, 20000);
        const QList<fake::Record> beats = s.side->linesWithKey(QStringLiteral("heartbeat"));
        QCOMPARE(beats.at(0).bytes, kHeartbeat0);
        // Nothing may come between the introduction and the first beat.
        QCOMPARE(s.side->lines.all().at(1).bytes, kHeartbeat0);
        // Not more often than the period: the fake answered the introduction
        // after taking it down, and the beats' timer starts after that
        // answer, so the i-th beat cannot arrive before i periods after it,
        // however late an earlier beat arrived. Never so far apart that a
        // receiver would take the session for lost (a loaded machine
        // stretches the period).
        const qint64 introducedAt = s.side->lines.all().first().atMs;
        // Beat 3, for example, may not arrive earlier than 2400 ms after the introduction. The 800
        // ms per beat leave some slack below the one-second period.
        for (int i = 1; i < 4; ++i) {
            QCOMPARE(beats.at(i).bytes, QByteArray("{    \"heartbeat\": " + QByteArray::number(i) + "}\n"));
            const qint64 gap = beats.at(i).atMs - beats.at(i - 1).atMs;
            QVERIFY2(beats.at(i).atMs - introducedAt >= 800 * i && gap < fake::kToleratedSilenceMs,
                     qPrintable(QStringLiteral("beat %1 %2 ms after the introduction, %3 ms after the one before")
                                    .arg(i)
                                    .arg(beats.at(i).atMs - introducedAt)
                                    .arg(gap)));
        }
        // Replies to every beat: no code 10, and code 0 only once.
        QCOMPARE(s.log->codes, QStringList{"0"});
    }

    void receiverMessages_data()
    {
        QTest::addColumn<QByteArrayList>("pieces"); // written one by one, apart
        QTest::addColumn<QStringList>("codes");     // before the sentinel's 14

        // For rows whose bytes go out in a single write; rows that test split writes are added in
        // full below.
        auto row = [](const char *name, const QByteArray &bytes, const QStringList &codes) {
            QTest::newRow(name) << QByteArrayList{bytes} << codes;
        };
        row("castMode", "{\"castMode\":2}\n", {"2:2"});
        // A first value of 0 is still reported, so the client must not treat 0 as already known.
        row("castMode 0 first", "{\"castMode\":0}\n", {"2:0"});
        // A repeated value is signalled once; the next row shows that a changed one is signalled
        // again.
        row("castMode twice", "{\"castMode\":2}\n{\"castMode\":2}\n", {"2:2"});
        row("castMode changes", "{\"castMode\":2}\n{\"castMode\":1}\n", {"2:2", "2:1"});
        // A null value counts as a missing key and gives no code.
        row("castMode null is absent", "{\"castMode\":null}\n", {});
        row("castMode text", "{\"castMode\":\"3\"}\n", {"2:3"});
        row("castMode true", "{\"castMode\":true}\n", {"2:1"});
        row("castMode fraction", "{\"castMode\":2.6}\n", {"2:3"});
        // The value is cut to 16 bits before it is signalled: 70000 - 65536 = 4464.
        row("castMode narrowed", "{\"castMode\":70000}\n", {"2:4464"});
        row("mirrorMode", "{\"mirrorMode\":1}\n", {"3:1"});
        row("multiScreen", "{\"multiScreen\":1}\n", {"4:1"});
        row("castState", "{\"castState\":0}\n", {"5:0"});
        row("disconnectClient", "{\"disconnectClient\":\"N\"}\n", {"1"});
        row("supportMirror 1", "{\"supportMirror\":1}\n", {"12:1"});
        row("supportMirror 0", "{\"supportMirror\":0}\n", {"12:0"});
        // Unlike 0 and 1 above, the value 2 is ignored without a code.
        row("supportMirror 2", "{\"supportMirror\":2}\n", {});
        row("rotation 360", "{\"rotation\":360}\n", {"11:360"});
        row("rotation 0", "{\"rotation\":0}\n", {"11:0"});
        // Both 0 and 360 are accepted above; one step beyond, and a negative angle below, are
        // ignored.
        row("rotation 361", "{\"rotation\":361}\n", {});
        row("rotation -90", "{\"rotation\":-90}\n", {});
        // An answer to a request is signalled each time, even with the same value, unlike
        // castMode, where a repeat is dropped.
        row("replyCastRequest every time", "{\"replyCastRequest\":1}\n{\"replyCastRequest\":1}\n", {"6:1", "6:1"});
        row("replyCastRequest 2", "{\"replyCastRequest\":2}\n", {"6:2"});
        row("inviteCast", "{\"inviteCast\":\"Room A\"}\n", {"7:Room A"});
        row("cancelCastInvite", "{\"cancelCastInvite\":\"N\"}\n", {"8"});
        row("deviceName", "{\"deviceName\":\"TV\"}\n", {"9:TV"});
        row("deviceName twice", "{\"deviceName\":\"TV\"}\n{\"deviceName\":\"TV\"}\n", {"9:TV"});
        // An empty name that arrives first gives no code, in contrast to castMode 0, which does.
        row("deviceName empty first", "{\"deviceName\":\"\"}\n", {});
        row("replyExitFullscreen", "{\"replyExitFullscreen\":\"N\"}\n", {"14"});
        row("requestShareFile", "{\"requestShareFile\":\"a b.txt\"}\n", {"15:a b.txt"});
        row("second replyClientInfo", "{\"replyClientInfo\":0}\n", {});
        row("replyHeartbeat alone", "{\"replyHeartbeat\":1}\n", {});
        row("castMode before deviceName", "{\"deviceName\":\"TV\",\"castMode\":2}\n", {"2:2", "9:TV"});
        // The codes follow neither the order in the text nor the alphabet, which would put
        // requestShareFile before rotation. Moving an entry in the client's table changes this
        // result.
        row("table order in one object",
            "{\"requestShareFile\":\"f\",\"rotation\":90,\"disconnectClient\":1,\"castState\":3}\n",
            {"5:3", "1", "11:90", "15:f"});
        row("three lines in one segment",
            "{\"castMode\":2}\n{\"replyHeartbeat\":1}\n{\"mirrorMode\":1}\n", {"2:2", "3:1"});
        // A line that cannot be read is passed over, and the session goes on with the next one.
        row("bad line skipped", "garbage\n{\"castMode\":2}\n", {"2:2"});
        row("array skipped", "[1,2]\n{\"castMode\":2}\n", {"2:2"});
        // The length takes in the zero byte: 14 + 1 + 16 + 1 = 32. The mirrorMode object behind it
        // is lost, so 3:1 must not appear.
        row("zero byte ends the line", QByteArray("{\"castMode\":2}\0{\"mirrorMode\":1}\n", 32), {"2:2"});
        row("no final line feed", "{\"castMode\":2}", {"2:2"});
        // The pause between the two writes makes the client read half a line first, which it has
        // to keep until the rest comes.
        QTest::newRow("one line in two segments")
            << QByteArrayList{"{\"castMo", "de\":2}\n"} << QStringList{"2:2"};
        QTest::newRow("segments cut inside the second line")
            << QByteArrayList{"{\"castMode\":2}\n{\"mirror", "Mode\":1}\n"} << QStringList{"2:2", "3:1"};
    }

    void receiverMessages()
    {
        QFETCH(QByteArrayList, pieces);
        QFETCH(QStringList, codes);
        Session s;
        // Code 0 has to be in before the list is cleared, or it could turn up among the row's
        // codes.
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        s.log->codes.clear();
        // The sentinel comes in a write of its own, so it ends nothing of the row.
        if (!pieces.last().endsWith('\n') && !codes.isEmpty()) {
            // A line without its line feed stands alone only if the client
            // read it before the sentinel came; a loaded client reads both
            // writes at once. So the sentinel waits for the line's codes.
            s.side->sendRaw(pieces, 150);
            QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, codes, hang::kBoundMs);
            s.side->sendRaw(kSentinel);
        } else {
            s.side->sendRaw(pieces + QByteArrayList{kSentinel}, 150);
        }
        // Counted rather than merely looked for, because the replyExitFullscreen row gives a 14 of
        // its own: there the wait is for two.
        QTRY_COMPARE_WITH_TIMEOUT(s.log->count(QStringLiteral("14")), codes.count(QStringLiteral("14")) + 1,
                                  hang::kBoundMs);
        // Takes off the sentinel's code, so that what remains can be compared with the row, order
        // and repeats included.
        QCOMPARE(s.log->codes.takeLast(), QStringLiteral("14"));
        QCOMPARE(s.log->codes, codes);
    }

    void reportInfoIsAnswered()
    {
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        s.side->sendRaw(QByteArray("{\"reportInfo\":\"N\"}\n"));
        // The request is answered by the client on its own, without a slot being called, and the
        // answer goes out once.
        QTRY_COMPARE_WITH_TIMEOUT(s.otherLines(), QByteArrayList{"{    \"replyInfo\": \"N\"}\n"}, hang::kBoundMs);
    }

    void replyClientInfoNullIsAbsent()
    {
        Session s(false);
        QTRY_VERIFY_WITH_TIMEOUT(s.side->lines.count() >= 1, hang::kBoundMs);
        s.side->sendRaw(QByteArrayList{"{\"replyClientInfo\":null}\n", kSentinel}, 100);
        // The 14 proves that the null line has been handled, so the absence of "0" means it was
        // ignored and not merely late. It also shows that messages are acted on before the
        // introduction is answered.
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"14"}, hang::kBoundMs);
        // The value 0 is enough to complete the introduction; the key only has to be present and
        // not null.
        s.side->sendRaw(QByteArray("{\"replyClientInfo\":0}\n"));
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, (QStringList{"14", "0"}), hang::kBoundMs);
    }

    void senders_data()
    {
        // Slots are called by name, so the table can hold them as data.
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<int>("arg"); // -1: none
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("request cast") << QByteArray("sendRequestCast") << -1 << QByteArray("{    \"requestCast\": 7}\n");
        QTest::newRow("request full screen")
            << QByteArray("sendRequestFullScreenMsg") << -1 << QByteArray("{    \"requestCast\": 8}\n");
        QTest::newRow("request preview")
            << QByteArray("sendRequestTVMirrorMsg") << -1 << QByteArray("{    \"requestCast\": 9}\n");
        QTest::newRow("cancel request")
            << QByteArray("senCancelRequestMsg") << -1 << QByteArray("{    \"cancelCastRequest\": \"N\"}\n");
        QTest::newRow("leave full screen")
            << QByteArray("sendCancelFullScreenMsg") << -1 << QByteArray("{    \"exitFullscreen\": \"N\"}\n");
        // The three replies to an invitation differ only in replyCastInvite: 1 allowed, 0 refused,
        // 2 unanswered. The other key stays 1 in each.
        QTest::newRow("invitation allowed") << QByteArray("sendInviteCastAllowMsg") << -1
                                            << QByteArray("{    \"replayInviteCast\": 1,    \"replyCastInvite\": 1}\n");
        QTest::newRow("invitation refused") << QByteArray("sendInviteCastDenyMsg") << -1
                                            << QByteArray("{    \"replayInviteCast\": 1,    \"replyCastInvite\": 0}\n");
        QTest::newRow("invitation unanswered")
            << QByteArray("sendInviteCastTimeoutMsg") << -1
            << QByteArray("{    \"replayInviteCast\": 1,    \"replyCastInvite\": 2}\n");
        QTest::newRow("file offer taken") << QByteArray("sendReplyShareFile") << 1
                                          << QByteArray("{    \"replyShareFile\": 1}\n");
        QTest::newRow("file offer unanswered") << QByteArray("sendReplyShareFile") << 2
                                               << QByteArray("{    \"replyShareFile\": 2}\n");
        QTest::newRow("file fetch failed") << QByteArray("sendShareFileState") << 0
                                           << QByteArray("{    \"shareFileStatus\": 0}\n");
        QTest::newRow("reply info") << QByteArray("sendReplyInfor") << -1 << QByteArray("{    \"replyInfo\": \"N\"}\n");
        QTest::newRow("goodbye") << QByteArray("sendDisconnect") << -1 << QByteArray("{    \"disconnect\": \"N\"}\n");
        // The value here is a JSON true, where the other messages without a value of their own
        // carry "N".
        QTest::newRow("cancel cast") << QByteArray("sendStopCast") << -1 << QByteArray("{    \"cancelCast\": true}\n");
    }

    void senders()
    {
        QFETCH(QByteArray, slot);
        QFETCH(int, arg);
        QFETCH(QByteArray, line);
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        if (arg < 0)
            QVERIFY(QMetaObject::invokeMethod(s.messenger.get(), slot.constData()));
        else
            QVERIFY(QMetaObject::invokeMethod(s.messenger.get(), slot.constData(), Q_ARG(int, arg)));
        // The whole list is compared, so a second line caused by the call would fail as well.
        QTRY_COMPARE_WITH_TIMEOUT(s.otherLines(), QByteArrayList{line}, hang::kBoundMs);
    }

    void invitationRepliesInTurn()
    {
        // The template keeps the last value; each reply still carries its own.
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        // Both calls are made before events run again. If the first reply were not turned into
        // text at once, the second call could change its value from 0 to 1.
        s.messenger->sendInviteCastDenyMsg();
        s.messenger->sendInviteCastAllowMsg();
        QTRY_COMPARE_WITH_TIMEOUT(s.otherLines().size(), 2, hang::kBoundMs);
        QVERIFY(s.otherLines().at(0).contains("\"replyCastInvite\": 0"));
        QVERIFY(s.otherLines().at(1).contains("\"replyCastInvite\": 1"));
    }

    void reconnectRunsHandshakeAgain()
    {
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        saveClientName(QStringLiteral("New Name"));
        // Sends a second introduction on the open connection, with the name saved just before.
        s.messenger->senClientInfor();
        QTRY_COMPARE_WITH_TIMEOUT(s.side->linesWithKey(QStringLiteral("reportClientInfo")).last().bytes,
                                  clientInfoLine("New Name"), hang::kBoundMs);

        // Only the receiver's end is closed; the test calls nothing on the messenger, which has to
        // notice the loss and connect again by itself.
        s.side->closeClients();
        // The loss shows at the next heart-beat; the new connection introduces itself again.
        auto connects = [&s] {
            // Counts connections over the whole session, so 2 means the first one and exactly one
            // more.
            int n = 0;
            for (const auto &x : s.side->events.all())
                n += x.what == QLatin1String("connect") ? 1 : 0;
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(connects(), 2, hang::kBoundMs);
        // Three introductions in all: the one at the start, the one from senClientInfor and the
        // one on the new connection.
        QTRY_VERIFY_WITH_TIMEOUT(s.side->linesWithKey(QStringLiteral("reportClientInfo")).size() >= 3, hang::kBoundMs);
        // Taken after the new introduction has arrived, so the heart-beat awaited next shows that
        // the beats go on over the new connection.
        const int before = s.side->lines.count();
        QTRY_VERIFY_WITH_TIMEOUT(s.side->lines.count() > before &&
                                     s.side->lines.all().last().bytes.contains("\"heartbeat\""), hang::kBoundMs);
        const QList<fake::Record> infos = s.side->linesWithKey(QStringLiteral("reportClientInfo"));
        QVERIFY(infos.size() >= 3);
        // The name given by senClientInfor is the one the reconnection sends.
        QCOMPARE(infos.last().bytes, clientInfoLine("New Name"));
        // The second handshake is not signalled: the user of the session sees one code 0 and, for
        // this short break, no code 10.
        QCOMPARE(s.log->count("0"), 1);
        QVERIFY(!s.log->codes.contains("10"));
    }

    void stopWritesWhatIsQueued()
    {
        Session s;
        QTRY_COMPARE_WITH_TIMEOUT(s.log->codes, QStringList{"0"}, hang::kBoundMs);
        // The order matters: the messages are handed over after pause() and before
        // dealDisconnect(), with no events run in between, and still have to reach the receiver.
        s.messenger->pause();
        s.messenger->sendRequestCast();
        s.messenger->sendRequestTVMirrorMsg();
        s.messenger->sendDisconnect();
        s.messenger->dealDisconnect();
        // The lines must arrive in the order of the calls, with the goodbye last, before the
        // connection ends.
        const QByteArrayList expected{"{    \"requestCast\": 7}\n", "{    \"requestCast\": 9}\n",
                                      "{    \"disconnect\": \"N\"}\n"};
        QTRY_COMPARE_WITH_TIMEOUT(s.otherLines(), expected, hang::kBoundMs);
        // At least a connect and a disconnect must be recorded, with the disconnect last; a client
        // that connected again would not pass.
        QTRY_VERIFY_WITH_TIMEOUT(s.side->events.count() >= 2 &&
                                     s.side->events.all().last().what == QLatin1String("disconnect"), hang::kBoundMs);
    }
};

QTEST_GUILESS_MAIN(TestMessenger)
#include "tst_messenger.moc"
