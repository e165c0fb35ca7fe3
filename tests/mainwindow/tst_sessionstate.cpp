// The session's road without widgets: the dispatcher's memory of the current
// state, the effect table, the reports of the control session and of the
// keep-alive as states, the network check's three strikes, and the start-up
// command's arguments.
#include "connection/MessengerCmd.h"
#include "mainwindow/sessionstate.h"

#include <QSignalSpy>
#include <QtTest>

// Feeds plain numbers and strings to the session classes and compares their answers, with no
// receiver, socket or window involved. Qt Test runs the private slots in declared order and first
// calls the slot of the same name ending in _data, which fills the rows the test then runs through
// one by one. The mappings from a number to an effect or a preview choice are static, while
// stateForCommand() also depends on the state entered before it. Each test builds its own objects,
// so no row relies on what an earlier one left. Where a mapping answers with a state, 0 means
// there is none to enter.
class TstSessionState : public QObject {
    Q_OBJECT
private slots:
    void currentStateKeptEvenOutOfRange();
    void effects_data();
    void effects();
    void commands_data();
    void commands();
    void keepAlive_data();
    void keepAlive();
    void networkThreeStrikes();
    void networkTexts_data();
    void networkTexts();
    void startArguments_data();
    void startArguments();
    void startModeOnConnect_data();
    void startModeOnConnect();
    void sessionReset();
    void previewStart_data();
    void previewStart();
    void previewChange_data();
    void previewChange();
};

// The result of enter() tells only whether the number is a known state. A refused number is still
// stored and still signalled, so callers must not read false as "nothing changed".
void TstSessionState::currentStateKeptEvenOutOfRange()
{
    SessionStateMachine m;
    QCOMPARE(m.current(), -1);
    // The spy has to be attached before the first enter(), or the count of three below (for 1, 0
    // and 41) would fall short.
    QSignalSpy entered(&m, &SessionStateMachine::entered);
    QVERIFY(m.enter(STATUS_CONNECTING));
    QVERIFY(!m.enter(0));
    QCOMPARE(m.current(), 0);
    QVERIFY(!m.enter(41));
    QCOMPARE(m.current(), 41);
    QCOMPARE(entered.count(), 3);
    // After a stray number a lost connection is a disconnect, not a time-out.
    QCOMPARE(m.stateForCommand(MessengerDisconnectClient, false, false), int(STATUS_DISCONNECT));
}

// Only the states no window test walks through; the others' effects are
// checked where the window shows them (tst_mainwindow_road, _cast, _files,
// _preview, _content, _logic).
void TstSessionState::effects_data()
{
    // Values are streamed in the order of the columns and must have exactly the column's type;
    // that is why the enum values are cast to int here and in the other tables.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("effect");
    QTest::addColumn<QString>("name");
    using M = SessionStateMachine;
    QTest::newRow("2") << 2 << int(M::TimeoutThenDisconnect) << "STATUS_CONNECT_TIMEOUT";
    QTest::newRow("10") << 10 << int(M::StopCast) << "STATUS_MIRROR_STOP";
    // 12 lies inside the range of 1 to 40 but is answered like a number outside it, with no effect
    // and the name "none".
    QTest::newRow("12 never produced") << 12 << int(M::NoEffect) << "none";
    QTest::newRow("28") << 28 << int(M::ResendClientInfo) << "STATUS_CLIENT_NAME_CHANGED";
    QTest::newRow("29") << 29 << int(M::DeviceRenamed) << "STATUS_DEVICE_NAME_CHANGED";
    QTest::newRow("33") << 33 << int(M::LoadingDialog) << "STATUS_CONNECTING_DIALOG";
    QTest::newRow("37") << 37 << int(M::SupportMirrorUi) << "STATUS_SUPPORT_MIRROR";
    QTest::newRow("38") << 38 << int(M::Exit) << "STATUS_EXIT";
    QTest::newRow("15") << 15 << int(M::RequestRefused) << "STATUS_REQUEST_REFUSED";
    QTest::newRow("20") << 20 << int(M::InviteTimedOut) << "STATUS_INVITE_TIMEOUT";
    // 26 and 27 share one effect, so only the name column shows that each has its own entry.
    QTest::newRow("26") << 26 << int(M::FullScreenUi) << "STATUS_MULTI_SCREEN";
    QTest::newRow("27") << 27 << int(M::FullScreenUi) << "STATUS_CAST_STATE";
    QTest::newRow("39") << 39 << int(M::PlayFile) << "STATUS_PLAY_FILE";
    QTest::newRow("40") << 40 << int(M::ReceiverFile) << "STATUS_RECEIVER_FILE";
    // 0 and 41 are the direct neighbours of the valid range and catch a bound that is off by one.
    // info() must return an entry with a readable name even for these.
    QTest::newRow("0 out of range") << 0 << int(M::NoEffect) << "none";
    QTest::newRow("41 out of range") << 41 << int(M::NoEffect) << "none";
}

