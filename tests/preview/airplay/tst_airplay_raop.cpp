// The RTSP request handler: the method table driven without sockets through
// the request parser, the audio set-up with real RTP, and one loopback run
// through the daemon with the fake receiver's RTSP client.
#include "preview/airplay/crypto.h"
#include "preview/airplay/netutils.h"
#include "preview/airplay/raop.h"

#include "tests/support/fake_reverseaudio.h"
#include "tests/support/fake_reversertsp.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/hangbound.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <plist/plist.h>
#include <sys/resource.h>
#include <unistd.h>

#include <optional>

using fake::ReverseAudioSide;
using fake::ReverseRtspSide;
using fake::RtspResponse;

namespace {

// Everything the handler calls back, in order ("setup 127.0.0.2", ...).
struct Calls {
    QMutex mutex;
    QWaitCondition changed;
    QStringList events;
    void add(const QString &e)
    {
        QMutexLocker lock(&mutex);
        events << e;
        changed.wakeAll();
    }
    QStringList all()
    {
        QMutexLocker lock(&mutex);
        return events;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        events.clear();
    }
    bool waitFor(const QString &prefix, int count, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&mutex);
        while (events.filter(QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix))).size()
               < count) {
            if (deadline.hasExpired())
                return false;
            changed.wait(&mutex, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
        }
        return true;
    }
} g_calls;

int g_owner = 0;

raop_callbacks_t table()
{
    raop_callbacks_t t{};
    t.video_setup = [](const char *peer) { g_calls.add(QStringLiteral("setup %1").arg(QLatin1String(peer))); };
    t.video_close = [](const char *peer) { g_calls.add(QStringLiteral("close %1").arg(QLatin1String(peer))); };
    t.stream_teardown = [](void *owner, const char *peer) {
        g_calls.add(QStringLiteral("teardown %1 %2").arg(owner == &g_owner ? "owner" : "other").arg(QLatin1String(peer)));
    };
    t.conn_heartbeat = [](const char *peer) { g_calls.add(QStringLiteral("heartbeat %1").arg(QLatin1String(peer))); };
    t.audio_init = [](void *, int, int, int) -> void * {
        g_calls.add(QStringLiteral("audio_init"));
        return nullptr;
    };
    t.audio_payload = [](void *, void *, const char *, const void *data, int length, int format) {
        const auto *p = static_cast<const unsigned char *>(data);
        g_calls.add(QStringLiteral("payload %1 %2 %3").arg(length >= 2 ? (p[0] << 8 | p[1]) : -1).arg(length).arg(format));
    };
    t.audio_destroy = [](void *, void *) { g_calls.add(QStringLiteral("audio_destroy")); };
    t.audio_flush = [](void *, void *) { g_calls.add(QStringLiteral("flush")); };
    t.audio_set_volume = [](void *, void *, float v) { g_calls.add(QStringLiteral("volume %1").arg(double(v))); };
    return t;
}

QByteArray pemOf(EVP_PKEY *pkey)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    QByteArray out(data, int(n));
    BIO_free(bio);
    return out;
}

QByteArray addressBytes(const QString &ipv4)
{
    in_addr a{};
    inet_pton(AF_INET, ipv4.toLatin1().constData(), &a);
    return QByteArray(reinterpret_cast<const char *>(&a), 4);
}

QByteArray audioPayload(quint16 seq)
{
    QByteArray p(40, 'a');
    p[0] = char(seq >> 8);
    p[1] = char(seq);
    return p;
}

QByteArray plistBin(plist_t root)
{
    char *bin = nullptr;
    uint32_t n = 0;
    plist_to_bin(root, &bin, &n);
    QByteArray out(bin, int(n));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}

// {"streams": [{"type": "110"}]}: the type as a string.
QByteArray typeAsString()
{
    plist_t root = plist_new_dict(), streams = plist_new_array(), s = plist_new_dict();
    plist_dict_set_item(s, "type", plist_new_string("110"));
    plist_array_append_item(streams, s);
    plist_dict_set_item(root, "streams", streams);
    return plistBin(root);
}

// {"streams": {"type": 110}}: no array.
QByteArray streamsNotAnArray()
{
    plist_t root = plist_new_dict(), s = plist_new_dict();
    plist_dict_set_item(s, "type", plist_new_uint(110));
    plist_dict_set_item(root, "streams", s);
    return plistBin(root);
}

} // namespace

