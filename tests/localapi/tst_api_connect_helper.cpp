// The local control API's receiver procedures against the fake receiver's
// command port at 192.0.2.2 (the PC at 192.0.2.1): the result of each
// procedure, and the bytes it puts on the wire.
#include "localapi/ConnectDeviceHelper.h"
#include "connection/pincode.h"
#include "connection/socketPortTool.h"
#include "platform/fake/fake_netadapters.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/hangbound.h"
#include "tests/support/pincodetestutil.h"
#include "tests/support/droppingaddress.h"
#include "tests/support/logcapture.h"
#include "tests/support/debugcapture.h"
#include "tests/support/threadtestutil.h"
#include "connection/commandport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using fake::CommandPortSide;
using Reply = fake::CommandPortSide::Reply;

// Reply is used as a test-table column, which QTest keeps in a QVariant, so the meta-type system
// has to know it. The macro specializes a Qt template and must therefore stand outside the
// anonymous namespace below.
Q_DECLARE_METATYPE(fake::CommandPortSide::Reply)

namespace {
using debugcapture::keepDebug;
using debugcapture::debugLines;
using debugcapture::clearDebug;
using threadtest::hasThread;

using pincodetest::sixDigitCodeFor;

// Turns signal arguments into text, so that results with a number and results with only strings
// compare as one QStringList: (2, "Hall") becomes {"2", "Hall"}.
QStringList asText(const QList<QVariant> &args)
{
    QStringList out;
    for (const QVariant &v : args)
        out << v.toString();
    return out;
}

} // namespace

// init() gives each test a new receiver and a new helper. A test sets the replies on port, starts
// one procedure through resultOf(), then compares the signal's arguments and the bytes port
// recorded. The two tests about a helper going away or its emitting thread connect to the signals
// themselves.
class TestApiConnectHelper : public QObject {
    Q_OBJECT

    std::unique_ptr<fake::FakeReceiver> rx;
    // Comes from rx and is not deleted here. init() sets it again for each test, and a test that
    // resets rx must not use it afterwards.
    CommandPortSide *port = nullptr;
    std::unique_ptr<ConnectDeviceHelper> helper;

    // The one result of the procedure: the arguments of whichever signal came.
    QStringList resultOf(const std::function<bool()> &start, bool *started = nullptr)
    {
        // The spies are attached before start() runs, because a signal sent before they exist
        // would be lost. connectResultSignal has a two- and a three-argument form, and the
        // written-out signatures tell them apart.
        QSignalSpy byAddress(helper.get(), SIGNAL(connectResultSignal(int, QString)));
        QSignalSpy byCode(helper.get(), SIGNAL(connectResultSignal(int, QString, QString)));
        QSignalSpy password(helper.get(), SIGNAL(checkPsResultSignal(int)));
        QSignalSpy extra(helper.get(), SIGNAL(getExtraInfoSignal(QString)));
        const bool ok = start();
        if (started)
            *started = ok;
        auto total = [&] { return byAddress.size() + byCode.size() + password.size() + extra.size(); };
        // Waits for a signal and for the helper to be idle again. The wait runs the event loop,
        // without which results queued to this thread would not arrive.
        if (!QTest::qWaitFor([&] { return total() > 0 && !helper->isBusy(); }, 20000))
            return {"none"};
        // A second signal may come shortly after the first. The pause lets it be counted, so that
        // a procedure that reports twice yields "several" instead of passing on its first result.
        QTest::qWait(50);
        if (total() != 1)
            return {"several"};
        // Exactly one spy holds a call here. The number of texts tells which kind it was: three
        // for a code, two for an address, one for a password check or extra information.
        for (QSignalSpy *s : {&byAddress, &byCode, &password, &extra})
            if (!s->isEmpty())
                return asText(s->takeFirst());
        return {};
    }

private slots:
    void initTestCase()
    {
        // A failure here makes QTest skip the test functions, which depend on the address pair of
        // this network.
        QVERIFY(fake::inTwoHostNetwork());
        QCOMPARE(fake::receiverAddress(), QStringLiteral("192.0.2.2"));
    }
    void init()
    {
        // The receiver is up before the helper exists, so a procedure started first thing in a
        // test finds its command port.
        rx = std::make_unique<fake::FakeReceiver>();
        port = rx->make<CommandPortSide>();
        helper = std::make_unique<ConnectDeviceHelper>();
        // The port table is one instance for the whole process. Without the reset, the 40006
        // stored by portListAsked() would still be there for the tests after it.
        socketPortTool::instance()->resetPorts();
    }
    void cleanup()
    {
        // helperGoingEndsTheWait() has already freed the helper, hence the null check. Otherwise a
        // running procedure may finish first, and the helper goes before the receiver it talks to.
        if (helper)
            QTRY_VERIFY_WITH_TIMEOUT(!helper->isBusy(), 15000);
        helper.reset();
        rx.reset();
    }

