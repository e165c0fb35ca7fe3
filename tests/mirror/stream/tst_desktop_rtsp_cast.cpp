// One whole cast from this PC (192.0.2.1) to the fake receiver (192.0.2.2)
// under Xvfb and the test sound server: the session's requests and bodies,
// the heart-beat, decoded video, the played tone, cursor datagrams, a size
// change asked by the receiver, pause and resume, the state channel, and a
// stop that leaves nothing running. The steps run in order on one cast.
#include "app/HardInfoManager.h"
#include "mirror/stream/MirrorStateManager.h"
#include "mirror/audio/aacencoder.h"
#include "mirror/stream/desktop_rtsp.h"
#include "platform/displayawake.h"
#include "platform/types.h"
#include "tests/support/casttestutil.h"
#include "tests/support/hangbound.h"
#include "tests/support/pulsetools.h"
#include "tests/support/fake_audiosink.h"
#include "tests/support/fake_cursorsink.h"
#include "tests/support/fake_mirrorstate.h"
#include "tests/support/fake_reversecontrol.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/linktolerance.h"
#include "tests/support/logcapture.h"

#include <QDateTime>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <X11/Xatom.h>

#include <atomic>
#include <functional>
#include <memory>

using sessiontest::setIni;

namespace {
// The real grabbers, counted: the session hands its owner's factories to its engine.
class CountingGrabbers : public GrabberFactory {
public:
    IScreenGrabber *make(Kind kind, HWND target) override
    {
        ++made;
        return GrabberFactory::make(kind, target);
    }
    std::atomic<int> made{0};
};

using Reply = fake::RtspSessionSide::Reply;

// A heart-beat reply's JSON asking for a size, padded to 78 bytes.
QByteArray sizeJson(const QSize &size, int feature = 1)
{
    QByteArray json = "{\"casting_win_width\":" + QByteArray::number(size.width()) + ",\"casting_win_height\":"
        + QByteArray::number(size.height()) + ",\"Framerate\":10,\"feature\":" + QByteArray::number(feature);
    return json + QByteArray(qMax(0, 77 - json.size()), ' ') + "}";
}
Reply bodyReply(const QByteArray &body)
{
    Reply r;
    r.body = body;
    return r;
}
Reply lyingReply(const QByteArray &body, const QByteArray &length, bool noLength = false)
{
    Reply r = bodyReply(body);
    r.lengthText = length;
    r.noLength = noLength;
    return r;
}

// How a receiver answers the heart-beats of one row: first the queued
// answers, then one answer to every heart-beat after them. ask asks for the
// new size, old for the one the stream has.
struct HeartbeatRow {
    std::function<QList<Reply>(const QByteArray &ask, const QByteArray &old)> first;
    std::function<Reply(const QByteArray &ask)> then;
    bool firstAsks = false; // the queued answers ask for the new size themselves
    int withinBeats = 3;    // the new size arrives before this many more heart-beats
    QSize target;           // the new size, when it is not the one of the two the stream lacks
};
} // namespace

Q_DECLARE_METATYPE(HeartbeatRow)

class TestCast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void setupRequestsCarryTheirBodies();
    void optionsAboutOnceASecond();
    void firstFrameReportedAndPicturesMatchTheScreen();
    void audioCarriesThePlayedTone();
    void cursorDatagramsArrive();
    void reverseInputConnected();
    void workersRunOnNamedThreads();
    void aspectRatioChangeSendsOneSetParameter();
    void optionsReplySwitchesStreamSize();
    void heartbeatRepliesHoweverAnnounced_data();
    void heartbeatRepliesHoweverAnnounced();
    void slideShowInFrontIsFlagged();
    void displayKeptAwakeWhileCasting();
    void pauseStopsAllResumeRestarts();
    void stopMirrorOnStateChannelClearsAllowed();
    void stopSendsTeardownAndReleasesEveryWorker();

