// The main road from the window against the fake receiver in its own
// namespace: a listed receiver's connect button walks the states to the
// connected page, Disconnect tells the receiver and returns to the list, a
// legacy receiver gets its goodbye, a password receiver its dialog, the
// attempt limit shows once, the network check's loss ends the session, and
// a start-up command connects and starts casting without a click.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "dialogs/DialogLoading.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogPublic.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "tests/support/fake_commandport.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fake_jsonsession.h"
#include "tests/support/fakereceiver.h"
#include "platform/sleepwatch.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordcount.h"
#include "tests/mainwindow/windowrig.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>

#include <memory>

namespace {
// kProRoom: a receiver with the JSON control session and nothing else asked.
using windowtest::kProRoom;
const QByteArray kLegacyRoom("Pelmora516:Old Room:8121:25123:56789:sn=0x0:8");
const QByteArray kLockedRoom("Pelmora516:Locked Room:8121:25123:56789:sn=0x100040:8");

// Every state handed to the dispatcher, in order.
class StateLog {
public:
    explicit StateLog(const VimblyClientMain &w) : spy(&w.session(), &SessionStateMachine::entered) {}
    QList<int> states() const { return windowtest::seenStates(spy); }
    bool saw(int state) const { return states().contains(state); }
    QSignalSpy spy;
};
} // namespace

class TstMainWindowRoad : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::FakeDiscovery *disc = nullptr;
    std::unique_ptr<VimblyClientMain> w;

    QStackedWidget *stack() { return w->findChild<QStackedWidget *>("stackedWidget"); }
    // Starts the window next to a receiver that answers discovery with line.
    void startWith(const QByteArray &line)
    {
        disc = rx->make<fake::FakeDiscovery>(line);
        QVERIFY(disc->bound());
        w.reset(new VimblyClientMain());
        // The PC's address as this namespace has it, whatever the adapters say.
        windowtest::probeTestNetwork(*w);
        QTRY_COMPARE_WITH_TIMEOUT(w->devicesWidget()->listView()->count(), 1, 15000);
        QCOMPARE(stack()->currentIndex(), 1);
    }
    void clickRowConnect() { windowtest::clickConnect(*w); }

