// The connect procedures against the fake receiver's command port at
// 192.0.2.2, with the PC at 192.0.2.1: typed addresses, device-list rows,
// six-digit and eight-letter PIN codes, the command line, the failure limit
// and cancelling. No widget exists here: listed receivers come from the
// device directory, fed as discovery feeds it.
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "connection/commandport.h"
#include "connection/desktop_mdns.h"
#include "connection/pincode.h"
#include "connection/socketPortTool.h"
#include "platform/fake/fake_netadapters.h"
#include "tests/connection/connecttestutil.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/hangbound.h"
#include "tests/support/pincodetestutil.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/logcapture.h"
#include "tests/support/debugcapture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using connecttest::SignalLog;
using fake::CommandPortSide;
using Reply = fake::CommandPortSide::Reply;

namespace {
using debugcapture::keepDebug;
using debugcapture::debugLines;
using debugcapture::clearDebug;

const QByteArray kPortsJson =
    "{\"hasChanged\":true,\"ports\":{\"51030\":40001,\"51040\":40002,\"51060\":40003,\"52020\":40004,\"52030\":40005,\"57395\":40006}}";

using pincodetest::sixDigitCodeFor;

platform::NetAdapter wired(const QString &name, const QString &ip, const QString &gateway)
{
    return platform::fake::adapter(name, QStringLiteral("Ethernet"), platform::AdapterType::Ethernet, ip, gateway);
}

QStringList commands(const CommandPortSide *side)
{
    QStringList out;
    for (const fake::Record &r : side->requests.all())
        out << r.what;
    return out;
}

} // namespace