private:
    QString expectedVideoBody() const;
    int countStatus(int code) const { return int(m_statuses.count(code)); }

    Display *m_dpy = nullptr;
    std::unique_ptr<fake::FakeReceiver> m_rx;
    fake::RtspSessionSide *m_rtsp = nullptr;
    fake::FakeVideoSink *m_video = nullptr;
    fake::AudioSink *m_audio = nullptr;
    fake::CursorSink *m_cursor = nullptr;
    fake::ReverseControl *m_reverse = nullptr;
    fake::MirrorStateSide *m_state = nullptr;
    std::unique_ptr<MirrorStateManager> m_stateManager;
    std::unique_ptr<desktop_rtsp> m_session;
    std::unique_ptr<pulsetest::Player> m_tone;
    QList<int> m_statuses;
    QStringList m_baseThreads;
    int m_baseUdp = 0;
    std::shared_ptr<CountingGrabbers> m_grabbers = std::make_shared<CountingGrabbers>();
};

void TestCast::initTestCase()
{
    QVERIFY(fake::inTwoHostNetwork());
    m_dpy = XOpenDisplay(nullptr);
    QVERIFY(m_dpy);
    sessiontest::paintScreen(m_dpy, 3);
    setIni(platform::nortaviaIniPath(), QStringLiteral("Video/fps"), 10);
    setIni(platform::nortaviaIniPath(), QStringLiteral("client_name"), QString::fromUtf8("Testing PC \xc3\xbc"));
    setIni(platform::nortaviaIniPath(), QStringLiteral("AspectRatio"), 0);
    QVERIFY(!pulsetest::loadNullSink(QStringLiteral("speaker"), QStringLiteral("Speaker")).isEmpty());
    pulsetest::pactl({QStringLiteral("set-default-sink"), QStringLiteral("speaker")});
    m_tone = std::make_unique<pulsetest::Player>(pulsetest::playTone(QStringLiteral("cast_audio"), 1000, 120));

    m_rx = std::make_unique<fake::FakeReceiver>();
    m_rtsp = m_rx->make<fake::RtspSessionSide>();
    m_video = m_rx->make<fake::FakeVideoSink>();
    m_audio = m_rx->make<fake::AudioSink>();
    m_cursor = m_rx->make<fake::CursorSink>();
    m_reverse = m_rx->make<fake::ReverseControl>();
    m_state = m_rx->make<fake::MirrorStateSide>();
    QVERIFY(m_rtsp->isListening() && m_video->isListening() && m_cursor->isBound() && m_reverse->isListening()
            && m_state->isListening());
    m_rtsp->setVideoSetupReply({fake::RtspSessionSide::videoSetupBody("1920", "1080", "10", "1"), {}, 0, false, false});
    m_rtsp->setAudioSetupReply({fake::RtspSessionSide::audioSetupBody(m_audio->port(), 0, 51050), {}, 0, false, false});

    // As the main window does: the state channel first, then the session.
    m_stateManager = std::make_unique<MirrorStateManager>(m_rx->address());
    QVERIFY(m_state->waitForClient(60000));
    m_baseThreads = sessiontest::threadNames();
    m_baseUdp = sessiontest::socketsTo("udp", m_rx->address(), 0, 0);

    m_session = std::make_unique<desktop_rtsp>(m_rx->address().toLatin1().constData(), platform::desktopWindow(), false);
    m_session->setStartFlag(false);
    EngineFactories factories;
    factories.grabbers = m_grabbers;
    m_session->setEngineFactories(factories);
    m_session->startRTSP();
    QVERIFY(m_session->isRunning());
    connect(m_session.get(), &desktop_rtsp::notifyStatus, this, [this](int code) { m_statuses << code; });
}

void TestCast::cleanupTestCase()
{
    if (m_session)
        m_session->stopRTSP();
    m_session.reset();
    m_stateManager.reset();
    m_rx.reset();
    m_tone.reset();
    if (m_dpy)
        XCloseDisplay(m_dpy);
}

QString TestCast::expectedVideoBody() const
{
    HardInfoManager machine;
    auto data = [](const QByteArray &b) {
        QString out = QStringLiteral("data \"");
        for (const char ch : b) {
            const uchar c = uchar(ch);
            out += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? QString(QLatin1Char(char(c)))
                                                                     : QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        }
        return out + QLatin1Char('"');
    };
    return QStringLiteral("{\"streams\": [{\"type\": uint 110, \"windowStream\": true, \"window8upVersion\": true, "
                          "\"machine_name\": data \"Testing PC \\xc3\\xbc\", \"machine_ip\": %1, "
                          "\"machine_mac_address\": %2, \"showKeyboardMenu\": true, \"allkeyboard\": true}]}")
        .arg(data(machine.getLocalIp().toLatin1()), data(machine.getMac().toLatin1()));
}