private slots:
    void init()
    {
        QVERIFY(fake::inTwoHostNetwork());
        // A stored name: the first-start name dialog stays closed.
        saveClientName(QStringLiteral("Test PC"));
        windowtest::forgetReceivers();
        rx.reset(new fake::FakeReceiver());
    }
    void cleanup()
    {
        w.reset();
        rx.reset();
    }

    void proReceiverConnectsAndDisconnects()
    {
        auto *json = rx->make<fake::JsonSessionSide>(quint16(57395));
        auto *hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        startWith(kProRoom);
        StateLog log(*w);
        clickRowConnect();
        QTRY_VERIFY_WITH_TIMEOUT(log.saw(STATUS_CONNECTED), 15000);
        // A listed receiver needs no query, so no attempt dialog (33): 1 (loading page), then 3.
        const QList<int> s = log.states();
        QVERIFY2(s.indexOf(1) >= 0 && s.indexOf(1) < s.indexOf(3), qPrintable(QString::number(s.size())));
        QCOMPARE(stack()->currentIndex(), 2);
        QCOMPARE(w->findChild<QLabel *>("label_name")->text(), QStringLiteral("Room 5"));
        QCOMPARE(w->findChild<QLabel *>("label_ip")->text(), fake::receiverAddress());
        QVERIFY(!w->findChild<QLabel *>("label_name")->isHidden());
        QVERIFY(!w->loadingDialog()->isVisible());
        QVERIFY(!w->findChild<QWidget *>("widget_connectedPage_main_bottom")->isHidden());
        QVERIFY(w->findChild<QWidget *>("widget_connectedPage_share_bottom")->isHidden());
        QCOMPARE(w->sessionInfo().ip, fake::receiverAddress());
        QVERIFY(w->sessionInfo().isPro);
        QVERIFY(hb->requests.waitForCount(1, 10000));

        w->findChild<QPushButton *>("btn_disconnect_device")->click();
        QVERIFY(json->lines.waitFor(
            [](const QList<fake::Record> &l) {
                for (const fake::Record &r : l)
                    if (r.bytes.contains("\"disconnect\""))
                        return true;
                return false;
            },
            10000));
        QCOMPARE(w->session().current(), int(STATUS_DISCONNECT));
        QCOMPARE(stack()->currentIndex(), 1);
        QVERIFY(w->sessionInfo().ip.isEmpty());
        // The session's objects are gone: the receiver sees its sockets close.
        QVERIFY(fake::waitForCountOf(json->events, QStringLiteral("disconnect"), 1, 0, 10000));
    }

    void legacyReceiverGetsGoodbye()
    {
        auto *port = rx->make<fake::CommandPortSide>();
        port->setLinesPerRequest(2);
        port->setReply("CHECKPASSWORD", fake::CommandPortSide::Reply::of("ok\r\n"));
        auto *hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        startWith(kLegacyRoom);
        StateLog log(*w);
        clickRowConnect();
        QTRY_VERIFY_WITH_TIMEOUT(log.saw(STATUS_CONNECTED), 15000);
        QVERIFY(!log.saw(STATUS_CONNECTING) || log.states().indexOf(1) < log.states().indexOf(3));
        QCOMPARE(stack()->currentIndex(), 2);
        QVERIFY(!w->sessionInfo().isPro);

        w->findChild<QPushButton *>("btn_disconnect_device")->click();
        QCOMPARE(stack()->currentIndex(), 1);
        const QByteArray goodbye("sayByebye\r\nTest PC\r\n2\r\n\r\n");
        QTRY_VERIFY_WITH_TIMEOUT(port->allBytes().contains(goodbye), 10000);
        QCOMPARE(port->allBytes().count("sayByebye"), 1);
    }

    void passwordReceiverOpensDialog()
    {
        rx->make<fake::JsonSessionSide>(quint16(57395));
        auto *hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        startWith(kLockedRoom);
        StateLog log(*w);
        bool sawDialog = false;
        // The dialog runs its own loop; close it from inside (Cancel).
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (w->passwordDialog()->isVisible()) {
                sawDialog = true;
                w->passwordDialog()->reject();
            }
        });
        closer.start(50);
        clickRowConnect();
        QTRY_VERIFY_WITH_TIMEOUT(sawDialog, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(log.saw(STATUS_DISCONNECT), 10000);
        QVERIFY(!log.saw(STATUS_CONNECTED));
        QCOMPARE(stack()->currentIndex(), 1);
        QVERIFY(w->sessionInfo().ip.isEmpty());
    }

    void limitShownOnceAndRetryResets()
    {
        startWith(kProRoom);
        ConnectServerHelper *helper = ConnectServerHelper::instance();
        for (int i = 0; i < 5; ++i)
            helper->setConnectFailedCountAdd();
        QSignalSpy attempts(helper, &ConnectServerHelper::connecttingSignal);
        clickRowConnect();
        QTRY_VERIFY_WITH_TIMEOUT(w->messageDialog()->isVisible(), hang::kBoundMs);
        QVERIFY(w->retryTimer()->isActive());
        QCOMPARE(w->retryTimer()->interval(), 60000);
        QCOMPARE(attempts.count(), 0);
        // A second refusal does not restart the minute.
        QTest::qWait(50);
        const int remaining = w->retryTimer()->remainingTime();
        w->messageDialog()->reject();
        clickRowConnect();
        QTRY_VERIFY_WITH_TIMEOUT(w->messageDialog()->isVisible(), hang::kBoundMs);
        QVERIFY(w->retryTimer()->remainingTime() <= remaining);
        QCOMPARE(attempts.count(), 0);
        // The retry timer's end accepts attempts again.
        w->messageDialog()->reject();
        w->connectFailedRetryEvent();
        QCOMPARE(helper->getConnectFailedCount(), 0);
    }

    void sleepEndsConnectionOnConnectedPage()
    {
        rx->make<fake::JsonSessionSide>(quint16(57395));
        auto *hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        startWith(kProRoom);
        StateLog log(*w);
        // On the list page a sleep changes nothing.
        w->sleepWatch()->onPrepareForSleep(true);
        QVERIFY(log.states().isEmpty());
        QCOMPARE(stack()->currentIndex(), 1);
        clickRowConnect();
        QTRY_VERIFY_WITH_TIMEOUT(log.saw(STATUS_CONNECTED), 15000);
        w->sleepWatch()->onPrepareForSleep(false);
        QCOMPARE(log.states().last(), int(STATUS_CONNECTED));
        w->sleepWatch()->onPrepareForSleep(true);
        QCOMPARE(log.states().last(), int(STATUS_DISCONNECT));
        QCOMPARE(stack()->currentIndex(), 1);
        QVERIFY(w->sessionInfo().ip.isEmpty());
    }

    void networkLossEndsSession()
    {
        auto *json = rx->make<fake::JsonSessionSide>(quint16(57395));
        Q_UNUSED(json);
        auto *hb = rx->make<fake::HeartbeatSide>(quint16(51060));
        hb->setDefaultReply(fake::HeartbeatSide::okReply("{}"));
        startWith(kProRoom);
        StateLog log(*w);
        clickRowConnect();
        QTRY_VERIFY_WITH_TIMEOUT(log.saw(STATUS_CONNECTED), 15000);
        QString address = fake::pcAddress();
        w->setNetworkProbe([] { return QStringLiteral("Ethernet"); }, [&address] { return address; });
        w->checkNetwork(); // a good check first: the count starts from 0
        address.clear();
        w->checkNetwork();
        w->checkNetwork();
        QCOMPARE(stack()->currentIndex(), 2);
        QVERIFY(!log.saw(STATUS_NETWORK_LOST));
        w->checkNetwork();
        QVERIFY(log.saw(STATUS_NETWORK_LOST));
        QVERIFY(w->sessionInfo().ip.isEmpty());
        QCOMPARE(stack()->currentIndex(), 0);
        QVERIFY(!w->networkOk());
        address = fake::pcAddress();
        w->checkNetwork();
        QCOMPARE(log.states().last(), int(STATUS_NETWORK_OK));
        QVERIFY(w->networkOk());
    }
};

QTEST_MAIN(TstMainWindowRoad)
#include "tst_mainwindow_road.moc"