class TestConnectHelper : public QObject, private connecttest::HelperRig {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        QCOMPARE(fake::receiverAddress(), QStringLiteral("192.0.2.2"));
    }

    void init()
    {
        startRig();
        socketPortTool::instance()->resetPorts();
    }

    void cleanup()
    {
        QVERIFY(endRig());
        DeviceDirectory::instance()->clear();
    }

    // A typed address whose receiver wants a password and moves its ports;
    // the replies arrive whole or cut into pieces across TCP segments.
    void typedAddressWithPasswordAndPorts_data()
    {
        QTest::addColumn<int>("pieces");
        QTest::newRow("one segment each") << 1;
        QTest::newRow("cut in pieces") << 4;
    }
    void typedAddressWithPasswordAndPorts()
    {
        QFETCH(int, pieces);
        auto cut = [pieces](const QByteArray &b) {
            QList<QByteArray> out;
            const int step = (b.size() + pieces - 1) / pieces;
            for (int i = 0; i < b.size(); i += step)
                out << b.mid(i, step);
            // Closer together than the quiet gap that may end a reply.
            return Reply::split(out, 20);
        };
        port->setReply("GETPASSWORDCONFIG", cut("password\r\n\r\n"));
        port->setReply("getServerInfo", cut("{\"name\":\"Room \\\"5\\\"\",\"feature\":\"0x10100040\"}"));
        port->setReply("getListenedPort", cut(kPortsJson));

        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "device:192.0.2.2,1,Room 5,1,1,0,,0", "finish"}));

        socketPortTool *t = socketPortTool::instance();
        QCOMPARE(t->getVideoPort(), 40001);
        QCOMPARE(t->getRtspPort(), 40002);
        QCOMPARE(t->getHeartbeatPort(), 40003);
        QCOMPARE(t->getControlPort(), 40004);
        QCOMPARE(t->getStatePort(), 40005);
        QCOMPARE(t->getMessengerPort(), 40006);
        QCOMPARE(t->getSparePort(), 54696);

        QCOMPARE(port->allBytes(), QByteArray("GETPASSWORDCONFIG\r\nvimbly\r\n\r\n"
                                              "getServerInfo\r\n1\r\n\r\n"
                                              "getListenedPort \r\n1\r\n\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(port->events.count(), 2, hang::kBoundMs); // one connection, closed at the end
    }

    // Without bit 0x10000000 no port list is asked for and the table keeps
    // its defaults; the password flag comes from the feature word, not from
    // the answer to GETPASSWORDCONFIG.
    void typedAddressWithoutPortList()
    {
        socketPortTool::instance()->setHeartbeatPort(1234); // an earlier session's value
        port->setReply("GETPASSWORDCONFIG", Reply::of("password"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Hall\",\"feature\":\"0x300000\"}"));
        port->setReply("getListenedPort", Reply::of(kPortsJson));
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "device:192.0.2.2,1,Hall,0,1,1,,0", "finish"}));
        QCOMPARE(commands(port), QStringList({"GETPASSWORDCONFIG", "getServerInfo"}));
        QCOMPARE(socketPortTool::instance()->getHeartbeatPort(), 51060); // reset by the attempt
    }

    // Text that is neither a PIN code nor an IPv4 address, or that carries a
    // line break into the command port, is refused before any connection.
    void refusedTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("seven digits") << "1234567";
        QTest::newRow("five digits") << "12345";
        QTest::newRow("three parts") << "192.0.2";
        QTest::newRow("letters and digits") << "Room1234";
        QTest::newRow("empty") << "";
        QTest::newRow("address with CR LF") << "192.0.2.2\r\ngetListenedPort \r\n1";
        QTest::newRow("address with LF") << "192.0.2.2\n";
        QTest::newRow("address with NUL") << QString::fromLatin1("192.0.2.2\0", 10);
        QTest::newRow("six digits and CR") << "123456\r";
    }
    void refusedTexts()
    {
        QFETCH(QString, text);
        helper->on_btn_enter_clicked(text);
        QCOMPARE(log->events(), QStringList({"connecting", "ipError", "finish"}));
        QVERIFY(log->onUiThread() == QList<bool>({true, true, true}));
        QTest::qWait(200);
        QCOMPARE(port->events.count(), 0);
    }

    // An address with more around it passes the IPv4 test but is no address
    // to connect to; it is never looked up as a host name.
    void addressWithSuffixFailsToConnect()
    {
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2x"));
        QVERIFY(waitFinished(hang::kBoundMs));
        QCOMPARE(log->events(), QStringList({"connecting", "infoError", "finish"}));
        QCOMPARE(port->events.count(), 0);
    }

    void nobodyListening()
    {
        rx.reset(); // nothing on 8121 any more
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished(hang::kBoundMs));
        QCOMPARE(log->events(), QStringList({"connecting", "infoError", "finish"}));
        rx = std::make_unique<fake::FakeReceiver>();
        port = rx->make<CommandPortSide>();
    }

    // A listed receiver without the query bits is reported at once, on the
    // UI thread, without the loading signals.
    void listedRowWithoutQueryBits()
    {
        helper->on_clicked_connect_device(QStringLiteral("192.0.2.2"), QStringLiteral("Room"),
                                          QStringLiteral("0x100040"));
        QCOMPARE(log->events(), QStringList({"device:192.0.2.2,1,Room,1,0,0,,0"}));
        QCOMPARE(log->onUiThread(), QList<bool>({true}));
        QTest::qWait(200);
        QCOMPARE(port->events.count(), 0);
    }

    // A row whose feature word asks for a query goes through the address
    // procedure; the address was not typed, so byIp is false.
    void listedRowWithQueryBit_data()
    {
        QTest::addColumn<QString>("feature");
        QTest::newRow("bit 24") << "0x1000000";
        QTest::newRow("bit 28") << "0x10000000";
    }
    void listedRowWithQueryBit()
    {
        QFETCH(QString, feature);
        const MdnsDeviceList batch{{QStringLiteral("Listed"), QStringLiteral("192.0.2.2"), feature, 0, 0, 0}};
        DeviceDirectory::instance()->merge(batch);
        port->setReply("GETPASSWORDCONFIG", Reply::of("none"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Asked\",\"feature\":\"0x40\"}"));
        helper->on_clicked_connect_device(QStringLiteral("192.0.2.2"), QStringLiteral("Listed"), feature);
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "device:192.0.2.2,0,Asked,1,0,0,,0", "finish"}));
        QCOMPARE(commands(port), QStringList({"GETPASSWORDCONFIG", "getServerInfo"}));
    }

    // A typed or command-line address that the list holds without query bits
    // is reported from the list and the receiver is not asked; a command-line
    // one still says so (byCmd), as it does for an unlisted receiver.
    void typedAddressFoundInList_data()
    {
        QTest::addColumn<bool>("byCmd");
        QTest::newRow("typed") << false;
        QTest::newRow("command line") << true;
    }
    void typedAddressFoundInList()
    {
        QFETCH(bool, byCmd);
        const MdnsDeviceList batch{{QStringLiteral("Listed"), QStringLiteral("192.0.2.2"), "0x200040", 0, 0, 0}};
        DeviceDirectory::instance()->merge(batch);
        if (byCmd)
            helper->connectDeviceByCmd(QStringLiteral("192.0.2.2"), QStringLiteral("secret"));
        else
            helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QTRY_VERIFY_WITH_TIMEOUT(log->events().size() == 2, hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!helper->isBusy(), hang::kBoundMs);
        QCOMPARE(log->events(),
                 QStringList({"connecting", byCmd ? "device:192.0.2.2,0,Listed,1,0,1,,1"
                                                  : "device:192.0.2.2,0,Listed,1,1,1,,0"}));
        QTest::qWait(200);
        QCOMPARE(port->events.count(), 0);
    }

    // Discovery's batches fill the directory on this (the UI) thread; a typed
    // address that discovery found is then connected from its record, and
    // the receiver's command port is not asked.
    void typedAddressFoundByDiscovery()
    {
        auto *disc = rx->make<fake::FakeDiscovery>(
            QByteArray("Pelmora516:Room 5:8121:25123:56789:sn=0x3043ff:8"));
        QVERIFY(disc->bound());
        desktop_mdns mdns;
        connect(&mdns, &desktop_mdns::notifyResults, DeviceDirectory::instance(), &DeviceDirectory::takeBatch);
        mdns.startThread();
        MdnsDeviceInfo found;
        QTRY_VERIFY_WITH_TIMEOUT(DeviceDirectory::instance()->findDeviceByIp(QStringLiteral("192.0.2.2"), &found),
                                 hang::kBoundMs);
        mdns.stopThread();
        QCOMPARE(found.name, QStringLiteral("Room 5"));

        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QTRY_VERIFY_WITH_TIMEOUT(log->events().size() == 2, hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(!helper->isBusy(), hang::kBoundMs);
        QCOMPARE(log->events(), QStringList({"connecting", "device:192.0.2.2,1,Room 5,1,1,1,,0"}));
        QCOMPARE(log->onUiThread(), QList<bool>({true, false}));
        QTest::qWait(200);
        QCOMPARE(port->events.count(), 0);
    }

    void commandLineConnect()
    {
        port->setReply("GETPASSWORDCONFIG", Reply::of("password"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Board\",\"feature\":\"0x100000\"}"));
        helper->connectDeviceByCmd(QStringLiteral("192.0.2.2"), QStringLiteral("secret"));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "device:192.0.2.2,1,Board,0,0,0,,1", "finish"}));
        // The password is not the receiver's business at this stage.
        QVERIFY(!port->allBytes().contains("secret"));
    }

    // The six-digit code tried against every candidate reaches the one that
    // answers; the candidates before it refuse the connection.
    void sixDigitPinReachesAnsweringCandidate()
    {
        platform::fake::ScopedNetAdapters table({wired("eth0", "127.0.5.20", "127.0.5.1"),
                                                 wired("eth1", "192.0.2.1", "192.0.2.254")});
        const QString code = sixDigitCodeFor(2, 2);
        QCOMPARE(sixDigitCodeToIpTail(code), QStringLiteral("2.2"));
        QCOMPARE(helper->getPinCodeIpList(code),
                 QStringList({"127.0.2.2", "127.0.5.1", "192.0.2.2", "192.0.2.1"}));

        port->setReply("CHECKPASSWORD", Reply::of("success\r\n\r\n"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Room\",\"feature\":\"0x300040\"}"));
        helper->on_btn_enter_clicked(code);
        QVERIFY(waitFinished(20000));
        // The accepted code stands in for the password.
        QCOMPARE(log->events(),
                 QStringList({"connecting", QStringLiteral("device:192.0.2.2,1,Room,0,0,1,%1,0").arg(code), "finish"}));
        QCOMPARE(port->allBytes(), ("CHECKPASSWORD\r\n" + code.toLatin1() + "\r\n\r\ngetServerInfo\r\n1\r\n\r\n"));
    }

    // The first candidate connects but refuses the code; the next one is
    // tried on a fresh connection and is the address reported.
    void sixDigitPinSecondCandidateAccepts()
    {
        platform::fake::ScopedNetAdapters table({wired("eth0", "192.0.2.1", "192.0.2.254")});
        const QString code = sixDigitCodeFor(2, 2);
        QCOMPARE(helper->getPinCodeIpList(code), QStringList({"192.0.2.2", "192.0.2.1"}));
        port->setReply("CHECKPASSWORD", Reply::of("fail\r\n\r\n"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Wrong\",\"feature\":\"0x0\"}"));
        // The second candidate is the PC's own address: a listener in this namespace.
        CommandPortSide local(nullptr, 8121, fake::pcAddress());
        local.setReply("CHECKPASSWORD", Reply::of("success"));
        local.setReply("getServerInfo", Reply::of("{\"name\":\"Local\",\"feature\":\"0x10000000\"}"));
        local.setReply("getListenedPort", Reply::of("{\"hasChanged\":true,\"ports\":{\"51060\":41000}}"));

        helper->on_btn_enter_clicked(code);
        QVERIFY(waitFinished(20000));
        QCOMPARE(log->events(),
                 QStringList({"connecting", QStringLiteral("device:192.0.2.1,0,Local,0,0,0,%1,0").arg(code), "finish"}));
        QCOMPARE(commands(port), QStringList({"CHECKPASSWORD"}));
        QCOMPARE(commands(&local), QStringList({"CHECKPASSWORD", "getServerInfo", "getListenedPort "}));
        QCOMPARE(socketPortTool::instance()->getHeartbeatPort(), 41000);
        QTRY_COMPARE_WITH_TIMEOUT(port->events.count(), 2,
                                  hang::kBoundMs); // its connection was dropped before the next try
    }

    void sixDigitPinNobodyAccepts()
    {
        platform::fake::ScopedNetAdapters table({wired("eth0", "192.0.2.1", "192.0.2.254")});
        port->setReply("CHECKPASSWORD", Reply::of("fail\r\n\r\n"));
        helper->on_btn_enter_clicked(sixDigitCodeFor(2, 2));
        QVERIFY(waitFinished(20000));
        QCOMPARE(log->events(), QStringList({"connecting", "infoError", "finish"}));
    }

    // The eight letters carry the whole address; the code goes out as typed.
    void eightLetterPin_data()
    {
        QTest::addColumn<bool>("lowerCase");
        QTest::newRow("upper case") << false;
        QTest::newRow("lower case") << true;
    }
    void eightLetterPin()
    {
        QFETCH(bool, lowerCase);
        QString code = ipToEightLetterCode(QStringLiteral("192.0.2.2"));
        QCOMPARE(code.size(), 8);
        if (lowerCase)
            code = code.toLower();
        port->setReply("CHECKPASSWORD", Reply::split({"succ", "ess"}, 20));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Letters\",\"feature\":\"0x100040\"}"));
        helper->on_btn_enter_clicked(code);
        QVERIFY(waitFinished());
        QCOMPARE(log->events(),
                 QStringList({"connecting", QStringLiteral("device:192.0.2.2,1,Letters,0,0,0,%1,0").arg(code), "finish"}));
        QCOMPARE(port->allBytes(), ("CHECKPASSWORD\r\n" + code.toLatin1() + "\r\n\r\ngetServerInfo\r\n1\r\n\r\n"));
    }

    // Five counted failures: from then on every attempt gives only
    // connectLimitSignal, until the count is reset.
    void failureLimit()
    {
        // As the main window does: each reported failure is counted.
        QMetaObject::Connection c1 = connect(helper, &ConnectServerHelper::signalIPError, helper,
                                             &ConnectServerHelper::setConnectFailedCountAdd);
        QMetaObject::Connection c2 = connect(helper, &ConnectServerHelper::signalGetServerInforError, helper,
                                             &ConnectServerHelper::setConnectFailedCountAdd);
        for (int i = 0; i < 4; ++i)
            helper->on_btn_enter_clicked(QStringLiteral("1234567"));
        QCOMPARE(helper->getConnectFailedCount(), 4);
        rx.reset(); // the fifth failure: nobody answers
        // The refused texts' own ends are in the log: only this attempt's may
        // count, or the wait could end before the attempt has.
        log->clear();
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished(hang::kBoundMs));
        QTRY_COMPARE_WITH_TIMEOUT(helper->getConnectFailedCount(), 5, hang::kBoundMs);
        rx = std::make_unique<fake::FakeReceiver>();
        port = rx->make<CommandPortSide>();
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Room\",\"feature\":\"0x0\"}"));

        log->clear();
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        helper->on_btn_enter_clicked(QStringLiteral("1234567"));
        helper->on_btn_enter_clicked(ipToEightLetterCode(QStringLiteral("192.0.2.2")));
        helper->on_clicked_connect_device(QStringLiteral("192.0.2.2"), QStringLiteral("Room"), QStringLiteral("0x0"));
        helper->on_clicked_connect_device(QStringLiteral("192.0.2.2"), QStringLiteral("Room"),
                                          QStringLiteral("0x1000000"));
        QTest::qWait(500);
        QCOMPARE(log->events(), QStringList({"limit", "limit", "limit", "limit", "limit"}));
        QCOMPARE(port->events.count(), 0);
        QCOMPARE(helper->getConnectFailedCount(), 5);

        helper->resetConnectFailedCount();
        log->clear();
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "device:192.0.2.2,0,Room,0,1,0,,0", "finish"}));
        disconnect(c1);
        disconnect(c2);
    }

    // The wait results, the replies and the information request's note go
    // to the framework's debug output, not to the log file.
    void notesReachTheDebugOutput_data()
    {
        QTest::addColumn<bool>("sixDigit");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("typed address") << false
                                       << QStringList{"start get server info...", "ps content password",
                                                      "rect content {\"name\":\"Hall\",\"feature\":\"0x100000\"}"};
        QTest::newRow("six-digit code") << true
                                        << QStringList{"ret: 1", "success", "start get server info...",
                                                       "{\"name\":\"Hall\",\"feature\":\"0x100000\"}"};
    }
    void notesReachTheDebugOutput()
    {
        QFETCH(bool, sixDigit);
        QFETCH(QStringList, expected);
        platform::fake::ScopedNetAdapters table({wired("eth0", "192.0.2.1", "192.0.2.254")});
        port->setReply("GETPASSWORDCONFIG", Reply::of("password"));
        port->setReply("CHECKPASSWORD", Reply::of("success"));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Hall\",\"feature\":\"0x100000\"}"));
        LogCapture file;
        clearDebug();
        const QtMessageHandler previous = qInstallMessageHandler(keepDebug);
        helper->on_btn_enter_clicked(sixDigit ? sixDigitCodeFor(2, 2) : QStringLiteral("192.0.2.2"));
        const bool finished = waitFinished(20000);
        qInstallMessageHandler(previous);
        QVERIFY(finished);
        QVERIFY(log->events().join(QLatin1Char(' ')).contains(QStringLiteral("device:192.0.2.2,1,Hall")));
        const QStringList debug = debugLines();
        // In this order, each once.
        int at = -1;
        for (const QString &line : expected) {
            QCOMPARE(debug.count(line), 1);
            QVERIFY2(debug.indexOf(line) > at, qPrintable(debug.join(QLatin1Char('\n'))));
            at = debug.indexOf(line);
        }
        const QString written = file.text();
        for (const char *t : {"ret: ", "start get server info...", "ps content", "rect content"})
            QVERIFY2(!written.contains(QLatin1String(t)), t);
    }

    // The window goes while a procedure waits on a receiver that never
    // answers: the stop ends the wait at once, and the procedure reports
    // nothing and logs no failure.
    void stopEndsTheWait_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("silentCommand");
        QTest::newRow("address, answer wait") << QStringLiteral("192.0.2.2") << QStringLiteral("GETPASSWORDCONFIG");
        QTest::newRow("six-digit code, answer wait") << sixDigitCodeFor(2, 2) << QStringLiteral("CHECKPASSWORD");
    }
    void stopEndsTheWait()
    {
        QFETCH(QString, typed);
        QFETCH(QString, silentCommand);
        platform::fake::ScopedNetAdapters table({wired("eth0", "192.0.2.1", "192.0.2.254")});
        port->setReply(silentCommand, Reply::silence());
        commandport::setWaitForTests(60000);
        LogCapture file;
        helper->on_btn_enter_clicked(typed);
        QVERIFY(port->requests.waitForCount(1, 10000));
        file.mark();
        QElapsedTimer clock;
        clock.start();
        helper->stopProcedures();
        const qint64 took = clock.elapsed();
        commandport::setWaitForTests(0);
        QVERIFY2(took < 15000, qPrintable(QString::number(took)));
        QVERIFY(!helper->isBusy());
        QTest::qWait(200);
        QCOMPARE(log->events(), QStringList({"connecting"}));
        for (const char *t : {"connect to 8121 error ip:", "get password error!"})
            QVERIFY2(!file.text().contains(QLatin1String(t)), t);
        QTRY_COMPARE_WITH_TIMEOUT(port->events.count(), 2, hang::kBoundMs); // the connection is closed by the PC
    }

    // Cancelled while waiting for an answer: no further request, no result,
    // only the end of the attempt.
    void cancelDuringWait()
    {
        port->setReply("GETPASSWORDCONFIG", Reply::silence());
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Room\",\"feature\":\"0x0\"}"));
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(port->requests.waitForCount(1, hang::kBoundMs));
        helper->cancelConnectEvent();
        QVERIFY(waitFinished());
        QCOMPARE(log->events(), QStringList({"connecting", "finish"}));
        QCOMPARE(commands(port), QStringList({"GETPASSWORDCONFIG"}));
    }

    // An attempt made while another runs does nothing of its own; the running
    // one ends the loading page.
    void attemptWhileBusy()
    {
        // Nothing for 700 ms, so the first attempt is still busy.
        port->setReply("GETPASSWORDCONFIG", Reply::split({"", "password\r\n\r\n"}, 700));
        port->setReply("getServerInfo", Reply::of("{\"name\":\"Room\",\"feature\":\"0x0\"}"));
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(port->requests.waitForCount(1, hang::kBoundMs));
        helper->on_btn_enter_clicked(QStringLiteral("192.0.2.2"));
        QVERIFY(waitFinished());
        QTest::qWait(300);
        QCOMPARE(log->events(),
                 QStringList({"connecting", "connecting", "device:192.0.2.2,0,Room,0,1,0,,0", "finish"}));
        QTRY_COMPARE_WITH_TIMEOUT(port->events.count(), 2, hang::kBoundMs);
    }

    void historySignals()
    {
        QSignalSpy show(helper, &ConnectServerHelper::showIPConnectHistorySignal);
        QSignalSpy hide(helper, &ConnectServerHelper::hideIPConnectHistorySignal);
        helper->showIPConnectHistory(QStringLiteral("192.0"));
        helper->hideIPConnectHistory();
        QCOMPARE(show.count(), 1);
        QCOMPARE(show.at(0).at(0).toString(), QStringLiteral("192.0"));
        QCOMPARE(hide.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestConnectHelper)
#include "tst_connect_helper.moc"