void TstSessionState::effects()
{
    QFETCH(int, state);
    QFETCH(int, effect);
    QFETCH(QString, name);
    QCOMPARE(int(SessionStateMachine::effectOf(state)), effect);
    QCOMPARE(QString::fromLatin1(SessionStateMachine::info(state).name), name);
}

void TstSessionState::previewStart_data()
{
    QTest::addColumn<bool>("isPro");
    QTest::addColumn<int>("mirrorMode");
    QTest::addColumn<int>("start");
    using M = SessionStateMachine;
    QTest::newRow("policy off") << true << 0 << int(M::PreviewRefused);
    QTest::newRow("with control") << true << 1 << int(M::PreviewWithControl);
    QTest::newRow("view only") << true << 2 << int(M::PreviewViewOnly);
    QTest::newRow("ask first") << true << 3 << int(M::PreviewAskFirst);
    // -1 is also the value ReceiverSessionInfo::reset() leaves in mirrorMode. With isPro set,
    // nothing starts until a policy from 0 to 3 is there.
    QTest::newRow("not reported yet") << true << -1 << int(M::PreviewNothing);
    QTest::newRow("unknown policy") << true << 4 << int(M::PreviewNothing);
    // Without isPro the policy is not consulted: -1 and 0 both give PreviewPlain, although 0
    // refuses the preview when isPro is set.
    QTest::newRow("legacy, reset policy") << false << -1 << int(M::PreviewPlain);
    QTest::newRow("legacy ignores a policy") << false << 0 << int(M::PreviewPlain);
}

void TstSessionState::previewStart()
{
    QFETCH(bool, isPro);
    QFETCH(int, mirrorMode);
    QFETCH(int, start);
    QCOMPARE(int(SessionStateMachine::previewStartFor(isPro, mirrorMode)), start);
}

void TstSessionState::previewChange_data()
{
    QTest::addColumn<int>("mirrorMode");
    QTest::addColumn<bool>("previewing");
    QTest::addColumn<int>("change");
    using M = SessionStateMachine;
    // This row and the next differ only in the previewing flag: policy 0 has something to stop,
    // and to tell the user, only while a preview runs.
    QTest::newRow("off while previewing") << 0 << true << int(M::PreviewStopRefused);
    QTest::newRow("off, no preview: no message") << 0 << false << int(M::PreviewUnchanged);
    QTest::newRow("with control") << 1 << true << int(M::PreviewControlOn);
    // Policy 3 differs between the two mappings: at the start it means asking first, but as a
    // change it turns control on just as policy 1 does, here even with no preview running.
    QTest::newRow("ask first keeps control") << 3 << false << int(M::PreviewControlOn);
    QTest::newRow("view only") << 2 << true << int(M::PreviewControlOffCloseDraw);
    QTest::newRow("unknown") << 7 << true << int(M::PreviewUnchanged);
}