class TestRaop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void methodTable_data();
    void methodTable();
    void callbacksOfTheStreams();
    void challengeAnswerWithoutMethodHandling();
    void audioSetupVolumeAndFlush();
    void audioSetupFailureIsAnError();
    void announceUnwrapsWithoutLoggingKeys();
    void digestAuthentication();
    void createNeedsAudioCallbacksAndAKey();
    void overLoopback();

private:
    // The handler's answer to request bytes, or null when it gives none.
    std::optional<RtspResponse> ask(const QByteArray &bytes, bool *close = nullptr);
    bool logged(const QString &text);

    EVP_PKEY *m_pkey = nullptr;
    QByteArray m_pem;
    raop_callbacks_t m_table{};
    raop_server_t *m_server = nullptr;
    raop_conn_t *m_conn = nullptr;
    fake::FakeReceiver *m_rx = nullptr;
    QMutex m_logMutex;
    QStringList m_log;
};

void TestRaop::initTestCase()
{
    m_pkey = EVP_RSA_gen(2048);
    m_pem = pemOf(m_pkey);
    m_table = table();
}

void TestRaop::cleanupTestCase() { EVP_PKEY_free(m_pkey); }

void TestRaop::init()
{
    g_calls.clear();
    m_log.clear();
    m_rx = new fake::FakeReceiver;
    m_server = raop_server_create(48, &m_table, m_pem.constData(), nullptr, &g_owner);
    QVERIFY(m_server);
    raop_server_set_log_level(m_server, 8);
    raop_server_set_log_callback(
        m_server,
        [](void *cls, int, const char *text) {
            auto *t = static_cast<TestRaop *>(cls);
            QMutexLocker lock(&t->m_logMutex);
            t->m_log << QString::fromUtf8(text);
        },
        this);
    raop_server_set_stream_port(m_server, 41030);
    const QByteArray local = addressBytes(QStringLiteral("192.0.2.1"));
    const QByteArray remote = addressBytes(m_rx->address());
    m_conn = raop_conn_create(m_server, reinterpret_cast<const unsigned char *>(local.constData()), 4,
                              reinterpret_cast<const unsigned char *>(remote.constData()), 4);
    QVERIFY(m_conn);
}

void TestRaop::cleanup()
{
    raop_conn_destroy(m_conn);
    m_conn = nullptr;
    delete m_rx;
    m_rx = nullptr;
    raop_server_destroy(m_server);
    m_server = nullptr;
}

std::optional<RtspResponse> TestRaop::ask(const QByteArray &bytes, bool *close)
{
    rtsp_request_t *request = rtsp_request_create();
    rtsp_request_feed(request, bytes.constData(), bytes.size());
    if (!rtsp_request_done(request)) {
        rtsp_request_free(request);
        return std::nullopt;
    }
    rtsp_response_t *response = nullptr;
    raop_conn_request(m_conn, request, &response);
    rtsp_request_free(request);
    if (!response)
        return std::nullopt;
    if (close)
        *close = rtsp_response_wants_close(response);
    int n = 0;
    const char *text = rtsp_response_text(response, &n);
    const QList<RtspResponse> r = fake::parseRtspResponses(QByteArray(text, n));
    rtsp_response_free(response);
    return r.size() == 1 ? std::optional<RtspResponse>(r[0]) : std::nullopt;
}

bool TestRaop::logged(const QString &text)
{
    QMutexLocker lock(&m_logMutex);
    return m_log.contains(text);
}