void TestCast::setupRequestsCarryTheirBodies()
{
    QVERIFY(m_rtsp->requests.waitFor([](const QList<fake::Record> &r) { return r.size() >= 2; }, 60000));
    const QList<fake::RtspRequest> rs = m_rtsp->parsedRequests();
    QCOMPARE(rs[0].method, QByteArray("SETUP"));
    QCOMPARE(rs[1].method, QByteArray("SETUP"));
    const QByteArray address = m_rx->address().toLatin1();
    QCOMPARE(rs[0].head, "SETUP rtsp://" + address + " RTSP/1.0\r\nCSeq: 0\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\n"
                             "AspectRatio: 0\r\nContent-Length: " + QByteArray::number(rs[0].body.size()) + "\r\n\r\n");
    QCOMPARE(rs[1].head, "SETUP rtsp://" + address + " RTSP/1.0\r\nCSeq: 1\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\n"
                             "Content-Length: " + QByteArray::number(rs[1].body.size()) + "\r\n\r\n");
    QVERIFY(rs[0].body.startsWith("bplist00"));
    QCOMPARE(fake::describePlist(rs[0].body), expectedVideoBody());
    QCOMPARE(fake::describePlist(rs[1].body),
             QStringLiteral("{\"streams\": [{\"type\": uint 96, \"audioFormat\": uint 16777216}]}"));
    QCOMPARE(m_rtsp->requests.all().at(0).peer, fake::pcAddress());
}