void TstSessionState::previewChange()
{
    QFETCH(int, mirrorMode);
    QFETCH(bool, previewing);
    QFETCH(int, change);
    QCOMPARE(int(SessionStateMachine::previewChangeFor(mirrorMode, previewing)), change);
}

void TstSessionState::commands_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("casting");
    QTest::addColumn<bool>("reconnecting");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("raiseLimit");
    QTest::newRow("client info answered") << 1 << 0 << false << false << 3 << false;
    // The same code gives 2 while the current state is 1 and 4 once it is 3. The code 13 and 10
    // rows split the same way, so a connection that never stood is reported as a time-out.
    QTest::newRow("receiver ends while connecting") << 1 << 1 << false << false << 2 << false;
    QTest::newRow("receiver ends when connected") << 3 << 1 << false << false << 4 << false;
    QTest::newRow("connect time-out while connecting") << 1 << 13 << false << false << 2 << false;
    QTest::newRow("connect failure later") << 6 << 13 << true << false << 4 << false;
    QTest::newRow("heart-beats lost, idle") << 3 << 10 << false << false << 4 << false;
    QTest::newRow("heart-beats lost while connecting") << 1 << 10 << false << false << 2 << false;
    // Code 10 during a cast or a reconnection yields no state, which keeps the session, and sets
    // the raised limit instead. Idle in state 3, the same code ends the session with 4.
    QTest::newRow("heart-beats lost while casting") << 6 << 10 << true << false << 0 << true;
    QTest::newRow("heart-beats lost while reconnecting") << 32 << 10 << false << true << 0 << true;
    QTest::newRow("invitation withdrawn") << 19 << 8 << false << false << 21 << false;
    QTest::newRow("full screen left") << 3 << 14 << false << false << 0 << false;
    QTest::newRow("unknown code") << 3 << 16 << false << false << 0 << false;
    QTest::newRow("negative code") << 3 << -1 << false << false << 0 << false;
}

void TstSessionState::commands()
{
    QFETCH(int, current);
    QFETCH(int, code);
    QFETCH(bool, casting);
    QFETCH(bool, reconnecting);
    QFETCH(int, state);
    QFETCH(bool, raiseLimit);
    SessionStateMachine m;
    m.enter(current);
    // Starts as the opposite of the expected value, so the row passes only if stateForCommand()
    // writes the flag in both cases, false included.
    bool raise = !raiseLimit;
    QCOMPARE(m.stateForCommand(short(code), casting, reconnecting, &raise), state);
    QCOMPARE(raise, raiseLimit);
}

void TstSessionState::keepAlive_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("state");
    QTest::newRow("connecting") << 0 << 1;
    QTest::newRow("connected") << 1 << 3;
    // The keep-alive's numbers do not follow the order of the states: 2 becomes 4 and 3 becomes 2,
    // so no fixed offset could replace the mapping.
    QTest::newRow("lost") << 2 << 4;
    QTest::newRow("failed") << 3 << 2;
    QTest::newRow("4") << 4 << 0;
    QTest::newRow("-1") << -1 << 0;
}

void TstSessionState::keepAlive()
{
    QFETCH(int, status);
    QFETCH(int, state);
    QCOMPARE(SessionStateMachine::stateForKeepAlive(status), state);
}

void TstSessionState::networkThreeStrikes()
{
    NetworkCheck n;
    QVERIFY(n.isOk());
    NetworkCheck::Result r = n.check("Ethernet", "192.0.2.1");
    // A new NetworkCheck already counts as ok, so a good first check has no recovery to report;
    // only the text changes.
    QCOMPARE(r.state, 0);
    QVERIFY(r.textChanged);
    QCOMPARE(int(r.kind), int(NetworkCheck::EthernetText));
    // Two checks without an address keep the session; the third ends it.
    r = n.check("Ethernet", QString());
    QCOMPARE(r.state, 0);
    QVERIFY(r.textChanged);
    QCOMPARE(int(r.kind), int(NetworkCheck::ErrorText));
    r = n.check("Ethernet", QString());
    QCOMPARE(r.state, 0);
    // The second failure shows the same error text as the first, so there is nothing to redraw
    // although the failure count has gone up.
    QVERIFY(!r.textChanged);
    r = n.check("Ethernet", QString());
    QCOMPARE(r.state, int(STATUS_NETWORK_LOST));
    QVERIFY(!n.isOk());
    r = n.check("NULL", QString());
    // The loss is reported once, on the third failure. A fourth returns 0, or the session would be
    // ended again with each further check.
    QCOMPARE(r.state, 0);
    // The first good check brings the network back at once.
    r = n.check("Ethernet", "192.0.2.1");
    QCOMPARE(r.state, int(STATUS_NETWORK_OK));
    QVERIFY(r.textChanged);
    QVERIFY(n.isOk());
    QCOMPARE(n.failures(), 0);
}