    // An address: 1 without a password bit, 2 with it, the name when the
    // receiver gives its information; only getServerInfo is asked.
    void byAddress_data()
    {
        // The password bit is 0x40: 0x300000 has it clear and gives 1, 0x40 has it set and gives
        // 2.
        QTest::addColumn<Reply>("info");
        QTest::addColumn<QStringList>("result");
        QTest::newRow("no password") << Reply::of("{\"name\":\"Room 5\",\"feature\":\"0x300000\"}")
                                     << QStringList{"1", "Room 5"};
        QTest::newRow("password bit") << Reply::of("{\"name\":\"Hall\",\"feature\":\"0x40\"}")
                                      << QStringList{"2", "Hall"};
        // The cut falls inside the name, so neither piece is valid JSON by itself. The helper has
        // to join them before it reads the name and the feature bits.
        QTest::newRow("in pieces") << Reply::split({"{\"name\":\"Ha", "ll\",\"feature\":\"0x40\"}"}, 20)
                                   << QStringList{"2", "Hall"};
        // A reply that is not JSON still proves that a receiver answered, so the result is 1 with
        // an empty name, unlike the 0 of addressWithoutReceiver().
        QTest::newRow("no information") << Reply::of("none\r\n\r\n") << QStringList{"1", ""};
        // The JSON escapes decode to a real CR and LF inside the name. They are taken out and the
        // rest is joined, so "Ro" and "om" give "Room".
        QTest::newRow("a name with a line break") << Reply::of("{\"name\":\"Ro\\r\\nom\",\"feature\":\"0x0\"}")
                                                  << QStringList{"1", "Room"};
    }
    void byAddress()
    {
        QFETCH(Reply, info);
        QFETCH(QStringList, result);
        port->setReply("getServerInfo", info);
        QCOMPARE(resultOf([&] { return helper->connectDevice(QStringLiteral("192.0.2.2")); }), result);
        // The whole recorded stream is compared, so an extra command would fail the row. The
        // features used here lack 0x10000000, the bit with which portListAsked() brings on a
        // second question.
        QCOMPARE(port->allBytes(), QByteArray("getServerInfo\r\n1\r\n\r\n"));
    }

    void addressWithoutReceiver()
    {
        // port belongs to the receiver that goes here, so the rest of the test leaves it alone.
        rx.reset(); // nothing listens on 8121
        QCOMPARE(resultOf([&] { return helper->connectDevice(QStringLiteral("192.0.2.2")); }),
                 (QStringList{"0", ""}));
    }