void TestCast::optionsAboutOnceASecond()
{
    QVERIFY(m_rtsp->requests.waitFor(
        [](const QList<fake::Record> &r) {
            int n = 0;
            for (const auto &x : r)
                n += x.what == QLatin1String("OPTIONS");
            return n >= 4;
        },
        20000));
    int cseq = 2;
    for (const fake::Record &r : m_rtsp->requests.all()) {
        if (r.what != QLatin1String("OPTIONS"))
            continue;
        const fake::RtspRequest q = fake::parseRtspRequest(r.bytes);
        QCOMPARE(q.head, "OPTIONS rtsp://" + m_rx->address().toLatin1() + " RTSP/1.0\r\nCSeq: "
                             + QByteArray::number(cseq) + "\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\nPPTSlideShow: 0\r\n"
                             "WindowSharePause: " + q.header("WindowSharePause") + "\r\nContent-Length: 0\r\n\r\n");
        // Only before the engine first looked at the desktop may it count as hidden.
        if (cseq > 2)
            QCOMPARE(q.header("WindowSharePause"), QByteArray("0"));
        ++cseq;
    }
    // Their pace on the sender's clock: each heart-beat logs its line when
    // its reply came or its wait ended. (The fake receiver's thread also
    // decodes the video: on a loaded machine its arrival times bunch and
    // spread.) Never more often than the period; never so far apart that a
    // receiver would take the session for lost, which is all a loaded
    // machine's stretched period may cost.
    LogCapture log;
    auto ends = [&log] {
        QList<qint64> out;
        for (const QString &line : log.text().split(QLatin1Char('\n')))
            if (line.contains(QLatin1String(") HeartBeat: ")))
                out << QDateTime::fromString(line.mid(6, 23), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
                           .toMSecsSinceEpoch();
        return out;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ends().size() >= 5, 60000);
    const QList<qint64> done = ends();
    for (int i = 1; i < done.size(); ++i) {
        const qint64 gap = done[i] - done[i - 1];
        QVERIFY2(gap >= 900 && gap < fake::kToleratedSilenceMs,
                 qPrintable(QStringLiteral("%1 ms between heart-beats").arg(gap)));
    }
}

void TestCast::firstFrameReportedAndPicturesMatchTheScreen()
{
    QTRY_VERIFY_WITH_TIMEOUT(countStatus(0) == 1, 60000);
    QVERIFY(m_video->waitFor([](const QList<fake::VideoPacket> &p) { return p.size() >= 3; }, 60000));
    QCOMPARE(m_statuses, QList<int>{0});
    const QList<fake::VideoPacket> ps = m_video->packets();
    QCOMPARE(ps[0].type, quint16(kScreenCodecConfig));
    QCOMPARE(sessiontest::lastConfigSize(ps), QSize(1920, 1080));
    const QList<QImage> pictures = m_video->pictures();
    QVERIFY(!pictures.isEmpty());
    const QImage expected = sessiontest::screenshot(m_dpy, 1920, 1080);
    const double p = fake::psnr(pictures.last(), expected);
    QVERIFY2(p >= 30.0, qPrintable(QStringLiteral("%1 dB").arg(p)));
    QCOMPARE(m_video->decodeErrors(), 0);
    QVERIFY(m_grabbers->made.load() >= 1);
}

void TestCast::audioCarriesThePlayedTone()
{
    QVERIFY(m_audio->datagrams.waitForCount(120, 60000));
    const QList<fake::Record> got = m_audio->datagrams.all();
    QCOMPARE(got.first().peer, fake::pcAddress());
    // The decoder is told what the encoder makes; the configuration is not sent on the wire.
    AacEncoderState *encoder = createAacEncoder();
    const QByteArray config = aacEncoderConfig(encoder);
    freeAacEncoder(encoder);
    const fake::DecodedAudio d = fake::decodeAudioDatagrams(got, config);
    QCOMPARE(d.failed, 0);
    QVERIFY(d.left.size() > 44100);
    const std::vector<float> tail(d.left.begin() + long(d.left.size() / 2), d.left.end());
    QCOMPARE(fake::dominantFrequency(tail, 44100), 1000.0);
    QVERIFY(fake::rmsLevel(tail) > 0.05);
}

void TestCast::cursorDatagramsArrive()
{
    QVERIFY(m_cursor->datagrams.waitForCount(10, 60000));
    for (const fake::Record &r : m_cursor->datagrams.all()) {
        const fake::CursorDatagram c = fake::parseCursorDatagram(r.bytes);
        QVERIFY(c.valid);
        QCOMPARE(c.magic, quint32(0x2929));
        QCOMPARE(r.peer, fake::pcAddress());
    }
}

void TestCast::reverseInputConnected()
{
    QVERIFY(m_reverse->waitForClient(60000));
    QCOMPARE(m_reverse->events.all().first().peer, fake::pcAddress());
}

// Each worker on a thread of its own, named after it (top -H, gdb), the
// session's included; the session lives there while it runs.
void TestCast::workersRunOnNamedThreads()
{
    const QStringList wanted{"desktop_rtsp", "desktop_namager", "desktop_audio", "audio_encoder", "desktop_mouse"};
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            const QStringList names = sessiontest::threadNames();
            for (const QString &w : wanted)
                if (!names.contains(w)) // the encoder's own threads take its name too
                    return false;
            return true;
        }(),
        qPrintable(sessiontest::threadNames().join(QLatin1Char(' '))), 60000);
    QVERIFY(m_session->thread() != QThread::currentThread());
}

void TestCast::aspectRatioChangeSendsOneSetParameter()
{
    setIni(platform::nortaviaIniPath(), QStringLiteral("AspectRatio"), 2);
    auto setParameters = [this] { return m_rtsp->parsedRequests(QStringLiteral("SET_PARAMETER")); };
    QTRY_COMPARE_WITH_TIMEOUT(setParameters().size(), 1, 60000);
    const fake::RtspRequest q = setParameters().first();
    QCOMPARE(q.head, "SET_PARAMETER rtsp://" + m_rx->address().toLatin1() + " RTSP/1.0\r\nCSeq: "
                         + QByteArray::number(q.cseq()) + "\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\n"
                         "Content-Length: 0\r\nAspectRatio: 2\r\n\r\n");
    // Its CSeq follows the request before it.
    const QList<fake::RtspRequest> all = m_rtsp->parsedRequests();
    for (int i = 1; i < all.size(); ++i)
        QCOMPARE(all[i].cseq(), all[i - 1].cseq() + 1);
    // Two more heart-beats and still only the one.
    const int options = m_rtsp->parsedRequests(QStringLiteral("OPTIONS")).size();
    QTRY_VERIFY_WITH_TIMEOUT(m_rtsp->parsedRequests(QStringLiteral("OPTIONS")).size() >= options + 2, 60000);
    QCOMPARE(setParameters().size(), 1);
}

