// Casting through the local control API: a program on this machine asks the
// client to share the screen to the fake receiver (192.0.2.2) under Xvfb and
// the test sound server. The start result, pause and resume, a lost stream
// that is restarted, a stop by the receiver, a stop while a restart waits, a
// replaced cast, a loss that restarts cannot mend, the receiver's start and
// stop through the heart-beat, a disconnect that also ends the heart-beat, and
// an unreachable receiver. One controller serves every case; each case
// brings it to the state it starts from. The state's extended-screen driver
// follows the X server: present where a monitor can be added
// (tst_api_cast_room, run-with --x11room), absent here.
#include "apirig.h"

#include "app/settings.h"
#include "connection/socketPortTool.h"
#include "mirror/input/pointercontrl.h"
#include "tests/support/casttestutil.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_heartbeat.h"
#include "tests/support/fake_mirrorstate.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/hangbound.h"
#include "tests/support/x11room.h"
#include "tests/support/logcapture.h"
#include "tests/support/recordcount.h"

#include <QJsonDocument>
#include <QtTest>

#include <sys/socket.h>

using apirig::readLine;
using apirig::Rig;

namespace {

QByteArray resultLine(const char *key, int result)
{
    return "{    \"" + QByteArray(key) + "\": \"N\",    \"result\": " + QByteArray::number(result) + "}\n";
}

QByteArray request(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

using fake::countOf;

class TestApiCast : public QObject {
    Q_OBJECT

    Display *m_dpy = nullptr;
    std::unique_ptr<fake::FakeReceiver> m_rx;
    fake::RtspSessionSide *m_rtsp = nullptr;
    fake::FakeVideoSink *m_video = nullptr;
    fake::AudioSink *m_audio = nullptr;
    fake::MirrorStateSide *m_state = nullptr;
    fake::HeartbeatSide *m_heartbeat = nullptr;
    std::unique_ptr<Rig> m_rig;
    std::unique_ptr<QTcpSocket> m_a; // the client that casts
    std::unique_ptr<QTcpSocket> m_b; // a second client that only listens

    QByteArray startRequest(const QString &ip = QString()) const
    {
        return request({{"startShareScreen", 1}, {"IP", ip.isEmpty() ? m_rx->address() : ip}, {"touchAble", false}});
    }
    int sessionConnects() const { return countOf(m_rtsp->events, QStringLiteral("connect")); }

    // A cast running, started by m_a if none is.
    bool casting()
    {
        if (m_rig->controller->isCasting())
            return true;
        return Rig::ask(*m_a, startRequest(), 30000) == resultLine("replyStartShareScreen", 1)
            && m_rig->controller->isCasting();
    }
    // No cast running or waiting to restart.
    bool idle()
    {
        if (m_rig->controller->isCasting()
            && Rig::ask(*m_a, R"({"stopShareScreen":1})") != resultLine("replyStopShareScreen", 1))
            return false;
        return !m_rig->controller->isCasting() && settled(*m_a) && settled(*m_b);
    }
    // Nothing came for the client before the answer to a question asked now:
    // what the controller had to tell it would have been written first.
    static bool settled(QTcpSocket &s)
    {
        if (s.canReadLine())
            return false;
        return Rig::ask(s, R"({"getClientName":1})").contains("Office PC");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fake::inTwoHostNetwork());
        // A server with room: one 1920 x 1080 output on a screen of that size,
        // which may grow. Where room is promised, a server without it fails here.
        if (fake::roomPromised())
            QVERIFY(fake::setOutputAndScreen(QSize(1920, 1080), QSize(1920, 1080)));
        QCOMPARE(fake::roomForAMonitor(), fake::roomPromised());
        m_dpy = XOpenDisplay(nullptr);
        QVERIFY(m_dpy);
        sessiontest::paintScreen(m_dpy, 4);
        sessiontest::setIni(platform::nortaviaIniPath(), QStringLiteral("Video/fps"), 10);
        saveClientName(QStringLiteral("Office PC"));

        m_rx = std::make_unique<fake::FakeReceiver>();
        m_rtsp = m_rx->make<fake::RtspSessionSide>();
        m_video = m_rx->make<fake::FakeVideoSink>();
        m_audio = m_rx->make<fake::AudioSink>();
        m_rx->make<fake::CursorSink>();
        m_rx->make<fake::ReverseControl>();
        m_state = m_rx->make<fake::MirrorStateSide>();
        m_heartbeat = m_rx->make<fake::HeartbeatSide>();
        m_heartbeat->setDefaultReply(fake::HeartbeatSide::okReply(QByteArray()));
        QVERIFY(m_rtsp->isListening() && m_video->isListening() && m_state->isListening());
        m_rtsp->setVideoSetupReply({fake::RtspSessionSide::videoSetupBody("1280", "720", "10", "1"), {}, 0, false, false});
        m_rtsp->setAudioSetupReply({fake::RtspSessionSide::audioSetupBody(m_audio->port(), 0, 51050), {}, 0, false, false});

        m_rig = std::make_unique<Rig>();
        socketPortTool::instance()->setHeartbeatPort(m_heartbeat->port());
        m_a = m_rig->client();
        m_b = m_rig->client();
        QVERIFY(m_a && m_b);
        QVERIFY(Rig::ask(*m_b, R"({"getClientName":1})").contains("Office PC"));
    }
    void cleanupTestCase()
    {
        m_a.reset();
        m_b.reset();
        m_rig.reset();
        m_rx.reset();
        if (m_dpy)
            XCloseDisplay(m_dpy);
    }

    void shareScreenStateFollowsTheServer()
    {
        const QByteArray state = Rig::ask(*m_b, R"({"getShareScreenState":1})");
        const QByteArray want = fake::roomPromised() ? "\"installExtendScreenDrive\": true,"
                                                        : "\"installExtendScreenDrive\": false,";
        QVERIFY2(state.contains(want), state.constData());
        QVERIFY2(state.contains("\"supportExtendScreen\": true,"), state.constData());
    }

    // The start result goes to the client that asked, once the first frame is
    // out; the receiver decodes the screen.
    void startCastsToTheReceiver()
    {
        QVERIFY(idle());
        QCOMPARE(Rig::ask(*m_a, startRequest(), 30000), resultLine("replyStartShareScreen", 1));
        QVERIFY(!gTouchAble.load());
        QCOMPARE(readExtendScreenEnable(), 0);
        QVERIFY(m_video->waitFor([](const QList<fake::VideoPacket> &ps) {
            for (const auto &p : ps)
                if (p.picture >= 0)
                    return true;
            return false;
        }, 10000));
        QCOMPARE(m_video->decodeErrors(), 0);
        QVERIFY(settled(*m_b));
        QVERIFY(Rig::ask(*m_a, R"({"getShareScreenState":1})").contains("\"sharing\": true,"));
        // The heart-beat runs beside the cast.
        QTRY_VERIFY_WITH_TIMEOUT(m_heartbeat->requests.count() >= 1, hang::kBoundMs);
    }

    // A client that sends the start and shuts down its sending side (nc -N)
    // gets the start's result once the first frame is out, then the
    // connection closes.
    void halfClosedClientGetsTheStartResult()
    {
        QVERIFY(idle());
        std::unique_ptr<QTcpSocket> c = m_rig->client();
        QVERIFY(c);
        c->write(startRequest() + '\n');
        QVERIFY(c->waitForBytesWritten(hang::kBoundMs));
        QCOMPARE(::shutdown(int(c->socketDescriptor()), SHUT_WR), 0);
        QByteArray got;
        QSignalSpy arrived(c.get(), &QTcpSocket::readyRead);
        QDeadlineTimer deadline(30000);
        while (c->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
            got += c->readAll();
            arrived.wait(100);
        }
        got += c->readAll();
        QCOMPARE(got, resultLine("replyStartShareScreen", 1));
        QCOMPARE(c->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(m_rig->controller->isCasting());
        QVERIFY(settled(*m_a));
        QVERIFY(settled(*m_b));
    }

    void pauseAndResume()
    {
        QVERIFY(casting());
        QCOMPARE(Rig::ask(*m_a, R"({"pauseShareScreen":1})"), resultLine("replyPauseShareScreen", 1));
        QCOMPARE(Rig::ask(*m_a, R"({"resumeShareScreen":1})"), resultLine("replyResumeShareScreen", 1));
    }

    // The receiver drops the session without its stop word: the cast starts
    // again after the delay, and the restart reports nothing new.
    void lostStreamRestarts()
    {
        QVERIFY(casting());
        LogCapture log;
        const int before = sessionConnects();
        const int statesBefore = countOf(m_state->events, QStringLiteral("connected"));
        m_rtsp->closeClients();
        QTRY_VERIFY_WITH_TIMEOUT(sessionConnects() == before + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->controller->isCasting(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(countOf(m_state->events, QStringLiteral("connected")) == statesBefore + 1, 10000);
        // The restarted cast's first frame is out, and was not reported.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("the mirror success")) >= 1, 30000);
        QVERIFY(settled(*m_a));
        QVERIFY(settled(*m_b));
    }

    // Its stop word and then the drop: result 3, to every client (the start's
    // result has been given), and no restart.
    void receiverStopEndsTheCast()
    {
        QVERIFY(casting());
        LogCapture log;
        QVERIFY(m_state->send(QByteArray("STOP_MIRROR\r\n")));
        // The stop word is in before the cut, as a receiver sends them.
        QTRY_VERIFY_WITH_TIMEOUT(log.text().contains(QStringLiteral("STOP_MIRROR")), 10000);
        const int before = sessionConnects();
        m_rtsp->closeClients();
        QCOMPARE(readLine(*m_a, 30000), resultLine("replyStartShareScreen", 3));
        QCOMPARE(readLine(*m_b), resultLine("replyStartShareScreen", 3));
        // Reported where the restart would have been decided: none follows.
        QVERIFY(log.text().contains(QStringLiteral("is disconnected by user cutoff")));
        QVERIFY(!m_rig->controller->isCasting());
        QVERIFY(settled(*m_a));
        QCOMPARE(sessionConnects(), before);
    }

    // A stop asked for while a lost cast waits for its restart holds.
    void stopWhileARestartWaits()
    {
        QVERIFY(casting());
        LogCapture log;
        m_rig->controller->setRestartDelayMs(3000);
        const int before = sessionConnects();
        m_rtsp->closeClients();
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig->controller->isCasting(), 10000);
        QCOMPARE(Rig::ask(*m_a, R"({"stopShareScreen":1})"), resultLine("replyStopShareScreen", 1));
        // The waiting restart must not come, however late: made due at once,
        // and a timer started after it and longer than its checks' step
        // fires only after the restart would have been decided.
        m_rig->controller->setRestartDelayMs(0);
        QTimer marker;
        marker.setSingleShot(true);
        QSignalSpy fired(&marker, &QTimer::timeout);
        marker.start(100);
        QVERIFY(fired.wait(10000));
        QCOMPARE(log.count(QStringLiteral("isReconnect is true")), 0);
        QVERIFY(settled(*m_a));
        QCOMPARE(sessionConnects(), before);
        QVERIFY(!m_rig->controller->isCasting());
        m_rig->controller->setRestartDelayMs(1000);
    }

    // A start while a cast runs ends it (TEARDOWN) and starts anew after the
    // delay; the new first frame answers the new request.
    void startWhileCastingReplaces()
    {
        QVERIFY(casting());
        const int teardowns = m_rtsp->parsedRequests(QStringLiteral("TEARDOWN")).size();
        const int before = sessionConnects();
        QCOMPARE(Rig::ask(*m_b, startRequest(), 30000), resultLine("replyStartShareScreen", 1));
        QCOMPARE(m_rtsp->parsedRequests(QStringLiteral("TEARDOWN")).size(), teardowns + 1);
        QCOMPARE(sessionConnects(), before + 1);
        QVERIFY(settled(*m_a));
    }

    // Lost, and every restart fails (the session port is closed now): after
    // the three tries the loss is reported as 2, to every client.
    void lostAndNotRestoredGivesTwo()
    {
        QVERIFY(casting());
        socketPortTool::instance()->setRtspPort(51041);
        m_rtsp->closeClients();
        QCOMPARE(readLine(*m_a, 30000), resultLine("replyStartShareScreen", 2));
        QCOMPARE(readLine(*m_b), resultLine("replyStartShareScreen", 2));
        QVERIFY(!m_rig->controller->isCasting());
        socketPortTool::instance()->setRtspPort(51040);
        QVERIFY(settled(*m_a));
    }

    // The receiver's heart-beat answer asks the client to cast (768), then to
    // stop (769): the stop is reported as 3 to every client.
    void receiverStartsAndStopsThroughTheHeartbeat()
    {
        // A cast started and stopped leaves the heart-beat running.
        QVERIFY(casting());
        QVERIFY(idle());
        QVERIFY(m_rig->controller->hasHeartbeat());
        const int before = sessionConnects();
        m_heartbeat->queueReply(fake::HeartbeatSide::okReply(R"({"command":768})"));
        QTRY_VERIFY_WITH_TIMEOUT(m_rig->controller->isCasting(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(sessionConnects() == before + 1, 10000);
        m_heartbeat->queueReply(fake::HeartbeatSide::okReply(R"({"command":769})"));
        QCOMPARE(readLine(*m_a, 10000), resultLine("replyStartShareScreen", 3));
        QCOMPARE(readLine(*m_b), resultLine("replyStartShareScreen", 3));
        QVERIFY(!m_rig->controller->isCasting());
    }

    // Disconnect stops the cast and the heart-beat, which would otherwise go on
    // telling the receiver about this client.
    void disconnectEndsTheHeartbeat()
    {
        QVERIFY(casting());
        QVERIFY(m_rig->controller->hasHeartbeat());
        QTRY_VERIFY_WITH_TIMEOUT(countOf(m_heartbeat->events, QStringLiteral("connect")) >= 1, 10000);
        QCOMPARE(Rig::ask(*m_a, R"({"disconnectDevice":1})"), resultLine("replyDisconnectDevice", 1));
        QVERIFY(!m_rig->controller->isCasting());
        QVERIFY(!m_rig->controller->hasHeartbeat());
        // Its one connection is closed, and no other is open: no beat can come.
        QVERIFY(m_heartbeat->events.waitFor(
            [](const QList<fake::Record> &r) {
                int open = 0;
                for (const fake::Record &x : r)
                    open += x.what == QLatin1String("connect") ? 1 : x.what == QLatin1String("disconnect") ? -1 : 0;
                return open == 0;
            },
            10000));
    }

    // A first status other than a frame: result 0.
    void unreachableReceiverGivesZero()
    {
        QVERIFY(idle());
        QCOMPARE(Rig::ask(*m_a, startRequest(QStringLiteral("127.0.0.9")), 30000), resultLine("replyStartShareScreen", 0));
        QVERIFY(!m_rig->controller->isCasting());
    }
};

QTEST_MAIN(TestApiCast)
#include "tst_api_cast.moc"
