// The embedded receiver service as the client runs it: the demo program
// (which prints every callback) driven by the fake receiver casting to the
// PC, and the service's own edges in process.
#include "preview/airplay/airplay_raopservice.h"
#include "preview/airplay/airplay_settings.h"

#include "platform/paths.h"
#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/fake_reverseaudio.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fake_reversestream.h"
#include "tests/support/fake_rtspsession.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>

using fake::ReverseAudioSide;
using fake::ReverseRtspSide;
using fake::ReverseStreamSide;
using fake::RtspResponse;

namespace {

const char kHardwareAddress[] = "02:12:34:56:78:9a";

QByteArray addressBytes(const QString &ipv4)
{
    in_addr a{};
    inet_pton(AF_INET, ipv4.toLatin1().constData(), &a);
    return QByteArray(reinterpret_cast<const char *>(&a), 4);
}

QByteArray samples(quint16 seq)
{
    QByteArray p(40, 's');
    p[0] = char(seq >> 8);
    p[1] = char(seq);
    return p;
}

// The demo program and what it printed.
class Demo {
public:
    ~Demo() { stop(); }

    // Started, with its stream server running.
    bool launch(const QStringList &allowed, const QStringList &more = QStringList())
    {
        QStringList args = more;
        for (const QString &a : allowed)
            args << QStringLiteral("--allow") << a;
        m_process.start(QStringLiteral(RAOP_DEMO), args);
        if (!m_process.waitForStarted(20000))
            return false;
        streamPort = quint16(waitForLine(QStringLiteral("stream "), 20000).section(QLatin1Char(' '), 1, 1).toUInt());
        return streamPort != 0;
    }
    // Started, with both servers running.
    bool start(const QStringList &allowed)
    {
        if (!launch(allowed))
            return false;
        const QString ports = waitForLine(QStringLiteral("ports "), 60000);
        rtspPort = quint16(ports.section(QLatin1Char(' '), 1, 1).toUInt());
        streamPort = quint16(ports.section(QLatin1Char(' '), 2, 2).toUInt());
        if (!rtspPort || !streamPort)
            qWarning("the demo did not start: %s\n%s", qPrintable(m_lines.join(QLatin1Char('\n'))), qPrintable(m_log));
        return rtspPort && streamPort;
    }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel(); // the demo ends when its input closes
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(2000);
        collect();
    }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    void write(const QByteArray &bytes) { m_process.write(bytes); }
    // Closes its input (it then ends) and waits up to the time for its end.
    bool endWithin(int ms)
    {
        m_process.closeWriteChannel();
        const bool ended = m_process.waitForFinished(ms);
        collect();
        return ended;
    }

    // The first printed line starting with prefix, waiting up to the time.
    QString waitForLine(const QString &prefix, int timeoutMs) { return waitForCount(prefix, 1, timeoutMs).value(0); }
    QStringList waitForCount(const QString &prefix, int count, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            collect();
            const QStringList found = linesStartingWith(prefix);
            if (found.size() >= count || deadline.hasExpired())
                return found;
            m_process.waitForReadyRead(50);
        }
    }
    QStringList linesStartingWith(const QString &prefix) const
    {
        QStringList out;
        for (const QString &l : m_lines)
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    // Log lines (standard error) containing text.
    bool waitForLog(const QString &text, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            collect();
            if (m_log.contains(text) || deadline.hasExpired())
                return m_log.contains(text);
            m_process.waitForReadyRead(50);
        }
    }

    quint16 rtspPort = 0, streamPort = 0;

private:
    void collect()
    {
        m_out += m_process.readAllStandardOutput();
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        int lf;
        while ((lf = m_out.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_out.left(lf));
            m_out.remove(0, lf + 1);
        }
    }

    QProcess m_process;
    QByteArray m_out;
    QStringList m_lines;
    QString m_log;
};

} // namespace

class TestAirplayService : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void castToThePc();
    void otherAddressesClosedAtOnce();
    void badInputKeepsServing_data();
    void badInputKeepsServing();
    void inProcessEdges();
    void rtspWaitsForTheKey();
    void endsWhileTheKeyIsMade_data();
    void endsWhileTheKeyIsMade();