void TestCast::optionsReplySwitchesStreamSize()
{
    m_video->clear();
    const QByteArray json = "{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":1,"
                            "\"idr_req\":1}";
    m_rtsp->queueOptionsReply({json, {}, 0, false, false});
    QVERIFY(m_video->waitFor(
        [](const QList<fake::VideoPacket> &ps) {
            for (int i = 0; i + 1 < ps.size(); ++i)
                if (ps[i + 1].picture >= 0 && sessiontest::hasConfigOfSize(ps.mid(i, 1), QSize(1280, 720)))
                    return true;
            return false;
        },
        60000));
    const QList<QImage> pictures = m_video->pictures();
    QCOMPARE(pictures.last().size(), QSize(1280, 720));
    const QImage expected = sessiontest::screenshot(m_dpy, 1920, 1080)
                                .scaled(1280, 720, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double p = fake::psnr(pictures.last(), expected);
    QVERIFY2(p >= 25.0, qPrintable(QStringLiteral("%1 dB").arg(p)));
}

void TestCast::heartbeatRepliesHoweverAnnounced_data()
{
    QTest::addColumn<HeartbeatRow>("row");
    auto only = [](const Reply &r) { return [r](const QByteArray &, const QByteArray &) { return QList<Reply>{r}; }; };
    auto honest = [](const QByteArray &ask) { return bodyReply(ask); };
    const QByteArray nothing = sizeJson(QSize(320, 180), 0); // feature bit 0 clear: changes nothing

    // Replies that come together or in pieces: each read at the heart-beat it completes in.
    QTest::newRow("two replies in one read") << HeartbeatRow{
        [](const QByteArray &ask, const QByteArray &old) {
            Reply r;
            r.raw << fake::RtspSessionSide::okReply(90, old) + fake::RtspSessionSide::okReply(91, ask);
            return QList<Reply>{r};
        },
        honest, true, 3, QSize()};
    QTest::newRow("a reply in many pieces") << HeartbeatRow{
        [](const QByteArray &ask, const QByteArray &) {
            Reply r = bodyReply(ask);
            r.pieceBytes = 10;
            r.delayMs = 10;
            return QList<Reply>{r};
        },
        honest, true, 3, QSize()};
    // One lying reply: the honest ones after it applied from the next heart-beat on.
    QTest::newRow("no Content-Length") << HeartbeatRow{only(lyingReply(nothing, QByteArray(), true)), honest, false, 3, QSize()};
    QTest::newRow("Content-Length -5") << HeartbeatRow{only(lyingReply(nothing, "-5")), honest, false, 3, QSize()};
    QTest::newRow("Content-Length 99999") << HeartbeatRow{only(lyingReply(nothing, "99999")), honest, false, 3, QSize()};
    QTest::newRow("Content-Length 10,000,000") << HeartbeatRow{only(lyingReply(nothing, "10000000")), honest, false, 3, QSize()};
    QTest::newRow("Content-Length 99999999999999999999")
        << HeartbeatRow{only(lyingReply(nothing, "99999999999999999999")), honest, false, 3, QSize()};
    QTest::newRow("garbage naming 50,000 before an honest reply") << HeartbeatRow{
        [](const QByteArray &ask, const QByteArray &) {
            Reply r = bodyReply(ask);
            r.before = "garbage\r\nContent-Length: 50000\r\n\r\n";
            return QList<Reply>{r};
        },
        honest, true, 3, QSize()};
    // A receiver whose every reply is so: each read at its own heart-beat.
    auto none = [](const QByteArray &, const QByteArray &) { return QList<Reply>{}; };
    QTest::newRow("Content-Length one too large")
        << HeartbeatRow{none, [](const QByteArray &ask) { return lyingReply(ask, QByteArray::number(ask.size() + 1)); },
                        false, 3, QSize()};
    QTest::newRow("Content-Length one too small")
        << HeartbeatRow{none, [](const QByteArray &ask) { return lyingReply(ask, QByteArray::number(ask.size() - 1)); },
                        false, 3, QSize()};
    QTest::newRow("Content-Length 1000, a 78-byte body")
        << HeartbeatRow{none, [](const QByteArray &ask) { return lyingReply(ask, "1000"); }, false, 3, QSize()};
    // 10,000 replies in each answer for 15 s, two sizes in turn (640 x 360
    // last), then honest ones asking for a third: it comes within five
    // heart-beats, and stays.
    QTest::newRow("a burst of 10,000 replies an answer for 15 s") << HeartbeatRow{
        [](const QByteArray &, const QByteArray &) {
            Reply r;
            QByteArray burst;
            for (int i = 0; i < 10000; ++i)
                burst += fake::RtspSessionSide::okReply(100 + i, sizeJson(i % 2 ? QSize(640, 360) : QSize(1280, 720)));
            r.raw << burst;
            QList<Reply> answers;
            for (int i = 0; i < 15; ++i)
                answers << r;
            return answers;
        },
        honest, false, 5, QSize(960, 540)};
}

// However a receiver announces its replies' lengths, the stream size it asks
// for comes, the heart-beat going out once a second throughout (as the fake
// receiver saw the requests arrive).
void TestCast::heartbeatRepliesHoweverAnnounced()
{
    QFETCH(HeartbeatRow, row);
    QTRY_VERIFY_WITH_TIMEOUT(sessiontest::lastConfigSize(m_video->packets()).isValid(), 60000);
    const QSize from = sessiontest::lastConfigSize(m_video->packets());
    const QSize to = row.target.isValid() ? row.target : from == QSize(1280, 720) ? QSize(640, 360) : QSize(1280, 720);
    QVERIFY(to != from);
    const QByteArray ask = sizeJson(to);
    QCOMPARE(ask.size(), 78);
    m_video->clear();
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const int optionsBefore = m_rtsp->arrivalTimes(QStringLiteral("OPTIONS")).size();
    for (Reply r : row.first(ask, sizeJson(from))) {
        r.tag = tag + QStringLiteral(" first");
        m_rtsp->queueOptionsReply(r);
    }
    Reply then = row.then(ask);
    then.tag = tag + QStringLiteral(" then");
    m_rtsp->setOptionsReply(then);

    // The heart-beat whose answer first asks for the new size.
    const QString asking = tag + (row.firstAsks ? QStringLiteral(" first") : QStringLiteral(" then"));
    auto answeredAt = [this, asking]() -> qint64 {
        for (const fake::Record &r : m_rtsp->answers.all())
            if (r.what == asking)
                return r.atMs;
        return -1;
    };
    QVERIFY(m_rtsp->answers.waitFor(
        [asking](const QList<fake::Record> &rs) {
            for (const fake::Record &r : rs)
                if (r.what == asking)
                    return true;
            return false;
        },
        120000));
    const qint64 asked = answeredAt();
    auto optionsAfter = [this](qint64 t, qint64 until = LLONG_MAX) {
        int n = 0;
        for (qint64 at : m_rtsp->arrivalTimes(QStringLiteral("OPTIONS")))
            n += at > t && at < until;
        return n;
    };
    // When the stream took the new size for good: its first configuration of
    // that size after it was asked for with none of another size after it.
    auto switchedAt = [this, to, asked]() -> qint64 {
        qint64 at = -1;
        for (const fake::VideoPacket &p : m_video->packets()) {
            if (p.type != kScreenCodecConfig || p.atMs <= asked)
                continue;
            if (!sessiontest::hasConfigOfSize({p}, to))
                at = -1;
            else if (at < 0)
                at = p.atMs;
        }
        return at;
    };
    // Then two more heart-beats at the receiver's pace.
    QTRY_VERIFY_WITH_TIMEOUT((switchedAt() >= 0 && optionsAfter(switchedAt()) >= 2)
                                 || optionsAfter(asked) > row.withinBeats + 2,
                             120000);
    const qint64 switched = switchedAt();
    const QList<qint64> times = m_rtsp->arrivalTimes(QStringLiteral("OPTIONS")).mid(qMax(0, optionsBefore - 1));
    qint64 widest = 0;
    for (int i = 1; i < times.size(); ++i)
        widest = qMax(widest, times[i] - times[i - 1]);
    auto text = [](const QSize &size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); };
    const QString seen = QStringLiteral("%1 -> %2: %3; heart-beats at most %4 ms apart")
                             .arg(text(from), text(to))
                             .arg(switched < 0 ? QStringLiteral("not applied after %1 heart-beats").arg(optionsAfter(asked))
                                               : QStringLiteral("applied %1 heart-beats after it was asked for")
                                                     .arg(optionsAfter(asked, switched)))
                             .arg(widest);
    qInfo().noquote() << seen;
    QVERIFY2(switched >= 0 && optionsAfter(asked, switched) < row.withinBeats, qPrintable(seen));
    QVERIFY2(widest < 1600, qPrintable(seen));
}