void TstSessionState::networkTexts_data()
{
    QTest::addColumn<QString>("network");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("Ethernet") << "Ethernet" << "192.0.2.1" << int(NetworkCheck::EthernetText) << "";
    // The comparison with "Ethernet" is case-sensitive; any other spelling is treated as a
    // network's own name and shown as it stands.
    QTest::newRow("lower-case ethernet is a name") << "ethernet" << "192.0.2.1" << int(NetworkCheck::NamedText)
                                                   << "ethernet";
    QTest::newRow("Wi-Fi name") << "Office" << "192.0.2.1" << int(NetworkCheck::NamedText) << "Office";
    // "NULL" is a literal text here, not a null string, and it means an error even when an address
    // comes with it.
    QTest::newRow("NULL") << "NULL" << "192.0.2.1" << int(NetworkCheck::ErrorText) << "";
    QTest::newRow("no address") << "Office" << "" << int(NetworkCheck::ErrorText) << "";
}

void TstSessionState::networkTexts()
{
    QFETCH(QString, network);
    QFETCH(QString, ip);
    QFETCH(int, kind);
    QFETCH(QString, name);
    NetworkCheck n;
    const NetworkCheck::Result r = n.check(network, ip);
    QCOMPARE(int(r.kind), kind);
    QCOMPARE(r.name, name);
    // The same answer again changes no text.
    QVERIFY(!n.check(network, ip).textChanged);
}

void TstSessionState::startArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("hasAddress");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("fromShortcut");
    QTest::addColumn<QString>("pin");
    QTest::newRow("address, share, pin") << QStringList{"192.0.2.2", "sharescreen", "pin:1234"} << true
                                         << "192.0.2.2" << 1 << false << "1234";
    QTest::newRow("word before address") << QStringList{"tvmirror", "192.0.2.2"} << true << "192.0.2.2" << 2
                                         << false << "";
    QTest::newRow("address before word") << QStringList{"192.0.2.2", "tvmirror"} << true << "192.0.2.2" << 2
                                         << false << "";
    QTest::newRow("last address and mode win") << QStringList{"192.0.2.2", "tvmirror", "192.0.2.9", "sharescreen"}
                                               << true << "192.0.2.9" << 1 << false << "";
    QTest::newRow("capitals") << QStringList{"SHAREEXTENDSCREEN", "Shortcut"} << false << "" << 3 << true << "";
    // An argument that merely contains an address is stored whole, with the characters around it,
    // and not cut down to the address.
    QTest::newRow("address inside text") << QStringList{"x192.0.2.2y"} << true << "x192.0.2.2y" << 0 << false << "";
    QTest::newRow("empty pin changes nothing") << QStringList{"pin:77", "pin:"} << false << "" << 0 << false << "77";
    // The prefix matches in either case, but what follows keeps its capitals, and only the first
    // colon separates the two.
    QTest::newRow("PIN: prefix, colon kept") << QStringList{"PIN:a:B"} << false << "" << 0 << false << "a:B";
    // The address rule wins over the pin prefix, so the pin stays empty. The log check in
    // startArguments() still applies to this argument: its line must not show 192.0.2.2.
    QTest::newRow("pin that is an address") << QStringList{"pin:192.0.2.2"} << true << "pin:192.0.2.2" << 0
                                            << false << "";
    QTest::newRow("unknown words") << QStringList{"startArg", "", "hello"} << false << "" << 0 << false << "";
}