private:
    QByteArray pcKey() const;
    ReverseRtspSide *rtspClient(fake::FakeReceiver *rx);
    // Launches the demo with its key file at keyPath, the settings' own put back after.
    bool launchWithKeyFile(Demo &demo, const QString &keyPath, const QStringList &more);

    QTemporaryDir m_dir;
    fake::FakeReceiver *m_rx = nullptr;
    Demo *m_demo = nullptr;
};

void TestAirplayService::initTestCase()
{
    // The demo is the client's own service: the same settings file.
    QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient"));
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Receiver"));
    ini.setValue(QStringLiteral("RtspPort"), 0);
    ini.setValue(QStringLiteral("StreamPort"), 0);
    ini.setValue(QStringLiteral("HardwareAddress"), QLatin1String(kHardwareAddress));
    ini.setValue(QStringLiteral("KeyFile"), m_dir.path() + QStringLiteral("/receiver_key.pem"));
}

void TestAirplayService::init()
{
    m_rx = new fake::FakeReceiver;
    const QByteArray test(QTest::currentTestFunction());
    if (test == "inProcessEdges" || test == "rtspWaitsForTheKey" || test == "endsWhileTheKeyIsMade")
        return;
    m_demo = new Demo;
    QVERIFY(m_demo->start({m_rx->address()}));
}

void TestAirplayService::cleanup()
{
    delete m_rx;
    m_rx = nullptr;
    if (m_demo) {
        m_demo->stop();
        QCOMPARE(m_demo->exitCode(), 0);
    }
    delete m_demo;
    m_demo = nullptr;
}