// A full-screen window of LibreOffice's process in front: the heart-beat says a
// slide show runs, and stops saying so once the window is gone.
void TestCast::slideShowInFrontIsFlagged()
{
    auto slideShowFlags = [this] {
        QList<QByteArray> flags;
        for (const fake::RtspRequest &r : m_rtsp->parsedRequests(QStringLiteral("OPTIONS"))) {
            const int at = r.head.indexOf("PPTSlideShow: ");
            flags << r.head.mid(at + 14, 1);
        }
        return flags;
    };
    // A process whose executable has the suite's name.
    QTemporaryDir dir;
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), dir.filePath(QStringLiteral("soffice.bin"))));
    QProcess office;
    office.start(dir.filePath(QStringLiteral("soffice.bin")), {QStringLiteral("60")});
    QVERIFY(office.waitForStarted(60000));

    const Window root = DefaultRootWindow(m_dpy);
    const Window show = XCreateSimpleWindow(m_dpy, root, 0, 0, 1920, 1080, 0, 0, 0);
    const unsigned long pid = static_cast<unsigned long>(office.processId());
    XChangeProperty(m_dpy, show, XInternAtom(m_dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&pid), 1);
    XMapWindow(m_dpy, show);
    const Atom active = XInternAtom(m_dpy, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(m_dpy, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(&show), 1);
    XSync(m_dpy, False);
    const int before = slideShowFlags().size();
    QTRY_VERIFY_WITH_TIMEOUT(slideShowFlags().mid(before).contains("1"), 60000);

    XDestroyWindow(m_dpy, show);
    XDeleteProperty(m_dpy, root, active);
    XSync(m_dpy, False);
    const int shown = slideShowFlags().size();
    QTRY_VERIFY_WITH_TIMEOUT(slideShowFlags().size() >= shown + 2, 60000);
    QCOMPARE(slideShowFlags().last(), QByteArray("0"));
    office.kill();
    office.waitForFinished(5000);
}