void TestRaop::methodTable_data()
{
    auto req = [](const QByteArray &method, const QByteArray &url, const QByteArray &body = QByteArray(),
                  const QList<QPair<QByteArray, QByteArray>> &more = {}) {
        QList<QPair<QByteArray, QByteArray>> h{{"CSeq", "7"}};
        h += more;
        return ReverseRtspSide::request(method, url, h, body);
    };
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("headers"); // "Name: value" present, "!Name" absent
    QTest::addColumn<QString>("body");        // described as a property list when it starts with "plist "
    QTest::addColumn<bool>("close");

    const QStringList always{"CSeq: 7", "Apple-Jack-Status: connected; type=analog"};
    QTest::newRow("OPTIONS") << req("OPTIONS", "*") << 200
                             << always + QStringList{"Public: ANNOUNCE, SETUP, RECORD, PAUSE, FLUSH, TEARDOWN, OPTIONS, "
                                                     "GET_PARAMETER, SET_PARAMETER",
                                                     "!Apple-Response", "!Content-Length"}
                             << QString() << false;
    QTest::newRow("POST /fp-setup") << req("POST", "/fp-setup", "fp data") << 200 << QStringList{"!Content-Length"}
                                    << QString() << false;
    QTest::newRow("POST /auth-setup echoes") << req("POST", "/auth-setup", QByteArray("auth\0data", 9)) << 200
                                             << QStringList{"Content-Length: 9"} << QStringLiteral("auth\\0data")
                                             << false;
    QTest::newRow("POST elsewhere") << req("POST", "/other", "x") << 200 << QStringList{"!Content-Length"}
                                    << QString() << false;
    QTest::newRow("RECORD") << req("RECORD", "rtsp://h/1") << 200 << always + QStringList{"Audio-Latency: 3750"}
                            << QString() << false;
    QTest::newRow("GET_PARAMETER") << req("GET_PARAMETER", "rtsp://h/1") << 200
                                   << QStringList{"Content-Type: text/parameters", "Content-Length: 15"}
                                   << QStringLiteral("Volume 1.000000") << false;
    QTest::newRow("PAUSE") << req("PAUSE", "rtsp://h/1") << 200 << always + QStringList{"!Public", "!Session"}
                           << QString() << false;
    QTest::newRow("SETUP without body") << req("SETUP", "rtsp://h/1") << 200 << QStringList{"!Session"}
                                        << QString() << false;
    QTest::newRow("SETUP of the screen")
        << ReverseRtspSide::setup(7, ReverseRtspSide::streamsBody(110, {{"mouse_style", 1}})) << 200
        << QStringList{"Session: DEADBEEF"}
        << QStringLiteral("plist {\"streams\": [{\"type\": uint 110, \"dataPort\": uint 41030}]}") << false;
    QTest::newRow("SETUP of an unknown type") << ReverseRtspSide::setup(7, ReverseRtspSide::streamsBody(111)) << 200
                                              << QStringList{"Session: DEADBEEF", "!Content-Length"} << QString()
                                              << false;
    QTest::newRow("SETUP malformed property list") << ReverseRtspSide::setup(7, "bplist00 not really") << 200
                                                   << QStringList{"Session: DEADBEEF", "!Content-Length"}
                                                   << QString() << false;
    QTest::newRow("SETUP type of another kind") << ReverseRtspSide::setup(7, typeAsString()) << 200
                                                << QStringList{"Session: DEADBEEF", "!Content-Length"} << QString()
                                                << false;
    QTest::newRow("SETUP streams not an array") << ReverseRtspSide::setup(7, streamsNotAnArray()) << 200
                                                << QStringList{"Session: DEADBEEF", "!Content-Length"} << QString()
                                                << false;
    QTest::newRow("TEARDOWN without body") << req("TEARDOWN", "rtsp://h/1") << 200 << QStringList{"Connection: close"}
                                           << QString() << true;
    QTest::newRow("SET_PARAMETER without audio") << ReverseRtspSide::setParameter(7, "text/parameters", "volume: -3")
                                                 << 200 << always << QString() << false;
    QTest::newRow("SET_PARAMETER without type") << req("SET_PARAMETER", "rtsp://h/1", "volume: -3") << 200 << always
                                                << QString() << false;
    QTest::newRow("FLUSH without audio") << ReverseRtspSide::flush(7, "seq=5") << 200 << always << QString() << false;
}

void TestRaop::methodTable()
{
    QFETCH(QByteArray, request);
    QFETCH(int, code);
    QFETCH(QStringList, headers);
    QFETCH(QString, body);
    QFETCH(bool, close);
    bool wantsClose = false;
    const std::optional<RtspResponse> r = ask(request, &wantsClose);
    QVERIFY(r);
    QCOMPARE(r->code, code);
    QCOMPARE(r->version, QByteArray("RTSP/1.0"));
    for (const QString &h : headers) {
        if (h.startsWith(QLatin1Char('!'))) {
            QVERIFY2(!r->hasHeader(h.mid(1).toLatin1()), qPrintable(h));
        } else {
            const QString name = h.section(QStringLiteral(": "), 0, 0);
            QCOMPARE(QString::fromLatin1(r->header(name.toLatin1())), h.section(QStringLiteral(": "), 1));
        }
    }
    if (body.startsWith(QLatin1String("plist ")))
        QCOMPARE(fake::describePlist(r->body), body.mid(6));
    else
        QCOMPARE(QString::fromLatin1(r->body.constData(), r->body.size()).replace(QLatin1Char('\0'), QStringLiteral("\\0")), body);
    QCOMPARE(wantsClose, close);
}

