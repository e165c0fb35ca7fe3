// Bad replies on the command port: empty, cut at a zero byte, not JSON,
// truncated, not the expected object, far too long. Each ends the attempt as
// the connect procedures say and nothing crashes.
#include "connection/ConnectServerHelper.h"
#include "connection/commandport.h"
#include "connection/pincode.h"
#include "connection/socketPortTool.h"
#include "tests/connection/connecttestutil.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/hangbound.h"

#include <QTest>
#include <QTimer>

#include <memory>

using connecttest::SignalLog;
using fake::CommandPortSide;
using Reply = fake::CommandPortSide::Reply;

// QTest::addColumn and QFETCH carry column values by metatype, so Reply has to be declared here,
// at global scope and before the first data function that uses it.
Q_DECLARE_METATYPE(fake::CommandPortSide::Reply)

namespace {
// Well-formed JSON with a name of 1 MiB and both expected keys, so a row that uses it can only be
// refused for its length, not for its syntax or content.
QByteArray farTooLongJson()
{
    return "{\"name\":\"" + QByteArray(1024 * 1024, 'x') + "\",\"feature\":\"0x0\"}";
}
} // namespace

// Scripts the fake receiver's answers command by command, starts an attempt through the same slot
// a user's entry goes to, waits for it to finish and compares the whole ordered list of logged
// signals. The privately inherited rig supplies the port, the helper and the log. Replies must be
// set before on_btn_enter_clicked, and the log is compared only after waitFinished. Comparing
// complete lists also catches extra, missing or reordered signals.
class TestConnectReplies : public QObject, private connecttest::HelperRig {
    Q_OBJECT
private slots:
    // Qt Test runs init and cleanup around every data row, not just around every test function.
    void init()
    {
        startRig();
    }
    void cleanup()
    {
        // A false result from endRig fails the row that has just run.
        QVERIFY(endRig());
    }