// Without a session bus here, the cast holds off the X screen saver.
void TestCast::displayKeptAwakeWhileCasting()
{
    QCOMPARE(platform::displayAwakeBacking(), platform::DisplayAwakeBacking::XScreenSaver);
}

void TestCast::pauseStopsAllResumeRestarts()
{
    m_session->pauseMirror();
    QVERIFY(m_session->isPaused());
    // Let what was under way arrive, then nothing more may come.
    QTest::qWait(600);
    QVERIFY(m_audio->datagrams.waitForQuiet(300, 60000));
    QVERIFY(m_cursor->datagrams.waitForQuiet(300, 60000));
    m_audio->drain();
    m_cursor->drain();
    const int video = m_video->packets().size();
    const int audio = m_audio->datagrams.count();
    const int cursor = m_cursor->datagrams.count();
    QTest::qWait(1500);
    QCOMPARE(m_video->packets().size(), video);
    QCOMPARE(m_audio->datagrams.count(), audio);
    QCOMPARE(m_cursor->datagrams.count(), cursor);
    // The heart-beat goes on while paused.
    QVERIFY(m_session->isRunning());

    m_session->resumeMirror();
    QVERIFY(!m_session->isPaused());
    QVERIFY(m_video->waitFor([video](const QList<fake::VideoPacket> &p) { return p.size() > video + 3; }, 60000));
    QVERIFY(m_audio->datagrams.waitForCount(audio + 20, 60000));
    QVERIFY(m_cursor->datagrams.waitForCount(cursor + 5, 60000));
}