void TestRaop::callbacksOfTheStreams()
{
    const QString peer = m_rx->address();
    QVERIFY(!ask(ReverseRtspSide::request("OPTIONS", "*", {})));                       // no CSeq: no answer
    QVERIFY(!ask(ReverseRtspSide::request("GET_PARAMETER", "rtsp://h/1", {{"X", "1"}}))); // likewise
    QVERIFY(ask(ReverseRtspSide::options(1)));
    QVERIFY(ask(ReverseRtspSide::setup(2, ReverseRtspSide::streamsBody(110))));
    QVERIFY(ask(ReverseRtspSide::setup(3, ReverseRtspSide::streamsBody(110))));
    QVERIFY(ask(ReverseRtspSide::teardown(4, ReverseRtspSide::streamsBody(110))));
    QVERIFY(ask(ReverseRtspSide::teardown(5, ReverseRtspSide::streamsBody(119))));
    QVERIFY(ask(ReverseRtspSide::teardown(6)));
    QVERIFY(ask(ReverseRtspSide::teardown(7, "not a property list")));
    QCOMPARE(g_calls.all(), (QStringList{"heartbeat " + peer, "setup " + peer, "setup " + peer, "close " + peer,
                                         "teardown owner " + peer}));
}

void TestRaop::challengeAnswerWithoutMethodHandling()
{
    const unsigned char hw[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    unsigned short port = 0;
    QCOMPARE(raop_server_start(m_server, &port, reinterpret_cast<const char *>(hw), 6, nullptr), 1);
    QByteArray challenge(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(challenge.data()), 16);
    QByteArray text = challenge.toBase64();
    text.replace("=", "");
    const std::optional<RtspResponse> r = ask(ReverseRtspSide::options(3, text));
    QVERIFY(r);
    QCOMPARE(r->code, 200);
    QVERIFY(!r->hasHeader("Public"));
    QCOMPARE(r->header("CSeq"), QByteArray("3"));
    QVERIFY(ReverseRtspSide::verifyAppleResponse(m_pem, challenge, addressBytes(QStringLiteral("192.0.2.1")),
                                                 QByteArray(reinterpret_cast<const char *>(hw), 6),
                                                 r->header("Apple-Response")));
    QCOMPARE(g_calls.all(), QStringList{"heartbeat " + m_rx->address()});

    // A challenge on SETUP: answered, and the stream is not set up.
    const QByteArray setup = ReverseRtspSide::request(
        "SETUP", "rtsp://h/1", {{"CSeq", "4"}, {"Apple-Challenge", text}}, ReverseRtspSide::streamsBody(110));
    const std::optional<RtspResponse> s = ask(setup);
    QVERIFY(s && !s->header("Apple-Response").isEmpty() && !s->hasHeader("Session"));
    QCOMPARE(g_calls.all().size(), 1);

    // A challenge that is not Base64 leaves the answer empty.
    const std::optional<RtspResponse> bad = ask(ReverseRtspSide::options(5, "%%%"));
    QVERIFY(bad);
    QCOMPARE(bad->header("Apple-Response"), QByteArray(""));
}

void TestRaop::audioSetupVolumeAndFlush()
{
    auto *audio = m_rx->make<ReverseAudioSide>();
    const std::optional<RtspResponse> r =
        ask(ReverseRtspSide::setup(1, ReverseRtspSide::streamsBody(96, {{"audioFormat", 0x1000}, {"controlPort", 6001}})));
    QVERIFY(r);
    QCOMPARE(r->code, 200);
    QCOMPARE(r->header("Session"), QByteArray("DEADBEEF"));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^\\{\"streams\": \\[\\{\"type\": uint 96, \"dataPort\": uint (\\d+), "
                                          "\"controlPort\": uint (\\d+)\\}\\]\\}$"))
            .match(fake::describePlist(r->body));
    QVERIFY2(m.hasMatch(), qPrintable(fake::describePlist(r->body)));
    const quint16 data = quint16(m.captured(1).toUInt());
    QVERIFY(data != 0 && m.captured(2).toUInt() != 0);
    QVERIFY(g_calls.waitFor(QStringLiteral("audio_init"), 1, hang::kBoundMs));

    for (quint16 seq : {1, 3, 2, 4})
        audio->sendRtp(fake::pcAddress(), data, seq, audioPayload(seq));
    QVERIFY(g_calls.waitFor(QStringLiteral("payload 4 "), 1, hang::kBoundMs));
    QCOMPARE(g_calls.all().filter(QStringLiteral("payload")),
             (QStringList{"payload 1 40 4", "payload 3 40 4", "payload 4 40 4"}));

    QVERIFY(ask(ReverseRtspSide::setParameter(2, "text/parameters", "volume: 10.0")));
    QVERIFY(g_calls.waitFor(QStringLiteral("volume 0"), 1, hang::kBoundMs));
    QVERIFY(ask(ReverseRtspSide::setParameter(3, "text/parameters", "volume: -200")));
    QVERIFY(g_calls.waitFor(QStringLiteral("volume -144"), 1, hang::kBoundMs));
    QVERIFY(ask(ReverseRtspSide::setParameter(4, "text/parameters", "volume: loud")));
    QVERIFY(ask(ReverseRtspSide::setParameter(5, "text/parameters", "progress: 1/2/3")));
    QVERIFY(ask(ReverseRtspSide::setParameter(6, "image/jpeg", QByteArray(100, 'j'))));
    QVERIFY(logged(QStringLiteral("Got image data of 100 bytes")));
    QVERIFY(!logged(QStringLiteral("RAOP not initialized at SET_PARAMETER")));

    // FLUSH to 1234: older numbers are late; then one without "seq=" empties.
    QVERIFY(ask(ReverseRtspSide::flush(7, "seq=1234;rtptime=0")));
    QVERIFY(g_calls.waitFor(QStringLiteral("flush"), 1, hang::kBoundMs));
    for (quint16 seq : {1233, 1234, 1235})
        audio->sendRtp(fake::pcAddress(), data, seq, audioPayload(seq));
    QVERIFY(g_calls.waitFor(QStringLiteral("payload 1235 "), 1, hang::kBoundMs));
    QVERIFY(!g_calls.all().contains(QStringLiteral("payload 1233 40 4")));
    QVERIFY(logged(QStringLiteral("Flush with RTP-Info: seq=1234;rtptime=0")));
    QVERIFY(ask(ReverseRtspSide::flush(8, "rtptime=5")));
    QVERIFY(g_calls.waitFor(QStringLiteral("flush"), 2, hang::kBoundMs));
    audio->sendRtp(fake::pcAddress(), data, 7, audioPayload(7));
    QVERIFY(g_calls.waitFor(QStringLiteral("payload 7 "), 1, hang::kBoundMs));

    // A second audio SETUP without a format replaces the receiver: AAC, no samples.
    const std::optional<RtspResponse> again = ask(ReverseRtspSide::setup(9, ReverseRtspSide::streamsBody(96)));
    QVERIFY(again && again->code == 200);
    QVERIFY(g_calls.waitFor(QStringLiteral("audio_destroy"), 1, hang::kBoundMs));
    const quint16 data2 = quint16(QRegularExpression(QStringLiteral("dataPort\": uint (\\d+)"))
                                      .match(fake::describePlist(again->body))
                                      .captured(1)
                                      .toUInt());
    audio->sendRtp(fake::pcAddress(), data2, 50, audioPayload(50));
    QVERIFY(g_calls.waitFor(QStringLiteral("payload -1 0 2"), 1, hang::kBoundMs));
    QVERIFY(logged(QStringLiteral("conn->raop_rtp create aacdecoder\n")));
}

