// The mirroring session against receivers that misbehave: no session port,
// a dropped control connection, SETUP replies that are malformed, cut,
// over-long or split, a receiver that never answers; and the channels a
// session must not open (window target, no cursor channel).
#include "mirror/stream/desktop_rtsp.h"
#include "platform/types.h"
#include "tests/support/casttestutil.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"

#include <QtTest>

#include <memory>

using Reply = fake::RtspSessionSide::Reply;
// Lets a Reply travel through QTest's data table: addColumn<Reply>() and QFETCH store it as a
// QVariant. The macro has to stand at global scope, so it cannot move into the unnamed namespace
// below.
Q_DECLARE_METATYPE(fake::RtspSessionSide::Reply)

namespace {
// Sets only the body and leaves the raw list empty, a difference setupReplies() uses to tell a
// well-formed audio reply from a scripted one.
Reply okBody(const QByteArray &body) { return Reply{body, {}, 0, false, false}; }
// The pieces carry their own status line and headers, so a test can announce one length and send
// another, or leave the header unfinished.
Reply raw(const QList<QByteArray> &pieces, int delayMs = 0) { return Reply{{}, pieces, delayMs, false, false}; }
Reply silence() { return Reply{{}, {}, 0, true, false}; }
// The length is whatever the caller announces and is not checked against the bytes that follow;
// the "body cut short" row passes v.size() + 100.
QByteArray head(const QByteArray &statusLine, qint64 length)
{
    return statusLine + "\r\nCSeq: 0\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}
// A valid reply whose size differs from the 1920x1080 a session uses without one, so the stream
// size alone shows whether the reply was read.
QByteArray video720() { return fake::RtspSessionSide::videoSetupBody("1280", "720", "10", "1"); }
} // namespace

// Runs a real desktop_rtsp session against a fake receiver built anew for each test and each data
// row. init() sets up the receiver with good SETUP replies, a test swaps in the faulty ones before
// startSession(), and cleanup() stops the session, drops the receiver and waits for the threads to
// go. The display and the tone are set up once in initTestCase() and shared, so sound and a
// picture are there to be sent in every test.
class TestSessionFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noSessionPortGives256();
    void receiverClosingGives259WithoutTeardown();
    void setupReplies_data();
    void setupReplies();
    void silentReceiverTimesOutAndNoTeardownAfterFourFailures();
    void windowTargetAndNoCursorChannelOpenNeither();

private:
    void startSession(HWND target = platform::desktopWindow(), bool noCursorChannel = false);
    // Dereferences m_rtsp, which is null in noSessionPortGives256(), so that test must not call
    // it.
    int countOf(const QString &method) const { return m_rtsp->parsedRequests(method).size(); }

    Display *m_dpy = nullptr;
    // Held as a member so that the tone lasts beyond initTestCase() and the later tests have sound
    // to capture.
    std::unique_ptr<pulsetest::Player> m_tone;
    std::unique_ptr<fake::FakeReceiver> m_rx;
    // This pointer and the four below come from m_rx->make() and are reassigned by each init().
    // They must not be used once cleanup() has reset m_rx.
    fake::RtspSessionSide *m_rtsp = nullptr;
    fake::FakeVideoSink *m_video = nullptr;
    fake::AudioSink *m_audio = nullptr;
    fake::CursorSink *m_cursor = nullptr;
    fake::ReverseControl *m_reverse = nullptr;
    std::unique_ptr<desktop_rtsp> m_session;
    // Status codes in order of arrival. Tests compare the whole list, so an extra or repeated code
    // fails as surely as a missing one.
    QList<int> m_statuses;
    // Thread names taken before the receiver and the session exist; cleanup() waits until the list
    // is equal to this again.
    QStringList m_baseThreads;
};

void TestSessionFaults::initTestCase()
{
    QVERIFY(fake::inTwoHostNetwork());
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
    sessiontest::paintScreen(m_dpy, 5);
    sessiontest::setIni(platform::nortaviaIniPath(), QStringLiteral("Video/fps"), 10);
    // The order matters: the sink must exist before it can become the default, and it must be the
    // default before the tone starts playing.
    QVERIFY(!pulsetest::loadNullSink(QStringLiteral("speaker"), QStringLiteral("Speaker")).isEmpty());
    pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speaker")});
    m_tone = std::make_unique<pulsetest::Player>(pulsetest::playTone(QStringLiteral("cast_audio"), 1000, 600));
}

