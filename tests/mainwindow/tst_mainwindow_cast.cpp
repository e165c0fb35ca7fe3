// Cast control from the window against the fake receiver in its own
// namespace, with a real X server and sound server: a receiver that asks
// first gets the request and the cast starts on its answer; pause waits for
// the window to leave the picture; a lost stream opens the reconnect dialog
// and restarts at least 1001 ms apart until the tenth attempt; a receiver
// that cut the cast gets no restart; a late answer after Cancel starts
// nothing; an invitation is answered and cast.
#include "app/settings.h"
#include "connection/ConnectServerHelper.h"
#include "connection/DeviceDirectory.h"
#include "dialogs/DialogPublic.h"
#include "dialogs/DialogReconnect.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mirror/stream/MirrorStateManager.h"
#include "mainwindow/VimblyDeviceItemWidget.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordcount.h"
#include "tests/mainwindow/windowrig.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

using fake::countOf;
using windowtest::keepScreenshot;
using windowtest::kProRoom;
using windowtest::linesWith;

class TstMainWindowCast : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<fake::FakeReceiver> rx;
    fake::JsonSessionSide *json = nullptr;
    fake::RtspSessionSide *rtsp = nullptr;
    fake::FakeVideoSink *video = nullptr;
    fake::MirrorStateSide *state = nullptr;
    fake::HeartbeatSide *heartbeat = nullptr;
    std::unique_ptr<VimblyClientMain> w;
    std::unique_ptr<QSignalSpy> states;

    QList<int> seenStates() const { return windowtest::seenStates(*states); }
    bool saw(int s) const { return windowtest::saw(*states, s); }
    QWidget *child(const char *name) { return w->findChild<QWidget *>(name); }
    bool jsonSaw(const QString &key, int value) { return linesWith(json->lines.all(), key, value) > 0; }
    bool decoded(int n) { return fake::waitForPictures(video, n, 0); }

    // Connects the window to the listed receiver with the given share policy.
    void connectWith(const QByteArray &castMode)
    {
        windowtest::openWindow(w, states, true);
        windowtest::connectListed(*w, *states, json, castMode);
    }
    void castAndWaitForPictures()
    {
        QTRY_VERIFY_WITH_TIMEOUT(decoded(3), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 15000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        saveClientName(QStringLiteral("Test PC"));
        windowtest::speakerAsDefaultSink();
    }
    void init()
    {
        saveInviteCastAutoAccept(true);
        windowtest::forgetReceivers();
        rx.reset(new fake::FakeReceiver());
        auto *disc = rx->make<fake::FakeDiscovery>(kProRoom);
        QVERIFY(disc->bound());
        fake::CastSides sides;
        sides.makeOn(*rx);
        json = sides.json;
        heartbeat = sides.heartbeat;
        rtsp = sides.rtsp;
        video = sides.video;
        state = sides.state;
    }
    void cleanup()
    {
        states.reset();
        w.reset();
        rx.reset();
    }

    void askFirstThenCastPauseAndStop()
    {
        LogCapture log;
        connectWith("2");
        QPushButton *share = w->findChild<QPushButton *>("btn_screen_share");
        share->click();
        // Asked, not started: the waiting dialog, the 11 s limit, the request on the wire.
        QVERIFY(!w->isMirroring());
        QVERIFY(w->requestDialog()->isVisible());
        QVERIFY(w->requestTimer()->isActive());
        QCOMPARE(w->requestTimer()->interval(), 11000);
        QCOMPARE(w->requestKind(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("requestCast", 7), 10000);
        keepScreenshot(w->requestDialog(), QStringLiteral("cast-request.png"));

        json->sendRaw(QByteArray("{\"replyCastRequest\":1}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(w->isMirroring(), 10000);
        QVERIFY(!w->requestDialog()->isVisible());
        QVERIFY(!w->requestTimer()->isActive());
        castAndWaitForPictures();
        QVERIFY(!child("widget_connectedPage_share_bottom")->isHidden());
        QVERIFY(child("widget_connectedPage_main_bottom")->isHidden());
        QVERIFY(w->isMinimized());
        // Only one screen on the receiver: no full-screen button; with two it shows.
        QVERIFY(child("btn_fullscreen")->isHidden());
        json->sendRaw(QByteArray("{\"multiScreen\":2}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!child("btn_fullscreen")->isHidden(), 10000);
        QCOMPARE(w->findChild<QLabel *>("label_fullscreen")->text(), QStringLiteral("fullscreen"));
        w->findChild<QPushButton *>("btn_fullscreen")->click();
        QCOMPARE(w->session().current(), int(STATUS_REQUEST_FULLSCREEN));
        QVERIFY(w->requestDialog()->isVisible());
        QCOMPARE(w->requestKind(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("requestCast", 8), 10000);
        json->sendRaw(QByteArray("{\"replyCastRequest\":1}\n{\"castState\":2}\n"));
        QTRY_COMPARE_WITH_TIMEOUT(w->findChild<QLabel *>("label_fullscreen")->text(), QStringLiteral("restore"), 10000);
        QVERIFY(!w->requestDialog()->isVisible());
        w->showNormal();
        QTest::qWait(200);
        keepScreenshot(w.get(), QStringLiteral("casting-bar.png"));
        // The bar's round pictures at their full size, laid out and showing.
        QCOMPARE(child("btn_share_pause")->size(), QSize(48, 48));
        QCOMPARE(child("btn_share_stop")->size(), QSize(48, 48));
        w->findChild<QPushButton *>("btn_fullscreen")->click();
        QCOMPARE(w->session().current(), int(STATUS_CANCEL_FULLSCREEN));
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("exitFullscreen", -1), 10000);

        // Pause: the button and the text at once, the picture only 300 ms later.
        QPushButton *pause = w->findChild<QPushButton *>("btn_share_pause");
        pause->click();
        QCOMPARE(w->session().current(), int(STATUS_MIRROR_PAUSE));
        QVERIFY(pause->isChecked());
        QCOMPARE(w->findChild<QLabel *>("label_connected_state")->text(), QStringLiteral("has stop mirror"));
        QVERIFY(!w->isPaused());
        QTRY_VERIFY_WITH_TIMEOUT(w->isPaused(), hang::kBoundMs);
        QVERIFY(log.text().contains(QStringLiteral("mirror pause!")));
        pause->click();
        QCOMPARE(w->session().current(), int(STATUS_MIRROR_RESUME));
        QVERIFY(!w->isPaused());
        QVERIFY(!pause->isChecked());

        // A resume within the 300 ms cancels the pause.
        w->shortCutKeyPressedCtrlP();
        QCOMPARE(w->session().current(), int(STATUS_MIRROR_PAUSE));
        w->shortCutKeyPressedCtrlP(); // not paused yet: pause asked again, as the button would
        emit w->signalNotifyStatus(STATUS_MIRROR_RESUME);
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("mirror pause but current is not STATUS_MIRROR_PAUSE")),
                                 hang::kBoundMs);
        QTest::qWait(400);
        QVERIFY(!w->isPaused());

        // The cast hot key while casting stops and shows the window.
        w->shortCutKeyPressedCtrlE();
        QCOMPARE(w->session().current(), int(STATUS_MIRROR_STOP_RESTORE));
        QVERIFY(!w->isMirroring());
        QVERIFY(!w->isMinimized());
        QVERIFY(!child("widget_connectedPage_main_bottom")->isHidden());
        QTRY_VERIFY_WITH_TIMEOUT(rtsp->requests.waitFor(
                                     [](const QList<fake::Record> &l) {
                                         for (const fake::Record &r : l)
                                             if (r.bytes.startsWith("TEARDOWN"))
                                                 return true;
                                         return false;
                                     },
                                     0),
                                 10000);
    }

    void lostStreamReconnectsSpacedUpToTheLimit()
    {
        connectWith("1");
        w->findChild<QPushButton *>("btn_screen_share")->click();
        QVERIFY(w->isMirroring());
        castAndWaitForPictures();

        // The stream breaks: after a second without "STOP_MIRROR" the dialog
        // counts attempt 1 and the cast starts again, and succeeds.
        states->clear();
        rtsp->closeClients();
        QTRY_VERIFY_WITH_TIMEOUT(w->reconnectDialog()->isVisible(), 15000);
        QVERIFY(saw(STATUS_MIRROR_ERROR));
        QCOMPARE(w->reconnectDialog()->attempt(), 1);
        keepScreenshot(w->reconnectDialog(), QStringLiteral("reconnect.png"));
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_RECONNECT), hang::kBoundMs);
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_SUCCESS), 30000);
        QVERIFY(!w->reconnectDialog()->isVisible());
        QVERIFY(!w->reconnectDialog()->isReconnecting());
        QVERIFY(w->isMirroring());

        // Now the receiver refuses the session port: every restart fails
        // (256) and counts, at least 1001 ms apart, ten restarts in all.
        rtsp->stopListening();
        const int connectsBefore = countOf(rtsp->events.all(), QStringLiteral("connect"));
        QElapsedTimer clock;
        clock.start();
        QList<qint64> restarts;
        connect(&w->session(), &SessionStateMachine::entered, this, [&](int s) {
            if (s == STATUS_MIRROR_RECONNECT)
                restarts << clock.elapsed();
        });
        states->clear();
        rtsp->closeClients();
        QTRY_VERIFY_WITH_TIMEOUT(w->reconnectDialog()->isVisible(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->reconnectDialog()->isReconnecting(), 60000);
        QVERIFY(!w->reconnectDialog()->isVisible());
        QVERIFY(!w->isMirroring());
        QCOMPARE(restarts.size(), 10);
        // The first restart state comes a second after the loss; a failed
        // restart reports at once, so each later one comes no sooner than
        // the restart before it, which waited its 1001 ms: the i-th cannot
        // come before i seconds after the close, however late one of them
        // was seen on a busy machine.
        QTest::qWait(1500);
        QCOMPARE(restarts.size(), 10);
        QCOMPARE(countOf(rtsp->events.all(), QStringLiteral("connect")), connectsBefore);
        for (int i = 1; i < restarts.size(); ++i)
            QVERIFY2(restarts[i] >= 1000 * i,
                     qPrintable(QStringLiteral("restart %1 %2 ms after the close").arg(i).arg(restarts[i])));
        QCOMPARE(stack()->currentIndex(), 2);
        QVERIFY(!child("widget_connectedPage_main_bottom")->isHidden());
        QVERIFY(rtsp->startListening());
    }

    // The receiver's heart-beat answers ask the window to cast (768) and
    // then to stop (769): the screen goes out, then the connected page is back.
    void receiverStartsAndStopsTheCast()
    {
        connectWith("1");
        QVERIFY(!w->isMirroring());
        heartbeat->queueReply(fake::HeartbeatSide::okReply(R"({"command":768})"));
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_RECEIVER_START), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(w->isMirroring(), 10000);
        castAndWaitForPictures();
        QVERIFY(!child("widget_connectedPage_share_bottom")->isHidden());
        QVERIFY(child("widget_connectedPage_main_bottom")->isHidden());

        heartbeat->queueReply(fake::HeartbeatSide::okReply(R"({"command":769})"));
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_RECEIVER_STOP), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!w->isMirroring(), 10000);
        QVERIFY(!w->reconnectDialog()->isVisible());
        QCOMPARE(stack()->currentIndex(), 2);
        QVERIFY(!child("widget_connectedPage_main_bottom")->isHidden());
        QVERIFY(child("widget_connectedPage_share_bottom")->isHidden());
    }

    void receiverCutGetsNoRestart()
    {
        connectWith("1");
        w->findChild<QPushButton *>("btn_screen_share")->click();
        castAndWaitForPictures();
        QTRY_VERIFY_WITH_TIMEOUT(state->waitForClient(0), 10000);
        LogCapture log;
        QVERIFY(state->send(QByteArray("STOP_MIRROR")));
        // The stop word is in before the cut, as a receiver sends them.
        QTRY_VERIFY_WITH_TIMEOUT(w->mirrorState() && w->mirrorState()->mirrorAllowed.load() == 0, 10000);
        states->clear();
        rtsp->closeClients();
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_MIRROR_ERROR), 15000);
        // Where a restart would have been asked for, the loss is taken as the user's cut.
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("is disconnected by user cutoff")), 15000);
        QCoreApplication::sendPostedEvents();
        QVERIFY(!saw(STATUS_MIRROR_RECONNECT));
        QVERIFY(!w->reconnectDialog()->isVisible());
        QVERIFY(!w->isMirroring());
    }

    void cancelThenLateAnswerStartsNothing()
    {
        LogCapture log;
        connectWith("2");
        w->findChild<QPushButton *>("btn_screen_share")->click();
        QVERIFY(w->requestDialog()->isVisible());
        w->requestDialog()->findChild<QPushButton *>("btn_cancel_request")->click();
        QCOMPARE(w->session().current(), int(STATUS_REQUEST_CANCEL));
        QVERIFY(!w->requestDialog()->isVisible());
        QVERIFY(!w->requestTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("cancelCastRequest", -1), 10000);

        json->sendRaw(QByteArray("{\"replyCastRequest\":1}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_REQUEST_ALLOWED), 10000);
        QTest::qWait(500);
        QVERIFY(!w->isMirroring());
        QVERIFY(log.text().contains(QStringLiteral("without a pending request")));
        // Refused and timed-out answers after the dialog closed show nothing.
        json->sendRaw(QByteArray("{\"replyCastRequest\":0}\n{\"replyCastRequest\":2}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_REQUEST_TIMEOUT), 10000);
        QVERIFY(!w->messageDialog()->isVisible());
    }

    void invitationIsAnsweredAndCast()
    {
        // Sharing disabled by the receiver: an accepted invitation still casts.
        connectWith("0");
        json->sendRaw(QByteArray("{\"inviteCast\":\"Someone Else\"}\n"));
        QTest::qWait(500);
        QVERIFY(!saw(STATUS_INVITE_CAST));
        json->sendRaw(QByteArray("{\"inviteCast\":\"Room 5\"}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(saw(STATUS_INVITE_ACCEPT), 10000);
        QVERIFY(w->isMirroring());
        QVERIFY(!w->inviteDialog()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("replyCastInvite", 1), 10000);
        castAndWaitForPictures();
        // Invited while casting: ignored, no answer.
        json->sendRaw(QByteArray("{\"inviteCast\":\"Room 5\"}\n"));
        QTRY_COMPARE_WITH_TIMEOUT(seenStates().count(STATUS_INVITE_CAST), 2, 10000);
        QCOMPARE(seenStates().count(STATUS_INVITE_ACCEPT), 1);
        w->findChild<QPushButton *>("btn_share_stop")->click();
        QVERIFY(!w->isMirroring());

        // Asked first: the dialog, then Deny answers 0 and starts nothing.
        saveInviteCastAutoAccept(false);
        json->sendRaw(QByteArray("{\"inviteCast\":\"Room 5\"}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(w->inviteDialog()->isVisible(), 10000);
        keepScreenshot(w->inviteDialog(), QStringLiteral("invitation.png"));
        QVERIFY(w->inviteTimer()->isActive());
        QCOMPARE(w->inviteTimer()->interval(), 10000);
        w->inviteDialog()->findChild<QPushButton *>("btn_cancel")->click();
        QCOMPARE(w->session().current(), int(STATUS_INVITE_DENY));
        QVERIFY(!w->inviteTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(jsonSaw("replyCastInvite", 0), 10000);
        QVERIFY(!w->isMirroring());

        // Withdrawn by the receiver: the dialog closes, nothing is sent.
        json->sendRaw(QByteArray("{\"inviteCast\":\"Room 5\"}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(w->inviteDialog()->isVisible(), 10000);
        json->sendRaw(QByteArray("{\"cancelCastInvite\":1}\n"));
        QTRY_VERIFY_WITH_TIMEOUT(!w->inviteDialog()->isVisible(), 10000);
        QVERIFY(!w->inviteTimer()->isActive());
        QCOMPARE(w->session().current(), int(STATUS_INVITE_CANCELLED));
    }

    void hotKeysAndMute()
    {
        connectWith("1");
        // On the connected page the cast key starts; elsewhere nothing.
        w->shortCutKeyPressedCtrlE();
        QVERIFY(w->isMirroring());
        w->findChild<QPushButton *>("btn_disconnect_device")->click();
        QVERIFY(!w->isMirroring());
        states->clear();
        w->shortCutKeyPressedCtrlE();
        w->shortCutKeyPressedCtrlP();
        QVERIFY(seenStates().isEmpty());
        // The pause button with nothing cast gives no state.
        w->findChild<QPushButton *>("btn_share_pause")->click();
        QVERIFY(seenStates().isEmpty());

        const struct {
            int stored;
            int after;
        } mutes[] = {{100, 0}, {0, 50}, {50, 0}};
        for (const auto &m : mutes) {
            saveVolumeSetting(m.stored);
            w->shortCutKeyMute();
            QCOMPARE(readVolumeSetting(), m.after);
            QVERIFY(w->findChild<QPushButton *>("btn_voice")->styleSheet().contains(
                m.after == 0 ? QStringLiteral("mute_volume_btn_normal") : QStringLiteral("connected_volume_btn_normal")));
        }
    }

private:
    QStackedWidget *stack() { return w->findChild<QStackedWidget *>("stackedWidget"); }
};

QTEST_MAIN(TstMainWindowCast)
#include "tst_mainwindow_cast.moc"