void TestRaop::audioSetupFailureIsAnError()
{
    // Leave no descriptor free, so the audio sockets cannot be made.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(probe >= 0);
    ::close(probe);
    rlimit tight = saved;
    tight.rlim_cur = rlim_t(probe);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &tight), 0);
    const std::optional<RtspResponse> r =
        ask(ReverseRtspSide::setup(1, ReverseRtspSide::streamsBody(96, {{"audioFormat", 0x1000}})));
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &saved), 0);

    QVERIFY(r);
    QCOMPARE(r->code, 500);
    QCOMPARE(r->header("CSeq"), QByteArray("1"));
    QVERIFY(!r->hasHeader("Session"));
    QVERIFY(r->body.isEmpty());
    QVERIFY(logged(QStringLiteral("Initializing sockets failed")));
    // Nothing half made: the next SET_PARAMETER finds no receiver.
    QVERIFY(ask(ReverseRtspSide::setParameter(2, "text/parameters", "volume: -3")));
    QVERIFY(logged(QStringLiteral("RAOP not initialized at SET_PARAMETER")));
}

void TestRaop::announceUnwrapsWithoutLoggingKeys()
{
    QByteArray aes(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(aes.data()), 16);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(m_pkey, nullptr);
    unsigned char wrapped[256];
    size_t n = sizeof wrapped;
    QVERIFY(EVP_PKEY_encrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) > 0
            && EVP_PKEY_CTX_set_rsa_oaep_md(ctx, EVP_sha1()) > 0
            && EVP_PKEY_encrypt(ctx, wrapped, &n, reinterpret_cast<const unsigned char *>(aes.constData()), 16) > 0);
    EVP_PKEY_CTX_free(ctx);
    QByteArray key = QByteArray(reinterpret_cast<char *>(wrapped), int(n)).toBase64();
    key.replace("=", "");
    const QByteArray iv = QByteArray("0123456789abcdef").toBase64();
    const QByteArray sdp = "v=0\r\no=iTunes 1 0 IN IP4 192.0.2.2\r\ns=iTunes\r\nc=IN IP4 192.0.2.2\r\nt=0 0\r\n"
                           "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 mpeg4-generic/44100/2\r\n"
                           "a=fmtp:96 mode=AAC-eld; constantDuration=480\r\na=rsaaeskey:"
                           + key + "\r\na=aesiv:" + iv + "\r\n";
    const std::optional<RtspResponse> r = ask(ReverseRtspSide::request(
        "ANNOUNCE", "rtsp://192.0.2.1/1", {{"CSeq", "2"}, {"Content-Type", "application/sdp"}}, sdp));
    QVERIFY(r);
    QCOMPARE(r->code, 200);
    QVERIFY(logged(QStringLiteral("aeskeylen: 16")));
    QVERIFY(logged(QStringLiteral("aesivlen: 16")));
    QVERIFY(logged(QStringLiteral("rsaaeskey: <%1 characters>").arg(key.size())));
    QVERIFY(logged(QStringLiteral("fmtp: 96 mode=AAC-eld; constantDuration=480")));
    QMutexLocker lock(&m_logMutex);
    for (const QString &line : m_log) {
        QVERIFY2(!line.contains(QString::fromLatin1(key.left(24))), qPrintable(line));
        QVERIFY2(!line.contains(QString::fromLatin1(iv.left(12))), qPrintable(line));
    }
    lock.unlock();
    // ANNOUNCE made a receiver (not started): parameters reach it.
    QVERIFY(ask(ReverseRtspSide::setParameter(3, "application/x-dmap-tagged", "meta")));
    QVERIFY(logged(QStringLiteral("Got metadata of 4 bytes")));
    QVERIFY(!logged(QStringLiteral("RAOP not initialized at SET_PARAMETER metadata")));
    QVERIFY(!g_calls.all().contains(QStringLiteral("audio_init")));
}