    // A receiver that moved its ports is asked for them, without the blank
    // the main window's procedure puts after the command.
    void portListAsked()
    {
        // The bit 0x10000000 in the feature value is what makes the helper go on to ask for the
        // port list.
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Board\",\"feature\":\"0x10000000\"}"));
        // The list maps a usual port to the one now in use: 57395 has become 40006.
        port->setReply("getListenedPort", Reply::of("{\"hasChanged\":true,\"ports\":{\"57395\":40006}}"));
        QCOMPARE(resultOf([&] { return helper->connectDevice(QStringLiteral("192.0.2.2")); }),
                 (QStringList{"1", "Board"}));
        QCOMPARE(port->allBytes(), QByteArray("getServerInfo\r\n1\r\n\r\ngetListenedPort\r\n1\r\n\r\n"));
        // The helper stores the answer in the shared port table, where code outside the helper can
        // read it.
        QCOMPARE(socketPortTool::instance()->getMessengerPort(), 40006);
    }

    void neitherCodeNorAddress_data()
    {
        // The lengths miss the accepted ones by one: a code has six digits or eight letters, and
        // here come five and seven digits, seven letters and nothing.
        QTest::addColumn<QString>("text");
        QTest::newRow("five digits") << "12345";
        QTest::newRow("seven digits") << "1234567";
        QTest::newRow("empty") << "";
        QTest::newRow("seven letters") << "KQWZMHT";
    }
    void neitherCodeNorAddress()
    {
        QFETCH(QString, text);
        QCOMPARE(resultOf([&] { return helper->connectDevice(text); }), (QStringList{"0", "0.0.0.0", ""}));
        // The text is refused on this machine, before a connection could carry a command.
        QVERIFY(port->allBytes().isEmpty());
    }

    // An eight-letter code typed in lower case finds the address upper-cased
    // but is sent as typed.
    void eightLetterCode()
    {
        // Lower case separates the two uses of the code: the result shows that the address was
        // still found, and the recorded bytes show the lower-case letters.
        const QString code = ipToEightLetterCode(QStringLiteral("192.0.2.2")).toLower();
        port->setReply("CHECKPASSWORD", Reply::of("success\r\n\r\n"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Room\",\"feature\":\"0x0\"}"));
        QCOMPARE(resultOf([&] { return helper->connectDevice(code); }), (QStringList{"1", "192.0.2.2", "Room"}));
        // The code itself serves as the password. The order matters too: the receiver is asked for
        // its information only after it has accepted the code.
        QCOMPARE(port->allBytes(), "CHECKPASSWORD\r\n" + code.toLatin1() + "\r\n\r\ngetServerInfo\r\n1\r\n\r\n");
    }

    void codeRefused()
    {
        const QString code = ipToEightLetterCode(QStringLiteral("192.0.2.2"));
        port->setReply("CHECKPASSWORD", Reply::of("fail\r\n\r\n"));
        // The address was worked out from the code before the receiver refused it, so it is
        // reported even with result 0, while the name stays empty.
        QCOMPARE(resultOf([&] { return helper->connectDevice(code); }), (QStringList{"0", "192.0.2.2", ""}));
    }

    // Six digits: the candidates from this machine's addresses, in order.
    void sixDigitCode()
    {
        // A six-digit code leads to candidates built from this machine's own addresses. A table
        // with a single adapter makes them the same on whichever machine the test runs.
        platform::fake::ScopedNetAdapters table({platform::fake::adapter(
            "eth0", "Ethernet", platform::AdapterType::Ethernet, "192.0.2.1", "192.0.2.254")});
        const QString code = sixDigitCodeFor(2, 2);
        // The receiver's address comes first and this PC's own second, so the connection below
        // succeeds with the first candidate.
        QCOMPARE(ConnectDeviceHelper::getPinCodeIpList(code), (QStringList{"192.0.2.2", "192.0.2.1"}));
        // This reply lacks the closing line breaks that the other tests send, and it must be
        // accepted all the same.
        port->setReply("CHECKPASSWORD", Reply::of("success"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Room\",\"feature\":\"0x0\"}"));
        QCOMPARE(resultOf([&] { return helper->connectDevice(code); }), (QStringList{"1", "192.0.2.2", "Room"}));
    }

    void checkPassword_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("result");
        QTest::newRow("accepted") << Reply::of("success\r\n\r\n") << "1";
        QTest::newRow("refused") << Reply::of("fail\r\n\r\n") << "0";
        // A receiver that closes without answering counts as a refusal, so the caller sees the
        // same 0 in both cases.
        QTest::newRow("closed") << Reply::close() << "0";
    }
    void checkPassword()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, result);
        port->setReply("CHECKPASSWORD", reply);
        QCOMPARE(resultOf([&] { return helper->checkPassword(QStringLiteral("192.0.2.2"), QStringLiteral("pw 42")); }),
                 QStringList{result});
        // The blank in the password goes out unchanged, since the password has a line to itself.
        // No getServerInfo follows, unlike after a code.
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\npw 42\r\n\r\n"));
    }

    void extraInfo_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("infor");
        // The receiver sends floor "3" with quotation marks, and the helper hands it on without
        // them.
        QTest::newRow("given") << Reply::of("{\"name\":\"R\",\"feature\":\"0x0\",\"extraInfo\":\"floor \\\"3\\\"\"}")
                               << "floor 3";
        // An empty text, a missing key and a reply that is not JSON give the same empty result, so
        // a caller cannot tell them apart.
        QTest::newRow("empty") << Reply::of("{\"name\":\"R\",\"extraInfo\":\"\"}") << "";
        QTest::newRow("none") << Reply::of("{\"name\":\"R\"}") << "";
        QTest::newRow("not JSON") << Reply::of("garbage\r\n\r\n") << "";
    }
    void extraInfo()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, infor);
        port->setReply("getServerInfo", reply);
        QCOMPARE(resultOf([&] { return helper->getExtraInfo(QStringLiteral("192.0.2.2")); }), QStringList{infor});
    }

    // The helper is freed as its result is handed over in its own thread, so
    // a request taken there before the result cannot slip in and be answered
    // with it (a result that crossed threads after the helper was freed could).
    void freedAsTheResultIsTaken()
    {
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Room 5\",\"extraInfo\":\"floor 2\"}"));
        QThread *emittedIn = nullptr;
        // Starts as true, so that the check below also fails if the slot does not run.
        bool busyThen = true;
        // A direct connection runs the slot in whichever thread emits. An automatic one would move
        // the call to this thread and hide an emission from the worker.
        connect(
            helper.get(), &ConnectDeviceHelper::getExtraInfoSignal, this,
            [&] {
                emittedIn = QThread::currentThread();
                busyThen = helper->isBusy();
            },
            Qt::DirectConnection);
        // Connected after the slot above. Slots run in the order of their connection, so both
        // variables are set by the time the spy has recorded the signal.
        QSignalSpy extra(helper.get(), &ConnectDeviceHelper::getExtraInfoSignal);
        QVERIFY(helper->getExtraInfo(QStringLiteral("192.0.2.2")));
        QVERIFY(extra.wait(10000));
        QCOMPARE(emittedIn, QThread::currentThread());
        QVERIFY(!busyThen);
        QCOMPARE(extra.takeFirst().at(0).toString(), QStringLiteral("floor 2"));
    }

    // A helper that goes while its procedure waits for a receiver that never
    // answers (or has vanished: every packet lost) ends the wait at once,
    // with the waits made a minute long: its thread is gone with it, no
    // result is handed over and no failure is logged or printed.
    void helperGoingEndsTheWait_data()
    {
        // The number selects the call in the switch below: 0 checkPassword, 1 getExtraInfo, 2
        // connectDevice with an address, 3 connectDevice with a six-digit code.
        QTest::addColumn<int>("procedure");
        QTest::addColumn<bool>("vanished");
        QTest::addColumn<QString>("silentCommand");
        QTest::newRow("password check, connect wait") << 0 << true << QString();
        QTest::newRow("password check, answer wait") << 0 << false << QStringLiteral("CHECKPASSWORD");
        QTest::newRow("extra information, answer wait") << 1 << false << QStringLiteral("getServerInfo");
        QTest::newRow("address, connect wait") << 2 << true << QString();
        QTest::newRow("address, answer wait") << 2 << false << QStringLiteral("getServerInfo");
        QTest::newRow("six-digit code, answer wait") << 3 << false << QStringLiteral("CHECKPASSWORD");
    }
    void helperGoingEndsTheWait()
    {
        QFETCH(int, procedure);
        QFETCH(bool, vanished);
        QFETCH(QString, silentCommand);
        // The two addresses give the two kinds of wait: the dropping one holds the helper in its
        // connect, the receiver's lets it connect and send a command that stays unanswered.
        const QString address = vanished ? fake::droppingAddress() : fake::receiverAddress();
        QVERIFY(!address.isEmpty());
        if (!silentCommand.isEmpty())
            port->setReply(silentCommand, Reply::silence());
        platform::fake::ScopedNetAdapters table({platform::fake::adapter(
            QStringLiteral("eth0"), QStringLiteral("Ethernet"), platform::AdapterType::Ethernet,
            QStringLiteral("192.0.2.1"), QStringLiteral("192.0.2.254"))});
        // Must come before the procedure starts. With waits of 60000 ms, an end within the 15000
        // ms allowed below can only come from the wait being cut short.
        commandport::setWaitForTests(60000);
        int results = 0;
        const auto count = [&results] { ++results; };
        // Every result signal of the helper feeds the same counter, so one of the wrong kind would
        // be noticed as well.
        connect(helper.get(), qOverload<int, QString>(&ConnectDeviceHelper::connectResultSignal), this, count);
        connect(helper.get(), qOverload<int, QString, QString>(&ConnectDeviceHelper::connectResultSignal), this, count);
        connect(helper.get(), &ConnectDeviceHelper::checkPsResultSignal, this, count);
        connect(helper.get(), &ConnectDeviceHelper::getExtraInfoSignal, this, count);
        bool started = false;
        switch (procedure) {
        case 0: started = helper->checkPassword(address, QStringLiteral("pw")); break;
        case 1: started = helper->getExtraInfo(address); break;
        case 2: started = helper->connectDevice(address); break;
        default: started = helper->connectDevice(sixDigitCodeFor(2, 2)); break;
        }
        QVERIFY(started);
        // Nothing can be observed at a vanished address, so a fixed pause lets the connect begin.
        // Otherwise the arrival of the command shows that the helper has reached its answer wait.
        if (vanished)
            QTest::qWait(300);
        else
            QVERIFY(port->requests.waitForCount(1, 10000));
        // The thread must be seen once while it runs. Without this, its absence after the reset
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(hasThread(QStringLiteral("api_connect")), 10000);

        // Capturing begins only now, so lines written while the procedure started do not count
        // against the helper's end.
        LogCapture log;
        clearDebug();
        const QtMessageHandler previous = qInstallMessageHandler(keepDebug);
        QElapsedTimer clock;
        clock.start();
        // Only the destructor is timed.
        helper.reset();
        const qint64 took = clock.elapsed();
        // Put back before the checks that follow, since a failed one leaves the function and later
        // tests would inherit the minute-long waits.
        commandport::setWaitForTests(0);
        QTRY_VERIFY_WITH_TIMEOUT(!hasThread(QStringLiteral("api_connect")), 15000);
        // Gives a result still queued to this thread the time to arrive and be counted.
        QTest::qWait(200);
        qInstallMessageHandler(previous);
        QVERIFY2(took < 15000, qPrintable(QStringLiteral("the helper took %1 ms to go").arg(took)));
        QCOMPARE(results, 0);
        for (const char *t : {"connect to 8121 error ip:", "get password error!"})
            QVERIFY2(!log.text().contains(QLatin1String(t)), t);
        // A wait that ran to its normal end prints "ret: ", as waitResultOnTheDebugOutput() shows,
        // so a wait that was cut off must not.
        QVERIFY2(!debugLines().join(QLatin1Char('\n')).contains(QStringLiteral("ret: ")),
                 qPrintable(debugLines().join(QLatin1Char('\n'))));
    }

    // The wait's result and the reply go to the framework's debug output,
    // not to the log file.
    void waitResultOnTheDebugOutput()
    {
        port->setReply("CHECKPASSWORD", Reply::of("success\r\n\r\n"));
        // Two captures run side by side, one for the log and one for Qt's message handler, so the
        // test can tell which of them a line reached.
        LogCapture log;
        clearDebug();
        const QtMessageHandler previous = qInstallMessageHandler(keepDebug);
        const QStringList result =
            resultOf([&] { return helper->checkPassword(QStringLiteral("192.0.2.2"), QStringLiteral("pw")); });
        qInstallMessageHandler(previous);
        QCOMPARE(result, QStringList{QStringLiteral("1")});
        const QStringList debug = debugLines();
        // Has to hold before the order check below: a missing "ret: 1" would have index -1, and a
        // reply found anywhere would then pass as coming after it.
        QVERIFY2(debug.contains(QStringLiteral("ret: 1")), qPrintable(debug.join(QLatin1Char('\n'))));
        // The reply as it came, after the wait's result.
        QVERIFY(debug.indexOf(QRegularExpression(QStringLiteral("^success\\s*$"))) > debug.indexOf(QStringLiteral("ret: 1")));
        QVERIFY(!log.text().contains(QStringLiteral("ret: ")));
    }

    // While one procedure runs, others start nothing and cannot change it.
    void oneProcedureAtATime()
    {
        // The empty first piece and the 600 ms before the second keep the procedure running while
        // the other calls are tried.
        port->setReply("CHECKPASSWORD", Reply::split({"", "success\r\n\r\n"}, 600));
        QSignalSpy password(helper.get(), SIGNAL(checkPsResultSignal(int)));
        QSignalSpy byAddress(helper.get(), SIGNAL(connectResultSignal(int, QString)));
        QVERIFY(helper->checkPassword(QStringLiteral("192.0.2.2"), QStringLiteral("first")));
        QVERIFY(helper->isBusy());
        // Address and password differ from those of the running check. If the refused call
        // overwrote them, "second" would appear in the recorded bytes.
        QVERIFY(!helper->checkPassword(QStringLiteral("127.0.0.1"), QStringLiteral("second")));
        QVERIFY(!helper->connectDevice(QStringLiteral("192.0.2.2")));
        QVERIFY(!helper->getExtraInfo(QStringLiteral("192.0.2.2")));
        QVERIFY(password.wait(10000));
        QCOMPARE(password.takeFirst().at(0).toInt(), 1);
        // Leaves time for a stray connect result, which must not come because connectDevice()
        // returned false.
        QTest::qWait(200);
        QVERIFY(byAddress.isEmpty());
        QCOMPARE(port->allBytes(), QByteArray("CHECKPASSWORD\r\nfirst\r\n\r\n"));
        // Free again afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(!helper->isBusy(), hang::kBoundMs);
        // The spy was emptied above, so the wait after this call can only be met by a new result.
        QVERIFY(helper->checkPassword(QStringLiteral("192.0.2.2"), QStringLiteral("third")));
        QVERIFY(password.wait(10000));
    }
};

// Runs under a QCoreApplication: there is no window here, but the queued signals, timers and waits
// need its event loop.
QTEST_GUILESS_MAIN(TestApiConnectHelper)
#include "tst_api_connect_helper.moc"