QByteArray TestAirplayService::pcKey() const
{
    QFile f(m_dir.path() + QStringLiteral("/receiver_key.pem"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

ReverseRtspSide *TestAirplayService::rtspClient(fake::FakeReceiver *rx)
{
    auto *c = rx->make<ReverseRtspSide>();
    return c->connectTo(fake::pcAddress(), m_demo->rtspPort) ? c : nullptr;
}

void TestAirplayService::castToThePc()
{
    const QString peer = m_rx->address();
    ReverseRtspSide *rtsp = rtspClient(m_rx);
    QVERIFY(rtsp);

    // The challenge, answered with the key from the key file.
    const QByteArray challenge = QByteArray::fromHex("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
    rtsp->write(ReverseRtspSide::options(1, challenge.toBase64()));
    QVERIFY(rtsp->waitForResponses(1, hang::kBoundMs));
    const RtspResponse options = rtsp->responses()[0];
    QCOMPARE(options.code, 200);
    QVERIFY(ReverseRtspSide::verifyAppleResponse(pcKey(), challenge, addressBytes(fake::pcAddress()),
                                                 QByteArray::fromHex(QByteArray(kHardwareAddress).replace(':', "")),
                                                 options.header("Apple-Response")));

    // The screen: SETUP names the stream server's port, then packets flow there.
    rtsp->write(ReverseRtspSide::setup(2, ReverseRtspSide::streamsBody(110)));
    QVERIFY(rtsp->waitForResponses(2, hang::kBoundMs));
    const RtspResponse video = rtsp->responses()[1];
    QCOMPARE(video.header("Session"), QByteArray("DEADBEEF"));
    QCOMPARE(fake::describePlist(video.body),
             QStringLiteral("{\"streams\": [{\"type\": uint 110, \"dataPort\": uint %1}]}").arg(m_demo->streamPort));
    QVERIFY(!m_demo->waitForLine(QStringLiteral("callback  --video_setup"), hang::kBoundMs).isEmpty());

    auto *stream = m_rx->make<ReverseStreamSide>();
    QVERIFY(stream->connectTo(fake::pcAddress(), m_demo->streamPort));
    stream->write(ReverseStreamSide::packet(0x100, QByteArray(30, 'c')) + ReverseStreamSide::packet(0x101, QByteArray(5000, 'f'))
                  + ReverseStreamSide::packet(0x201, QByteArray(700, 'k')));
    QCOMPARE(m_demo->waitForCount(QStringLiteral("video_payload"), 3, hang::kBoundMs),
             (QStringList{"video_payload " + peer + " 30 256", "video_payload " + peer + " 5000 257",
                          "video_payload " + peer + " 700 513"}));

    // The microphone: PCM over RTP, out of order and doubled on the way.
    rtsp->write(ReverseRtspSide::setup(3, ReverseRtspSide::streamsBody(96, {{"audioFormat", 0x1000}})));
    QVERIFY(rtsp->waitForResponses(3, hang::kBoundMs));
    const QRegularExpressionMatch ports =
        QRegularExpression(QStringLiteral("\"dataPort\": uint (\\d+), \"controlPort\": uint (\\d+)"))
            .match(fake::describePlist(rtsp->responses()[2].body));
    QVERIFY(ports.hasMatch());
    const quint16 data = quint16(ports.captured(1).toUInt());
    QVERIFY(!m_demo->waitForLine(QStringLiteral("callback  audio_init 2 44100 16"), hang::kBoundMs).isEmpty());
    auto *audio = m_rx->make<ReverseAudioSide>();
    const QList<int> sent = {10, 11, 13, 12, 13, 14, 14, 16, 15, 17};
    for (int seq : sent)
        audio->sendRtp(fake::pcAddress(), data, quint16(seq), samples(quint16(seq)));
    QVERIFY(!m_demo->waitForLine(QStringLiteral("audio_payload %1 40 4 17").arg(peer), hang::kBoundMs).isEmpty());
    QStringList order;
    for (const QString &l : m_demo->linesStartingWith(QStringLiteral("audio_payload")))
        order << l.section(QLatin1Char(' '), 4, 4);
    // Strictly increasing, no number twice; 12 and 15 came after a later one and are dropped.
    QCOMPARE(order, (QStringList{"10", "11", "13", "14", "16", "17"}));

    // Each volume waits for the one before: pending values replace each other.
    const QList<QPair<QByteArray, QString>> volumes = {{"volume: 10.0", "0.000000"},
                                                       {"volume: -200.0", "-144.000000"},
                                                       {"volume: -15.25", "-15.250000"}};
    int cseq = 4;
    for (const auto &v : volumes) {
        rtsp->write(ReverseRtspSide::setParameter(cseq++, "text/parameters", v.first));
        QVERIFY(!m_demo->waitForLine(QStringLiteral("callback  audio_set_volume ") + v.second,
                                     hang::kBoundMs).isEmpty());
    }
    rtsp->write(ReverseRtspSide::flush(7, "seq=100"));
    QVERIFY(!m_demo->waitForLine(QStringLiteral("callback  audio_flush"), hang::kBoundMs).isEmpty());
    for (int seq : {18, 99, 100, 101})
        audio->sendRtp(fake::pcAddress(), data, quint16(seq), samples(quint16(seq)));
    QVERIFY(!m_demo->waitForLine(QStringLiteral("audio_payload %1 40 4 101").arg(peer), hang::kBoundMs).isEmpty());
    QCOMPARE(m_demo->linesStartingWith(QStringLiteral("audio_payload")).size(), 8); // 18 and 99 are late

    // The end of the preview: one teardown, then the PC closes.
    rtsp->write(ReverseRtspSide::teardown(8, ReverseRtspSide::streamsBody(119)));
    QVERIFY(rtsp->waitForClosedByPc(hang::kBoundMs));
    QCOMPARE(rtsp->responses().size(), 8);
    QCOMPARE(rtsp->responses()[7].header("Connection"), QByteArray("close"));
    QCOMPARE(m_demo->waitForCount(QStringLiteral("stream_teardown"), 1,
                                  hang::kBoundMs), QStringList{"stream_teardown " + peer});
    QVERIFY(!m_demo->waitForLine(QStringLiteral("callback  audio_destroy"), hang::kBoundMs).isEmpty());
    QVERIFY(m_demo->waitForCount(QStringLiteral("stream_teardown"), 2, 300).size() == 1);
}

void TestAirplayService::otherAddressesClosedAtOnce()
{
    if (fake::inTwoHostNetwork())
        QSKIP("a stranger needs an address of its own on loopback");
    fake::FakeReceiver stranger(QStringLiteral("127.0.0.3"));
    auto *rtsp = stranger.make<ReverseRtspSide>();
    QVERIFY(rtsp->connectTo(fake::pcAddress(), m_demo->rtspPort));
    rtsp->write(ReverseRtspSide::teardown(1, ReverseRtspSide::streamsBody(119)));
    QVERIFY(rtsp->waitForClosedByPc(hang::kBoundMs));
    QVERIFY(rtsp->received().isEmpty());
    auto *stream = stranger.make<ReverseStreamSide>();
    QVERIFY(stream->connectTo(fake::pcAddress(), m_demo->streamPort));
    stream->sendPacket(0x201, QByteArray(100, 'x'));
    QVERIFY(stream->waitForClosedByPc(hang::kBoundMs));
    QVERIFY(m_demo->waitForLog(QStringLiteral("Receiver RTSP server: refused a connection from 127.0.0.3"),
                               hang::kBoundMs));
    QVERIFY(m_demo->waitForLog(QStringLiteral("Receiver stream server: refused a connection from 127.0.0.3"),
                               hang::kBoundMs));
    QVERIFY(m_demo->linesStartingWith(QStringLiteral("stream_teardown")).isEmpty());
    QVERIFY(m_demo->linesStartingWith(QStringLiteral("video_payload")).isEmpty());

    // The receiver being previewed is still served.
    ReverseRtspSide *own = rtspClient(m_rx);
    QVERIFY(own);
    own->write(ReverseRtspSide::options(2));
    QVERIFY(own->waitForResponses(1, hang::kBoundMs));
}

void TestAirplayService::badInputKeepsServing_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code"); // 0: closed without an answer
    QTest::addColumn<QString>("log");
    QTest::newRow("malformed property list")
        << ReverseRtspSide::setup(1, "bplist00\xff\xff garbage") << 200 << QString();
    QTest::newRow("unknown method") << QByteArray("PLAYLIST rtsp://x/1 RTSP/1.0\r\nCSeq: 1\r\n\r\n") << 0
                                    << QStringLiteral("Receiver library: Raop Error in parsing: HPE_INVALID_METHOD -1");
    QTest::newRow("body over the bound")
        << QByteArray("SET_PARAMETER rtsp://x/1 RTSP/1.0\r\nCSeq: 1\r\nContent-Type: image/jpeg\r\n"
                      "Content-Length: 1048577\r\n\r\n")
        << 0 << QStringLiteral("Receiver library: Raop Error in parsing: HPE_INVALID_CONTENT_LENGTH 0");
    QTest::newRow("chunks over the bound")
        << QByteArray("POST /auth-setup RTSP/1.0\r\nCSeq: 1\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n") << 0
        << QStringLiteral("Receiver library: Raop Error in parsing: HPE_INVALID_CHUNK_SIZE -1");
}

void TestAirplayService::badInputKeepsServing()
{
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    QFETCH(QString, log);
    ReverseRtspSide *bad = rtspClient(m_rx);
    QVERIFY(bad);
    bad->write(request);
    if (code) {
        QVERIFY(bad->waitForResponses(1, hang::kBoundMs));
        const RtspResponse r = bad->responses()[0];
        QCOMPARE(r.code, code);
        QCOMPARE(r.header("Session"), QByteArray("DEADBEEF"));
        QVERIFY(r.body.isEmpty());
        QVERIFY(!bad->isClosedByPc());
    } else {
        QVERIFY(bad->waitForClosedByPc(hang::kBoundMs));
        QVERIFY(bad->received().isEmpty());
        QVERIFY2(m_demo->waitForLog(log, hang::kBoundMs), qPrintable(log));
    }

    ReverseRtspSide *next = rtspClient(m_rx);
    QVERIFY(next);
    next->write(ReverseRtspSide::setup(2, ReverseRtspSide::streamsBody(110)));
    QVERIFY(next->waitForResponses(1, hang::kBoundMs));
    QCOMPARE(next->responses()[0].header("Session"), QByteArray("DEADBEEF"));
}

void TestAirplayService::inProcessEdges()
{
    LogCapture log;
    // Null handles do nothing.
    raopservice_start(nullptr);
    raopservice_stop(nullptr);
    raopservice_set_allowed_peers(nullptr, nullptr, 0);
    raopservice_destroy(nullptr);
    QCOMPARE(int(raopservice_rtsp_port(nullptr)), 0);

    // A key file that cannot be read: no RTSP server, the stream server runs.
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    const QVariant keyFile = ini.value(QStringLiteral("Receiver/KeyFile"));
    ini.setValue(QStringLiteral("Receiver/KeyFile"), m_dir.path()); // a folder
    ini.sync();
    static QList<QPair<QByteArray, int>> packets;
    packets.clear();
    const raopservice_handlers_t handlers{
        nullptr,
        [](void *owner, const char *peer, const unsigned char *, int length, int) {
            if (owner == &packets)
                packets.append({QByteArray(peer), length});
        },
        nullptr};
    raopservice_t *s = raopservice_init(&packets, &handlers);
    QVERIFY(s);
    const QByteArray rx = m_rx->address().toLatin1();
    const char *const allowed[] = {rx.constData()};
    raopservice_set_allowed_peers(s, allowed, 1);
    raopservice_start(s);
    QCOMPARE(raopservice_wait_rtsp(s, 60000), 0);
    QVERIFY(log.text().contains(QStringLiteral("Receiver key file \"%1\" cannot be read or made").arg(m_dir.path())));
    QVERIFY(log.lines().contains(QStringLiteral("DEBUG ZerUrev init faliled.")));
    QVERIFY(log.lines().contains(QStringLiteral("DEBUG ZerUrev start failed.")));
    QCOMPARE(int(raopservice_rtsp_port(s)), 0);
    QVERIFY(raopservice_stream_port(s) != 0);

    auto *stream = m_rx->make<ReverseStreamSide>();
    QVERIFY(stream->connectTo(fake::pcAddress(), raopservice_stream_port(s)));
    stream->sendPacket(0x101, QByteArray(64, 'v'));
    QTRY_COMPARE_WITH_TIMEOUT(packets.size(), 1, hang::kBoundMs);
    QCOMPARE(packets[0], qMakePair(rx, 64));
    raopservice_destroy(s);
    QVERIFY(stream->waitForClosedByPc(hang::kBoundMs));

    ini.setValue(QStringLiteral("Receiver/KeyFile"), keyFile);
    ini.sync();
    // With the key back, init makes both servers; without payload handlers
    // the packets are dropped.
    s = raopservice_init(nullptr, nullptr);
    raopservice_set_allowed_peers(s, allowed, 1);
    raopservice_start(s);
    QCOMPARE(raopservice_wait_rtsp(s, 60000), 1);
    QVERIFY(log.lines().contains(QStringLiteral("DEBUG ZerUrev init success.")));
    QVERIFY(log.lines().contains(QStringLiteral("DEBUG ZerUrev start success.")));
    auto *quiet = m_rx->make<ReverseStreamSide>();
    QVERIFY(quiet->connectTo(fake::pcAddress(), raopservice_stream_port(s)));
    quiet->sendPacket(0x101, QByteArray(64, 'v'));
    ReverseRtspSide *rtsp = m_rx->make<ReverseRtspSide>();
    QVERIFY(rtsp->connectTo(fake::pcAddress(), raopservice_rtsp_port(s)));
    rtsp->write(ReverseRtspSide::teardown(1, ReverseRtspSide::streamsBody(119)));
    QVERIFY(rtsp->waitForClosedByPc(hang::kBoundMs));
    raopservice_destroy(s);
    QCOMPARE(packets.size(), 1);

    // Stopped and destroyed while its key is still awaited: at once, and no RTSP server is made later.
    airplaysettings::setKeyHeldForTests(true);
    s = raopservice_init(nullptr, nullptr);
    raopservice_start(s);
    QCOMPARE(raopservice_wait_rtsp(s, 300), 0);
    log.mark();
    QElapsedTimer destroying;
    destroying.start();
    raopservice_destroy(s);
    QVERIFY(destroying.elapsed() < 10000);
    airplaysettings::setKeyHeldForTests(false);
    QVERIFY(airplaysettings::readOrCreateKey().startsWith("-----BEGIN RSA PRIVATE KEY-----"));
    QVERIFY(!log.text().contains(QStringLiteral("ZerUrev init")));
}

bool TestAirplayService::launchWithKeyFile(Demo &demo, const QString &keyPath, const QStringList &more)
{
    QSettings ini(platform::settingsIniPath(), QSettings::IniFormat);
    const QVariant keyFile = ini.value(QStringLiteral("Receiver/KeyFile"));
    ini.setValue(QStringLiteral("Receiver/KeyFile"), keyPath);
    ini.sync();
    const bool launched = demo.launch({m_rx->address()}, more);
    ini.setValue(QStringLiteral("Receiver/KeyFile"), keyFile);
    ini.sync();
    return launched;
}

void TestAirplayService::rtspWaitsForTheKey()
{
    // A first start: no key file yet, and making it is held.
    QTemporaryDir keys;
    const QString keyPath = keys.path() + QStringLiteral("/receiver_key.pem");
    Demo demo;
    QVERIFY(launchWithKeyFile(demo, keyPath, {QStringLiteral("--hold-key")}));

    // The stream server serves meanwhile; the RTSP server is not there yet.
    auto *stream = m_rx->make<ReverseStreamSide>();
    QVERIFY(stream->connectTo(fake::pcAddress(), demo.streamPort));
    stream->sendPacket(0x101, QByteArray(64, 'v'));
    QVERIFY(!demo.waitForLine(QStringLiteral("video_payload ") + m_rx->address() + QStringLiteral(" 64 257"), 10000)
                 .isEmpty());
    QVERIFY(demo.linesStartingWith(QStringLiteral("ports ")).isEmpty());
    QVERIFY(!QFile::exists(keyPath));

    // Let go: the key is made, then the RTSP server listens and answers with it.
    demo.write("release\n");
    const QString ports = demo.waitForLine(QStringLiteral("ports "), 60000);
    const quint16 rtspPort = quint16(ports.section(QLatin1Char(' '), 1, 1).toUInt());
    QVERIFY2(rtspPort != 0, qPrintable(ports));
    auto *rtsp = m_rx->make<ReverseRtspSide>();
    QVERIFY(rtsp->connectTo(fake::pcAddress(), rtspPort));
    const QByteArray challenge = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    rtsp->write(ReverseRtspSide::options(1, challenge.toBase64()));
    QVERIFY(rtsp->waitForResponses(1, hang::kBoundMs));
    QFile key(keyPath);
    QVERIFY(key.open(QIODevice::ReadOnly));
    QVERIFY(ReverseRtspSide::verifyAppleResponse(key.readAll(), challenge, addressBytes(fake::pcAddress()),
                                                 QByteArray::fromHex(QByteArray(kHardwareAddress).replace(':', "")),
                                                 rtsp->responses()[0].header("Apple-Response")));
    QVERIFY(demo.endWithin(20000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 0);
}

void TestAirplayService::endsWhileTheKeyIsMade_data()
{
    QTest::addColumn<bool>("held");
    QTest::newRow("held") << true;
    QTest::newRow("being made") << false;
}

void TestAirplayService::endsWhileTheKeyIsMade()
{
    // The program ends while its first key is held or still being made: it
    // ends at once and cleanly, leaving a whole key file or none.
    QFETCH(bool, held);
    QTemporaryDir keys;
    const QString keyPath = keys.path() + QStringLiteral("/receiver_key.pem");
    Demo demo;
    QVERIFY(launchWithKeyFile(demo, keyPath, held ? QStringList{QStringLiteral("--hold-key")} : QStringList()));
    QVERIFY(demo.endWithin(20000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 0);
    const QStringList left = QDir(keys.path()).entryList(QDir::Files | QDir::Hidden);
    if (held)
        QCOMPARE(left, QStringList());
    QVERIFY2(left.isEmpty() || left == QStringList{QStringLiteral("receiver_key.pem")}, qPrintable(left.join(' ')));
    if (!left.isEmpty()) {
        QFile key(keyPath);
        QVERIFY(key.open(QIODevice::ReadOnly));
        QVERIFY(key.readAll().trimmed().endsWith("-----END RSA PRIVATE KEY-----"));
    }
}

QTEST_GUILESS_MAIN(TestAirplayService)
#include "tst_airplay_service.moc"