void TestRaop::digestAuthentication()
{
    unsigned short port = 0;
    QCOMPARE(raop_server_start(m_server, &port, "\x02\0\0\0\0\x01", 6, QByteArray(65, 'p').constData()), -1);
    QCOMPARE(raop_server_start(m_server, &port, "\x02\0\0\0\0\x01\x02", 7, nullptr), -1);
    QCOMPARE(raop_server_start(m_server, &port, "\x02\0\0\0\0\x01", 6, "open sesame"), 1);

    const QByteArray setup = ReverseRtspSide::setup(1, ReverseRtspSide::streamsBody(110));
    const std::optional<RtspResponse> refused = ask(setup);
    QVERIFY(refused);
    QCOMPARE(refused->code, 401);
    QCOMPARE(refused->reason, QByteArray("Unauthorized"));
    QCOMPARE(refused->header("CSeq"), QByteArray("1"));
    QVERIFY(!refused->hasHeader("Session"));
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Digest realm=\"airplay\", nonce=\"([0-9a-f]{32})\"$"))
            .match(QString::fromLatin1(refused->header("WWW-Authenticate")));
    QVERIFY(m.hasMatch());
    QVERIFY(g_calls.all().isEmpty());

    // OPTIONS needs no password.
    QCOMPARE(ask(ReverseRtspSide::options(2))->code, 200);

    auto md5 = [](const QByteArray &s) { return QCryptographicHash::hash(s, QCryptographicHash::Md5).toHex(); };
    const QByteArray nonce = m.captured(1).toLatin1(), uri = "rtsp://" + fake::pcAddress().toLatin1() + "/1";
    const QByteArray response =
        md5(md5("iTunes:airplay:open sesame") + ':' + nonce + ':' + md5("SETUP:" + uri));
    const QByteArray authorization = "Digest username=\"iTunes\", realm=\"airplay\", nonce=\"" + nonce + "\", uri=\""
                                     + uri + "\", response=\"" + response + "\"";
    const QByteArray authorized =
        ReverseRtspSide::request("SETUP", uri, {{"CSeq", "3"}, {"Authorization", authorization}},
                                 ReverseRtspSide::streamsBody(110));
    const std::optional<RtspResponse> ok = ask(authorized);
    QVERIFY(ok);
    QCOMPARE(ok->code, 200);
    QCOMPARE(ok->header("Session"), QByteArray("DEADBEEF"));
    QCOMPARE(g_calls.all(), (QStringList{"heartbeat " + m_rx->address(), "setup " + m_rx->address()}));
    QVERIFY(logged(QStringLiteral("Authorization: <%1 characters>").arg(authorization.size())));
    QMutexLocker lock(&m_logMutex);
    for (const QString &line : m_log)
        QVERIFY2(!line.contains(QString::fromLatin1(response)) && !line.contains(QStringLiteral("open sesame")),
                 qPrintable(line));
}