void TstSessionState::startArguments()
{
    QFETCH(QStringList, args);
    QFETCH(bool, hasAddress);
    QFETCH(QString, address);
    QFETCH(int, mode);
    QFETCH(bool, fromShortcut);
    QFETCH(QString, pin);
    StartCommandState c;
    for (int i = 0; i < args.size(); ++i) {
        const QString line = c.readArgument(args.at(i), i);
        QVERIFY2(line.startsWith(QStringLiteral(" i::: %1 ").arg(i)), qPrintable(line));
        // No password reaches the log line.
        if (args.at(i).startsWith(QLatin1String("pin:"), Qt::CaseInsensitive) && args.at(i).size() > 4)
            QVERIFY2(!line.contains(args.at(i).mid(4)), qPrintable(line));
    }
    QCOMPARE(c.hasAddress, hasAddress);
    QCOMPARE(c.address, address);
    QCOMPARE(c.mode, mode);
    QCOMPARE(c.fromShortcut, fromShortcut);
    QCOMPARE(c.pin, pin);
    c.clear();
    QVERIFY(!c.hasAddress && !c.fromShortcut && c.mode == 0 && c.address.isEmpty() && c.pin.isEmpty());
}

void TstSessionState::startModeOnConnect_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<int>("started");
    QTest::newRow("share") << 1 << "192.0.2.2" << false << 1;
    QTest::newRow("VU rodave") << 2 << "192.0.2.2" << false << 2;
    QTest::newRow("extended, supported") << 3 << "192.0.2.2" << true << 3;
    // Mode 3 needs a receiver that supports extending. Without that nothing starts, and it does
    // not fall back to plain sharing (1).
    QTest::newRow("extended, unsupported") << 3 << "192.0.2.2" << false << 0;
    QTest::newRow("another address") << 1 << "192.0.2.9" << false << 0;
    QTest::newRow("no mode") << 0 << "192.0.2.2" << true << 0;
}

void TstSessionState::startModeOnConnect()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    QFETCH(bool, extend);
    QFETCH(int, started);
    StartCommandState c;
    c.hasAddress = true;
    c.address = address;
    c.mode = mode;
    // The address given here is the one just connected to; a start command meant for another
    // receiver must answer 0.
    QCOMPARE(c.modeToStartFor("192.0.2.2", extend), started);
}

// Each field is first given a value that differs from its reset value, so a field left out of
// reset() shows up as a failure.
void TstSessionState::sessionReset()
{
    ReceiverSessionInfo s;
    s.name = "Room";
    s.ip = "192.0.2.2";
    s.password = "x";
    s.castMode = 1;
    s.mirrorMode = 2;
    s.multiScreen = 4;
    s.castState = 2;
    s.isPro = true;
    s.isPreviewV2Version = true;
    s.rotation = 90;
    s.mirrorWindow = 77;
    s.supportMirror = false;
    s.reset(5);
    QVERIFY(s.name.isEmpty() && s.ip.isEmpty() && s.password.isEmpty());
    QCOMPARE(s.castMode, short(-1));
    QCOMPARE(s.mirrorMode, short(-1));
    QCOMPARE(s.multiScreen, short(-1));
    QCOMPARE(s.castState, short(-1));
    QVERIFY(!s.isPro && !s.isPreviewV2Version);
    QCOMPARE(s.rotation, short(0));
    // The window is not cleared but takes the argument of reset(), so the caller decides which
    // value stands for it afterwards.
    QCOMPARE(s.mirrorWindow, HWND(5));
    QVERIFY(s.supportMirror);
}

// The guiless main creates a QCoreApplication, so this test runs without a display; adding a
// widget here would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TstSessionState)
#include "tst_sessionstate.moc"