    // The answer to "getServerInfo" in the typed-address procedure.
    void serverInfoReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("events");
        // With no text at all the address is still reported, under a placeholder name, and there
        // is no infoError. The 1 after the name is the password flag, which comes from the
        // "password" answer set in the test body.
        const QStringList unknown{"connecting", "device:192.0.2.2,0,unknow device,1,1,0,,0", "finish"};
        // Whatever is not receiver information is reported as such.
        const QStringList unusable{"connecting", "infoError", "finish"};
        QTest::newRow("closed without a word") << Reply::close() << unknown;
        QTest::newRow("silent") << Reply::silence() << unknown;
        // The explicit length keeps the leading zero byte, where a plain literal would end at
        // once. Cut there, the reply is empty, so the outcome is that of a silent receiver and not
        // that of bad JSON.
        QTest::newRow("zero byte first") << Reply::of(QByteArray("\0{\"name\":\"A\",\"feature\":\"0x0\"}", 30))
                                         << unknown;
        QTest::newRow("not JSON, ended") << Reply::of("error\r\n\r\n") << unusable;
        QTest::newRow("not JSON, open") << Reply::of("error") << unusable;
        // Same text as the next row, but here the connection is closed after it. Both ways of
        // ending must give the same result.
        QTest::newRow("truncated, then closed") << Reply{{"{\"name\":\"Ro"}, 0, true} << unusable;
        QTest::newRow("truncated, then silent") << Reply::of("{\"name\":\"Ro") << unusable;
        QTest::newRow("array") << Reply::of("[{\"name\":\"A\",\"feature\":\"0x0\"}]") << unusable;
        QTest::newRow("no feature") << Reply::of("{\"name\":\"A\"}") << unusable;
        QTest::newRow("far too long JSON") << Reply::of(farTooLongJson()) << unusable;
        // Neither piece is big enough to make the total alone: 40000 + 40000 = 80000 bytes build
        // up over two writes.
        QTest::newRow("far too long, in pieces") << Reply::split({QByteArray(40000, '{'), QByteArray(40000, '"')}, 50)
                                                 << unusable;
        // Here the cut falls inside the name and leaves {"name":"A, which is text but not complete
        // JSON, hence infoError and not the placeholder device.
        QTest::newRow("zero byte inside") << Reply::of(QByteArray("{\"name\":\"A\0\",\"feature\":\"0x0\"}", 29))
                                          << unusable;
        // The second "name" is a proper string, yet the reply is still refused because the first
        // one is an array.
        QTest::newRow("a key twice") << Reply::of("{\"name\":[\"A\"],\"name\":\"B\",\"feature\":\"0x0\"}") << unusable;
        // The 29 bytes before the zero are a complete object, so the junk after it must not spoil
        // the result.
        QTest::newRow("usable, cut at a zero byte")
            << Reply::of(QByteArray("{\"name\":\"A\",\"feature\":\"0x40\"}\0junk", 35))
            << QStringList{"connecting", "device:192.0.2.2,0,A,1,1,0,,0", "finish"};
    }
    void serverInfoReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(QStringList, events);
        port->setReply("GETPASSWORDCONFIG", Reply::of("password\r\n\r\n"));
        port->setReply("getServerInfo", reply);
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), events);
    }

    // A bad answer to "GETPASSWORDCONFIG" means no password is asked for.
    void passwordConfigReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("needsPassword");
        QTest::newRow("password") << Reply::of("password") << true;
        QTest::newRow("password in pieces") << Reply::split({"pass", "word"}, 20) << true;
        QTest::newRow("closed") << Reply::close() << false;
        QTest::newRow("other text") << Reply::of("none\r\n\r\n") << false;
    }
    void passwordConfigReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, needsPassword);
        port->setReply("GETPASSWORDCONFIG", reply);
        // Closing here leads to the placeholder device, which still carries the password flag, so
        // the rows differ only in what the first answer decided.
        port->setReply("getServerInfo", Reply::close());
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting",
                                             QStringLiteral("device:192.0.2.2,0,unknow device,%1,1,0,,0")
                                                 .arg(needsPassword ? 1 : 0),
                                             "finish"}));
    }

    // A flood instead of an answer leaves the connection out of step: the
    // receiver is not asked anything more on it and the attempt fails.
    void passwordConfigFlood()
    {
        // The flood ends in the very word that would otherwise ask for a password, so finding it
        // at the end must not count as an answer.
        port->setReply("GETPASSWORDCONFIG", Reply::of(QByteArray(200 * 1024, 'a') + "password"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"A\",\"feature\":\"0x0\"}"));
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "infoError", "finish"}));
        // The only request received is GETPASSWORDCONFIG. The usable server information set above
        // would have produced a device signal had it been asked for.
        QCOMPARE(port->requests.count(), 1);
    }

    // The PIN procedures move on (here: give up) on every bad answer.
    void pinReplies_data()
    {
        QTest::addColumn<Reply>("check");
        QTest::addColumn<Reply>("info");
        // Usable information in the check rows means that a failure there can only come from the
        // CHECKPASSWORD answer.
        const Reply good = Reply::of("{\"name\":\"A\",\"feature\":\"0x0\"}");
        QTest::newRow("check closed") << Reply::close() << good;
        QTest::newRow("check refused") << Reply::of("fail\r\n\r\n") << good;
        // Trimmed, this would read "success"; its length is what makes it bad.
        QTest::newRow("check far too long") << Reply::of(QByteArray(200 * 1024, ' ') + "success") << good;
        QTest::newRow("info closed") << Reply::of("success") << Reply::close();
        QTest::newRow("info not JSON") << Reply::of("success") << Reply::of("error\r\n\r\n");
        QTest::newRow("info truncated") << Reply::of("success") << Reply{{"{\"name\":\"A\",\"fea"}, 0, true};
        QTest::newRow("info far too long") << Reply::of("success") << Reply::of(farTooLongJson());
    }
    void pinReplies()
    {
        QFETCH(Reply, check);
        QFETCH(Reply, info);
        port->setReply("CHECKPASSWORD", check);
        port->setReply("getServerInfo", info);
        // The same slot takes addresses and codes; passing the eight-letter form of the address
        // selects the PIN procedure. A closed information request gives infoError here, unlike in
        // the typed-address procedure.
        helper->on_btn_enter_clicked(ipToEightLetterCode(QStringLiteral("192.0.2.2")));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "infoError", "finish"}));
    }

    // Answers without their end marker end on the receiver's silence, well
    // before the 2 s (address) and 4 s (eight-letter code) time-outs: the
    // attempt finishes before a marker set at 1 s.
    void quietGapEndsReplies_data()
    {
        QTest::addColumn<bool>("byCode");
        QTest::addColumn<Reply>("first");  // GETPASSWORDCONFIG, or CHECKPASSWORD for a code
        QTest::addColumn<Reply>("info");
        QTest::addColumn<QStringList>("events");
        const Reply good = Reply::of("{\"name\":\"A\",\"feature\":\"0x0\"}");
        // "1 s" comes last in the expected list, which is how the row proves that the attempt
        // finished before the marker.
        QTest::newRow("address: none alone") << false << Reply::of("none") << good
                                             << QStringList{"connecting", "device:192.0.2.2,0,A,0,1,0,,0", "finish", "1 s"};
        QTest::newRow("address: info not JSON, open") << false << Reply::of("none") << Reply::of("error")
                                                      << QStringList{"connecting", "infoError", "finish", "1 s"};
        QTest::newRow("code: fail alone") << true << Reply::of("fail") << good
                                          << QStringList{"connecting", "infoError", "finish", "1 s"};
    }
    void quietGapEndsReplies()
    {
        QFETCH(bool, byCode);
        QFETCH(Reply, first);
        QFETCH(Reply, info);
        QFETCH(QStringList, events);
        port->setReply(byCode ? "CHECKPASSWORD" : "GETPASSWORDCONFIG", first);
        port->setReply("getServerInfo", info);
        SignalLog *events_ = log.get();
        // Started before the attempt, so the second covers all of its requests together. The log
        // is the timer's context object, so the callback can't run on a destroyed log.
        QTimer::singleShot(1000, events_, [events_] { events_->mark(QStringLiteral("1 s")); });
        helper->on_btn_enter_clicked(byCode ? ipToEightLetterCode(QStringLiteral("192.0.2.2"))
                                            : QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        // The attempt normally finishes first, so the marker has to be awaited or the list would
        // lack its last entry. If the marker came too early, this passes at once and the
        // comparison below fails on the order.
        QTRY_VERIFY_WITH_TIMEOUT(log->has(QStringLiteral("1 s")), hang::kBoundMs);
        QCOMPARE(log->events(), events);
    }

    // A bad port list leaves the defaults; the receiver is still reported.
    void portListReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("heartbeatPort");
        QTest::newRow("closed") << Reply::close() << 51060;
        QTest::newRow("not JSON") << Reply::of("ports\r\n\r\n") << 51060;
        // Cut after the first digit of the mapped port: neither 4 nor any other partial value may
        // replace the default 51060.
        QTest::newRow("truncated") << Reply{{"{\"hasChanged\":true,\"ports\":{\"51060\":4"}, 0, true} << 51060;
        // The mapping to 41000 is valid and stands before the padding, so keeping 51060 shows that
        // an overlong list is dropped whole.
        QTest::newRow("far too long")
            << Reply::of("{\"hasChanged\":true,\"ports\":{\"51060\":41000},\"pad\":\"" + QByteArray(100000, 'p') + "\"}")
            << 51060;
        // The split falls inside the word true, so 41000 is reached only if the pieces are joined
        // before parsing.
        QTest::newRow("in pieces") << Reply::split({"{\"hasChanged\":tr", "ue,\"ports\":{\"51060\":41000}}"}, 80)
                                   << 41000;
    }
    void portListReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(int, heartbeatPort);
        port->setReply("GETPASSWORDCONFIG", Reply::of("none\r\n\r\n"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"A\",\"feature\":\"0x10000000\"}"));
        port->setReply("getListenedPort", reply);
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "device:192.0.2.2,0,A,0,1,0,,0", "finish"}));
        // Ports aren't part of the logged signals; they are read from the process-wide instance
        // once the attempt is over.
        QCOMPARE(socketPortTool::instance()->getHeartbeatPort(), heartbeatPort);
        // No row lists 51030, so the video port keeps its default even where the heartbeat port
        // moves to 41000.
        QCOMPARE(socketPortTool::instance()->getVideoPort(), 51030);
    }
};

// Runs the tests under a QCoreApplication, which gives the timers an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestConnectReplies)
#include "tst_connect_replies.moc"