void TestRaop::createNeedsAudioCallbacksAndAKey()
{
    raop_callbacks_t partial = m_table;
    partial.audio_destroy = nullptr;
    QVERIFY(!raop_server_create(48, &partial, m_pem.constData(), nullptr, nullptr));
    QVERIFY(!raop_server_create(48, &m_table, "not a key", nullptr, nullptr));
    QVERIFY(!raop_server_create(48, &m_table, nullptr, nullptr, nullptr));
    QVERIFY(!raop_server_create_from_keyfile(48, &m_table, "/nonexistent/key.pem", nullptr));
}

void TestRaop::overLoopback()
{
    peerlist_t *peers = peerlist_create();
    const QByteArray rx = m_rx->address().toLatin1();
    const char *const list[] = {rx.constData()};
    peerlist_set(peers, list, 1);
    raop_server_set_peerlist(m_server, peers);
    const unsigned char hw[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
    unsigned short port = 0;
    QCOMPARE(raop_server_start(m_server, &port, reinterpret_cast<const char *>(hw), 6, nullptr), 1);
    QVERIFY(raop_server_is_running(m_server));

    auto *c = m_rx->make<ReverseRtspSide>();
    QVERIFY(c->connectTo(fake::pcAddress(), port));
    const QByteArray challenge = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    c->write(ReverseRtspSide::options(1, challenge.toBase64()) + ReverseRtspSide::setup(2, ReverseRtspSide::streamsBody(110)));
    QVERIFY(c->waitForResponses(2, hang::kBoundMs));
    const QList<RtspResponse> r = c->responses();
    QVERIFY(ReverseRtspSide::verifyAppleResponse(m_pem, challenge, addressBytes(fake::pcAddress()),
                                                 QByteArray(reinterpret_cast<const char *>(hw), 6),
                                                 r[0].header("Apple-Response")));
    QCOMPARE(fake::describePlist(r[1].body), QStringLiteral("{\"streams\": [{\"type\": uint 110, \"dataPort\": uint 41030}]}"));

    c->write(ReverseRtspSide::teardown(3, ReverseRtspSide::streamsBody(119)) + ReverseRtspSide::options(4));
    QVERIFY(c->waitForClosedByPc(hang::kBoundMs));
    QCOMPARE(c->responses().size(), 3);
    QCOMPARE(c->responses()[2].header("Connection"), QByteArray("close"));
    QCOMPARE(g_calls.all().filter(QStringLiteral("teardown")), QStringList{"teardown owner " + m_rx->address()});
    QCOMPARE(g_calls.all().filter(QStringLiteral("heartbeat")).size(), 1);

    raop_server_stop(m_server);
    QVERIFY(!raop_server_is_running(m_server));
    peerlist_free(peers);
}

QTEST_GUILESS_MAIN(TestRaop)
#include "tst_airplay_raop.moc"