void TestSessionFaults::init()
{
    m_statuses.clear();
    // Has to come before the FakeReceiver is made, otherwise threads belonging to the receiver
    // would count as part of the baseline.
    m_baseThreads = sessiontest::threadNames();
    m_rx = std::make_unique<fake::FakeReceiver>();
    m_video = m_rx->make<fake::FakeVideoSink>();
    m_audio = m_rx->make<fake::AudioSink>();
    m_cursor = m_rx->make<fake::CursorSink>();
    m_reverse = m_rx->make<fake::ReverseControl>();
    // The match is by function name, so renaming that test means changing this string too. Without
    // an RtspSessionSide the receiver offers no session port, while its video, audio, cursor and
    // reverse sides still exist to show that nobody used them.
    if (QByteArray(QTest::currentTestFunction()) != "noSessionPortGives256") {
        m_rtsp = m_rx->make<fake::RtspSessionSide>();
        m_rtsp->setVideoSetupReply(okBody(video720()));
        // The reply names the port the audio sink really has, so m_audio must be made first.
        m_rtsp->setAudioSetupReply(okBody(fake::RtspSessionSide::audioSetupBody(m_audio->port(), 0, 51050)));
    } else {
        m_rtsp = nullptr;
    }
}

void TestSessionFaults::cleanup()
{
    // Also covers a test that failed halfway: a failed QVERIFY returns from the test at once,
    // before its own stopRTSP(). The session is stopped and destroyed while the receiver still
    // exists.
    if (m_session)
        m_session->stopRTSP();
    m_session.reset();
    m_rx.reset();
    // Every test leaves no worker behind.
    QTRY_VERIFY_WITH_TIMEOUT(sessiontest::threadNames() == m_baseThreads, hang::kBoundMs);
}

void TestSessionFaults::startSession(HWND target, bool noCursorChannel)
{
    m_session = std::make_unique<desktop_rtsp>(m_rx->address().toLatin1().constData(), target, noCursorChannel);
    m_session->startRTSP();
    // With this as the context object, a code emitted in another thread is queued to the test's
    // thread. m_statuses therefore needs no lock, but it changes only while events are processed,
    // as the QTRY macros do while they wait.
    connect(m_session.get(), &desktop_rtsp::notifyStatus, this, [this](int code) { m_statuses << code; });
}

void TestSessionFaults::noSessionPortGives256()
{
    startSession();
    // 256 must be the only code: a session that also reported 0, the code of a started one, would
    // fail here.
    QTRY_COMPARE_WITH_TIMEOUT(m_statuses, QList<int>{256}, hang::kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->isRunning(), hang::kBoundMs);
    // No worker was created: nobody connected to the video or reverse port.
    QCOMPARE(m_video->connections(), 0);
    QVERIFY(m_reverse->events.all().isEmpty());
    QCOMPARE(m_audio->datagrams.count(), 0);
    QVERIFY(!m_session->isPaused());
}