void TestCast::stopMirrorOnStateChannelClearsAllowed()
{
    QCOMPARE(m_stateManager->mirrorAllowed.load(), 1);
    QCOMPARE(m_stateManager->statePort(), 52030);
    QVERIFY(m_state->send(QByteArray("STOP_MIRROR\r\n")));
    QTRY_COMPARE_WITH_TIMEOUT(m_stateManager->mirrorAllowed.load(), 0, 60000);
    // The channel only reports; the cast itself goes on.
    QVERIFY(m_session->isRunning());
    QCOMPARE(m_statuses, QList<int>{0});
}

void TestCast::stopSendsTeardownAndReleasesEveryWorker()
{
    const QString rx = m_rx->address();
    QCOMPARE(sessiontest::socketsTo("tcp", rx, 51030, sessiontest::kTcpEstablished), 1);
    QCOMPARE(sessiontest::socketsTo("tcp", rx, 51040, sessiontest::kTcpEstablished), 1);
    QCOMPARE(sessiontest::socketsTo("tcp", rx, 52020, sessiontest::kTcpEstablished), 1);

    m_session->stopRTSP();
    QVERIFY(!m_session->isRunning());
    // The stop returns once the session's thread has ended and handed it back.
    QCOMPARE(m_session->thread(), QThread::currentThread());
    QCOMPARE(platform::displayAwakeBacking(), platform::DisplayAwakeBacking::Nothing);

    QVERIFY(m_rtsp->requests.waitFor(
        [](const QList<fake::Record> &r) { return r.last().what == QLatin1String("TEARDOWN"); }, 60000));
    const fake::RtspRequest t = m_rtsp->parsedRequests(QStringLiteral("TEARDOWN")).first();
    // It follows the last request sent before it (a heart-beat may still have
    // been on its way when the stop was asked for).
    const QList<fake::RtspRequest> sent = m_rtsp->parsedRequests();
    QVERIFY(sent.size() >= 2);
    QCOMPARE(t.cseq(), sent.at(sent.size() - 2).cseq() + 1);
    QCOMPARE(t.head, "TEARDOWN rtsp://" + rx.toLatin1() + " RTSP/1.0\r\nCSeq: " + QByteArray::number(t.cseq())
                         + "\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\nContent-Length: "
                         + QByteArray::number(t.body.size()) + "\r\n\r\n");
    QCOMPARE(fake::describePlist(t.body), expectedVideoBody());
    QCOMPARE(m_rtsp->parsedRequests(QStringLiteral("TEARDOWN")).size(), 1);

    // Every worker is gone: its threads, its connections and its datagrams.
    QTRY_VERIFY2_WITH_TIMEOUT(sessiontest::threadNames() == m_baseThreads,
                              qPrintable(sessiontest::threadNames().join(QLatin1Char(' ')) + QStringLiteral(" / ")
                                         + m_baseThreads.join(QLatin1Char(' '))),
                              hang::kBoundMs);
    QCOMPARE(sessiontest::socketsTo("tcp", rx, 51030, sessiontest::kTcpEstablished), 0);
    QCOMPARE(sessiontest::socketsTo("tcp", rx, 51040, sessiontest::kTcpEstablished), 0);
    QCOMPARE(sessiontest::socketsTo("tcp", rx, 52020, sessiontest::kTcpEstablished), 0);
    QCOMPARE(sessiontest::socketsTo("udp", rx, 0, 0), m_baseUdp);
    QVERIFY(m_rtsp->events.waitFor(
        [](const QList<fake::Record> &r) { return r.last().what == QLatin1String("disconnect"); }, 60000));
    QVERIFY(m_reverse->events.waitFor(
        [](const QList<fake::Record> &r) { return r.last().what == QLatin1String("disconnected"); }, 60000));
    // What was sent before the stop has arrived; nothing comes after.
    m_audio->drain();
    m_cursor->drain();
    const int audio = m_audio->datagrams.count();
    const int cursor = m_cursor->datagrams.count();
    QTest::qWait(500);
    QCOMPARE(m_audio->datagrams.count(), audio);
    QCOMPARE(m_cursor->datagrams.count(), cursor);
    // The state channel is the main window's and stays.
    QCOMPARE(sessiontest::socketsTo("tcp", rx, 52030, sessiontest::kTcpEstablished), 1);
    QCOMPARE(m_statuses, QList<int>{0});
    // A second stop returns at once.
    m_session->stopRTSP();
    m_session.reset();
}

QTEST_MAIN(TestCast)
#include "tst_desktop_rtsp_cast.moc"