void TestSessionFaults::receiverClosingGives259WithoutTeardown()
{
    startSession();
    QTRY_COMPARE_WITH_TIMEOUT(m_statuses, QList<int>{0}, 10000);
    // Waits for the reverse connection as well as status 0, so that the control connection is
    // dropped under a session whose workers are running, and the disconnect checked at the end has
    // a connection to refer to.
    QVERIFY(m_reverse->waitForClient(hang::kBoundMs));
    m_rtsp->closeClients();
    // The parentheses round the list are needed: the preprocessor would otherwise split the
    // macro's arguments at the comma inside the braces.
    QTRY_COMPARE_WITH_TIMEOUT(m_statuses, (QList<int>{0, 259}), hang::kBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(!m_session->isRunning(), hang::kBoundMs);
    // The session ended by itself: stop returns at once, and it released its workers.
    QElapsedTimer t;
    t.start();
    m_session->stopRTSP();
    QVERIFY(t.elapsed() < 500);
    // Counted after stopRTSP(), the call that leads to a TEARDOWN in setupReplies(), so a late one
    // sent by the stop would be included.
    QCOMPARE(countOf(QStringLiteral("TEARDOWN")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(sessiontest::socketsTo("tcp", m_rx->address(), 51030, sessiontest::kTcpEstablished), 0,
                              hang::kBoundMs);
    QVERIFY(m_reverse->events.waitFor(
        [](const QList<fake::Record> &r) { return r.last().what == QLatin1String("disconnected"); }, hang::kBoundMs));
}

void TestSessionFaults::setupReplies_data()
{
    QTest::addColumn<Reply>("video");
    QTest::addColumn<Reply>("audio");
    QTest::addColumn<QSize>("size");  // stream size: 1280x720 when the video reply was read
    QTest::addColumn<int>("audioOn"); // 1 audio and cursor expected, 0 none, -1 either

    const QByteArray audio = fake::RtspSessionSide::audioSetupBody(0, 0, 51050); // port filled in the test
    const QByteArray v = video720();
    // "given" is the size video720() announces and "defaults" the size streamed when the video
    // reply is refused. Each row expects one or the other, never a mixture.
    const QSize given(1280, 720), defaults(1920, 1080);
    const Reply okAudio = okBody(audio);

    QTest::newRow("replies read") << okBody(v) << okAudio << given << 1;
    // The body is the good one and its length is right, so the default size can only come from the
    // status line.
    QTest::newRow("status line of four words") << raw({head("RTSP/1.0 404 Not Found", v.size()) + v}) << okAudio
                                               << defaults << 1;
    QTest::newRow("body not a property list") << okBody("casting_win_width=1280") << okAudio << defaults << 1;
    QTest::newRow("xml property list") << okBody("<?xml version=\"1.0\"?><plist><dict/></plist>") << okAudio
                                       << defaults << 1;
    // The size fields are valid, yet the row expects 1920x1080: a reply lacking this one value is
    // dropped whole, not used in part.
    QTest::newRow("feature missing") << okBody(fake::RtspSessionSide::videoSetupBody("1280", "720", "10", QByteArray()))
                                     << okAudio << defaults << 1;
    // Announces 100 bytes more than are sent. The property list itself is complete, but it must
    // not be used while the announced length is unmet; the audio SETUP that follows still has to
    // succeed.
    QTest::newRow("body cut short") << raw({head("RTSP/1.0 200 OK", v.size() + 100) + v}) << okAudio << defaults << 1;
    // The header never reaches its blank line. With -1 the row leaves open whether audio and
    // cursor start and checks only that video falls back and the session lives on.
    QTest::newRow("body cut inside the header") << raw({QByteArray("RTSP/1.0 200 OK\r\nContent-Len")}) << okAudio
                                                << defaults << -1;
    // Here the announced length is truthful and all 20000 bytes are sent, so size is the reason
    // for refusal; the row with 9000 bytes must still be accepted.
    QTest::newRow("announced body over the limit")
        << raw({head("RTSP/1.0 200 OK", 20000) + QByteArray(20000, 'x')}) << okAudio << defaults << -1;
    QTest::newRow("header over the limit")
        << raw({"RTSP/1.0 200 OK\r\nX-Pad: " + QByteArray(17000, 'p') + "\r\n\r\n"}) << okAudio << defaults << -1;
    // A real body longer than 4096 bytes is read whole, never cut or copied past a buffer.
    QTest::newRow("body of 9000 bytes") << okBody(fake::RtspSessionSide::videoSetupBody("1280", "720", "10", "1", 9000))
                                        << okAudio << given << 1;
    // Header, first ten body bytes and the rest go out as separate pieces with a delay of 300, so
    // the reader has to keep collecting until the announced length is reached.
    QTest::newRow("reply in three segments")
        << raw({head("RTSP/1.0 200 OK", v.size()), v.left(10), v.mid(10)}, 300) << okAudio << given << 1;
    // From here on the video reply is good and the audio reply is at fault. Audio and cursor are
    // expected to stay off together, while the video keeps the announced size.
    QTest::newRow("audio body not a property list") << okBody(v) << okBody("dataPort=5000") << given << 0;
    QTest::newRow("audio reply silent") << okBody(v) << silence() << given << 0;
    QTest::newRow("audio reply without body") << okBody(v) << okBody(QByteArray()) << given << 0;
}

void TestSessionFaults::setupReplies()
{
    QFETCH(Reply, video);
    QFETCH(Reply, audio);
    QFETCH(QSize, size);
    QFETCH(int, audioOn);
    // The data function runs before init() makes this row's receiver, so the table could only hold
    // port 0. Just a body that starts as a binary property list is rebuilt with the real port;
    // "dataPort=5000", the empty body and the silent reply pass through unchanged.
    if (audio.raw.isEmpty() && !audio.silent && audio.body.startsWith("bplist"))
        audio.body = fake::RtspSessionSide::audioSetupBody(m_audio->port(), 0, 51050);
    m_rtsp->setVideoSetupReply(video);
    m_rtsp->setAudioSetupReply(audio);
    startSession();
    QTRY_COMPARE_WITH_TIMEOUT(m_statuses, QList<int>{0}, 12000);
    QVERIFY(m_video->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 2; }, hang::kBoundMs));
    QCOMPARE(sessiontest::lastConfigSize(m_video->packets()), size);
    // A value of -1 enters neither branch, so such rows accept both outcomes.
    if (audioOn == 1) {
        QVERIFY(m_audio->datagrams.waitForCount(20, hang::kBoundMs));
        QVERIFY(m_cursor->datagrams.waitForCount(5, hang::kBoundMs));
    } else if (audioOn == 0) {
        // That nothing arrives can only be shown by letting time pass; an immediate check would
        // succeed even if packets were about to come.
        QTest::qWait(1500);
        QCOMPARE(m_audio->datagrams.count(), 0);
        QCOMPARE(m_cursor->datagrams.count(), 0);
    }
    // Whatever the reply, the session goes on: heart-beats, then TEARDOWN at the user's stop.
    QTRY_VERIFY_WITH_TIMEOUT(countOf(QStringLiteral("OPTIONS")) >= 1, hang::kBoundMs);
    QVERIFY(m_session->isRunning());
    m_session->stopRTSP();
    QVERIFY(m_rtsp->requests.waitFor(
        [](const QList<fake::Record> &r) { return r.last().what == QLatin1String("TEARDOWN"); }, hang::kBoundMs));
    // The stop asked for by the user must add no status code of its own.
    QCOMPARE(m_statuses, QList<int>{0});
}

void TestSessionFaults::silentReceiverTimesOutAndNoTeardownAfterFourFailures()
{
    m_rtsp->setVideoSetupReply(silence());
    m_rtsp->setAudioSetupReply(silence());
    m_rtsp->setOptionsReply(silence());
    // The second SETUP follows the first's whole wait: it cannot arrive
    // before that wait after the start, however late the first arrived.
    const qint64 startedAt = m_rx->elapsedMs();
    startSession();
    QTRY_COMPARE_WITH_TIMEOUT(countOf(QStringLiteral("SETUP")), 2, hang::kBoundMs);
    const QList<fake::Record> rs = m_rtsp->requests.all();
    // rs[1] is the second request of any kind, so this relies on the two SETUPs coming first. With
    // a start at 5000 and the second SETUP at 6950, waited is 1950 and passes the 1900 floor.
    const qint64 waited = rs[1].atMs - startedAt;
    QVERIFY2(waited >= 1900, qPrintable(QStringLiteral("%1 ms").arg(waited)));
    // The video flows with the engine's own parameters; no audio and no cursor.
    QTRY_COMPARE_WITH_TIMEOUT(m_statuses, QList<int>{0}, 10000);
    QCOMPARE(sessiontest::lastConfigSize(m_video->packets()), QSize(1920, 1080));
    // Unanswered OPTIONS are counted but do not end the session, as isRunning() confirms below.
    // Once four have failed, stopRTSP() must skip the TEARDOWN that setupReplies() expects from a
    // session in good order.
    QTRY_VERIFY_WITH_TIMEOUT(m_session->heartBeatFailures() >= 4, 10000);
    QCOMPARE(m_audio->datagrams.count(), 0);
    QCOMPARE(m_cursor->datagrams.count(), 0);
    QVERIFY(m_session->isRunning());
    m_session->stopRTSP();
    QCOMPARE(countOf(QStringLiteral("TEARDOWN")), 0);
    QCOMPARE(m_statuses, QList<int>{0});
}

void TestSessionFaults::windowTargetAndNoCursorChannelOpenNeither()
{
    const Window w = XCreateSimpleWindow(m_dpy, DefaultRootWindow(m_dpy), 100, 100, 640, 360, 0, 0, 0x3060a0);
    XMapWindow(m_dpy, w);
    // Makes the X server process the creation and mapping before the session, which may use a
    // connection of its own, is given the window.
    XSync(m_dpy, False);
    startSession(HWND(w), true);
    QTRY_COMPARE_WITH_TIMEOUT(m_statuses, QList<int>{0}, 12000);
    // Audio serves as the positive control: it proves the session is streaming, so the silence of
    // the other two channels below means something.
    QVERIFY(m_audio->datagrams.waitForCount(20, hang::kBoundMs));
    // The reply names a mouse port, yet no cursor channel; a window is shared, so no reverse input.
    QTest::qWait(1500);
    QCOMPARE(m_cursor->datagrams.count(), 0);
    QVERIFY(m_reverse->events.all().isEmpty());
    m_session->stopRTSP();
    // Only after stopRTSP(), so that the shared window exists for as long as the session uses it.
    XDestroyWindow(m_dpy, w);
    XSync(m_dpy, False);
}

// The class with Q_OBJECT is declared in this .cpp file, so the generated .moc has to be included
// here for its slots to be found and linked.
QTEST_MAIN(TestSessionFaults)
#include "tst_desktop_rtsp_faults.moc"
