// The RTSP message layer (request parser, response builder) and the daemon
// that serves it, driven over loopback by the fake receiver's RTSP client.
#include "preview/airplay/httpd.h"
#include "preview/airplay/netutils.h"
#include "preview/airplay/raop_log.h"
#include "preview/airplay/rtsp_request.h"
#include "preview/airplay/rtsp_response.h"

#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/fake_reversertsp.h"

#include <QMutex>
#include <QtTest>

#include <atomic>

using fake::ReverseRtspSide;
using fake::RtspResponse;

namespace {

struct Parsed {
    bool done = false;
    bool failed = false;
    QByteArray error, method, url, body;
    int left = 0;
};

Parsed parseAll(const QByteArray &bytes)
{
    rtsp_request_t *r = rtsp_request_create();
    Parsed p;
    p.left = rtsp_request_feed(r, bytes.constData(), bytes.size());
    p.done = rtsp_request_done(r);
    p.failed = rtsp_request_failed(r);
    p.error = rtsp_request_error_name(r);
    p.method = rtsp_request_method(r);
    p.url = rtsp_request_url(r);
    int n = 0;
    const char *b = rtsp_request_body(r, &n);
    p.body = QByteArray(b, n);
    rtsp_request_free(r);
    return p;
}

// The daemon's hooks: every request is answered 200 with its CSeq and
// method, its body echoed. "/silent" gets no answer, "/close" asks for the
// connection to be closed, "/big" gets a body of 32 MiB,
// more than the sockets on both ends hold. The body is made once, outside
// the daemon's thread: making it there would delay every other connection
// by the test's own work (seconds on a busy machine).
const QByteArray &bigBody()
{
    static const QByteArray big(32 * 1024 * 1024, 'b');
    return big;
}

struct Hooks {
    QMutex mutex;
    QList<QByteArray> requests; // "METHOD url body"
    std::atomic<int> opened{0}, destroyed{0};
    QList<QPair<int, QByteArray>> log;

    static void *init(void *opaque, const unsigned char *, int, const unsigned char *remote, int remoteLength)
    {
        auto *h = static_cast<Hooks *>(opaque);
        ++h->opened;
        Q_UNUSED(remote)
        Q_UNUSED(remoteLength)
        return h;
    }
    static void request(void *context, rtsp_request_t *request, rtsp_response_t **response)
    {
        auto *h = static_cast<Hooks *>(context);
        int n = 0;
        const char *body = rtsp_request_body(request, &n);
        const QByteArray url = rtsp_request_url(request);
        {
            QMutexLocker lock(&h->mutex);
            h->requests << QByteArray(rtsp_request_method(request)) + ' ' + url + ' ' + QByteArray(body, n);
        }
        if (url == "/silent")
            return;
        *response = rtsp_response_create("RTSP/1.0", 200, "OK");
        const char *cseq = rtsp_request_header(request, "cseq");
        rtsp_response_header(*response, "CSeq", cseq ? cseq : "");
        rtsp_response_header(*response, "X-Method", rtsp_request_method(request));
        if (url == "/close")
            rtsp_response_set_close(*response, 1);
        if (url == "/big") {
            const QByteArray &big = bigBody();
            rtsp_response_end(*response, big.constData(), big.size());
        } else {
            rtsp_response_end(*response, body, n);
        }
    }
    static void destroy(void *context) { ++static_cast<Hooks *>(context)->destroyed; }
    static void logLine(void *cls, int level, const char *text)
    {
        auto *h = static_cast<Hooks *>(cls);
        QMutexLocker lock(&h->mutex);
        h->log.append({level, QByteArray(text)});
    }

    int requestCount()
    {
        QMutexLocker lock(&mutex);
        return requests.size();
    }
    bool logged(const QByteArray &text)
    {
        QMutexLocker lock(&mutex);
        for (const auto &l : log)
            if (l.second == text)
                return true;
        return false;
    }
};

QByteArray options(int cseq, const QByteArray &url = "*")
{
    return ReverseRtspSide::request("OPTIONS", url, {{"CSeq", QByteArray::number(cseq)}});
}

} // namespace

class TestAirplayRtsp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void parserSplitsAtEveryOffset_data();
    void parserSplitsAtEveryOffset();
    void parserStopsAfterEachMessage();
    void parserErrors_data();
    void parserErrors();
    void parserBodyBound();
    void parserHeaders();
    void responseText();

    void pipelinedRequestsAnsweredInOrder();
    void requestByteByByteAnsweredOnce();
    void invalidMethodClosesWithLogLine();
    void overLargeContentLengthRefused();
    void noAnswerKeepsTheConnection();
    void closeRequestedByTheAnswer();
    void connectionLimit();
    void otherPeerClosedAtOnce();
    void slowReaderDoesNotHoldOthers();
    void dropAllAndRestart();

private:
    ReverseRtspSide *connectClient(fake::FakeReceiver *rx);
    void startDaemon(int limit = 48);

    Hooks *m_hooks = nullptr;
    raop_log_t *m_log = nullptr;
    peerlist_t *m_peers = nullptr;
    httpd_t *m_httpd = nullptr;
    unsigned short m_port = 0;
    fake::FakeReceiver *m_rx = nullptr;
};

void TestAirplayRtsp::init()
{
    m_hooks = new Hooks;
    m_log = raop_log_create();
    raop_log_set_level(m_log, 8);
    raop_log_set_callback(m_log, Hooks::logLine, m_hooks);
    m_peers = peerlist_create();
    m_rx = new fake::FakeReceiver;
    const QByteArray rx = m_rx->address().toLatin1();
    const char *const list[] = {rx.constData()};
    peerlist_set(m_peers, list, 1);
}

void TestAirplayRtsp::cleanup()
{
    delete m_rx; // its clients first
    m_rx = nullptr;
    httpd_free(m_httpd);
    m_httpd = nullptr;
    peerlist_free(m_peers);
    raop_log_free(m_log);
    delete m_hooks;
}

void TestAirplayRtsp::startDaemon(int limit)
{
    const httpd_callbacks_t callbacks{m_hooks, Hooks::init, Hooks::request, Hooks::destroy};
    m_httpd = httpd_create(m_log, &callbacks, limit);
    QVERIFY(m_httpd);
    httpd_set_peerlist(m_httpd, m_peers);
    m_port = 0;
    QCOMPARE(httpd_start(m_httpd, &m_port), 1);
    QVERIFY(m_port != 0);
    QCOMPARE(httpd_start(m_httpd, &m_port), 0);
}

ReverseRtspSide *TestAirplayRtsp::connectClient(fake::FakeReceiver *rx)
{
    auto *c = rx->make<ReverseRtspSide>();
    if (!c->connectTo(fake::pcAddress(), m_port))
        return nullptr;
    return c;
}

void TestAirplayRtsp::parserSplitsAtEveryOffset_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("url");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("no body") << QByteArray("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n\r\n") << QByteArray("OPTIONS")
                             << QByteArray("*") << QByteArray();
    QTest::newRow("content length")
        << QByteArray("SET_PARAMETER rtsp://192.0.2.1/1 RTSP/1.0\r\nCSeq: 7\r\nContent-Length: 13\r\n\r\n"
                      "volume: -10.5")
        << QByteArray("SET_PARAMETER") << QByteArray("rtsp://192.0.2.1/1") << QByteArray("volume: -10.5");
    QTest::newRow("chunked with extension and trailer")
        << QByteArray("POST /auth-setup HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4\r\nWiki\r\n5;name=value\r\npedia\r\nA\r\n in chunks\r\n0\r\nX-Trailer: t\r\n\r\n")
        << QByteArray("POST") << QByteArray("/auth-setup") << QByteArray("Wikipedia in chunks");
    QTest::newRow("bare line feeds, leading empty lines")
        << QByteArray("\r\n\nRECORD rtsp://h/1 RTSP/1.0\nCSeq: 3\nContent-Length: 2\n\nok") << QByteArray("RECORD")
        << QByteArray("rtsp://h/1") << QByteArray("ok");
}

void TestAirplayRtsp::parserSplitsAtEveryOffset()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, body);
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        rtsp_request_t *r = rtsp_request_create();
        int left = rtsp_request_feed(r, bytes.constData(), cut);
        QCOMPARE(left, 0);
        QCOMPARE(bool(rtsp_request_done(r)), cut == bytes.size());
        // The rest one byte at a time.
        for (int i = cut; i < bytes.size(); ++i) {
            QVERIFY(!rtsp_request_done(r));
            left = rtsp_request_feed(r, bytes.constData() + i, 1);
            QCOMPARE(left, 0);
        }
        QVERIFY2(rtsp_request_done(r), qPrintable(QStringLiteral("cut at %1").arg(cut)));
        QVERIFY(!rtsp_request_failed(r));
        QCOMPARE(QByteArray(rtsp_request_method(r)), method);
        QCOMPARE(QByteArray(rtsp_request_url(r)), url);
        int n = 0;
        const char *b = rtsp_request_body(r, &n);
        QCOMPARE(QByteArray(b, n), body);
        rtsp_request_free(r);
    }
}

void TestAirplayRtsp::parserStopsAfterEachMessage()
{
    const QByteArray first = options(1);
    const QByteArray second = ReverseRtspSide::request("ANNOUNCE", "rtsp://h/2", {{"CSeq", "2"}}, "v=0\r\n");
    const QByteArray both = first + second;
    rtsp_request_t *r = rtsp_request_create();
    QCOMPARE(rtsp_request_feed(r, both.constData(), both.size()), second.size());
    QVERIFY(rtsp_request_done(r));
    QCOMPARE(QByteArray(rtsp_request_method(r)), QByteArray("OPTIONS"));
    // A finished request takes nothing more.
    QCOMPARE(rtsp_request_feed(r, second.constData(), second.size()), second.size());
    rtsp_request_free(r);

    const Parsed p = parseAll(both.right(second.size()));
    QVERIFY(p.done);
    QCOMPARE(p.method, QByteArray("ANNOUNCE"));
    QCOMPARE(p.body, QByteArray("v=0\r\n"));
    QCOMPARE(p.left, 0);
}

void TestAirplayRtsp::parserErrors_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("unknown method") << QByteArray("FOO / RTSP/1.0\r\n") << QByteArray("HPE_INVALID_METHOD");
    QTest::newRow("method in lower case") << QByteArray("options * RTSP/1.0\r\n") << QByteArray("HPE_INVALID_METHOD");
    QTest::newRow("method prefix only") << QByteArray("OPTION * RTSP/1.0\r\n") << QByteArray("HPE_INVALID_METHOD");
    QTest::newRow("other protocol") << QByteArray("OPTIONS * SIP/2.0\r\n\r\n") << QByteArray("HPE_INVALID_VERSION");
    QTest::newRow("no version") << QByteArray("OPTIONS *\r\n\r\n") << QByteArray("HPE_INVALID_VERSION");
    QTest::newRow("version without minor") << QByteArray("OPTIONS * RTSP/1.\r\n\r\n")
                                           << QByteArray("HPE_INVALID_VERSION");
    QTest::newRow("control byte in url") << QByteArray("GET /a\x01 HTTP/1.1\r\n\r\n") << QByteArray("HPE_INVALID_URL");
    QTest::newRow("carriage return alone") << QByteArray("OPTIONS * RTSP/1.0\rX") << QByteArray("HPE_LF_EXPECTED");
    QTest::newRow("blank in header name") << QByteArray("OPTIONS * RTSP/1.0\r\nC Seq: 1\r\n\r\n")
                                          << QByteArray("HPE_INVALID_HEADER_TOKEN");
    QTest::newRow("folded header") << QByteArray("OPTIONS * RTSP/1.0\r\nCSeq: 1\r\n 2\r\n\r\n")
                                   << QByteArray("HPE_INVALID_HEADER_TOKEN");
    QTest::newRow("zero byte in value") << QByteArray(QByteArray("OPTIONS * RTSP/1.0\r\nCSeq: 1") + '\0' + " 2\r\n\r\n")
                                        << QByteArray("HPE_INVALID_HEADER_TOKEN");
    QTest::newRow("length not a number") << QByteArray("POST / RTSP/1.0\r\nContent-Length: 12a\r\n\r\n")
                                         << QByteArray("HPE_INVALID_CONTENT_LENGTH");
    QTest::newRow("negative length") << QByteArray("POST / RTSP/1.0\r\nContent-Length: -1\r\n\r\n")
                                     << QByteArray("HPE_INVALID_CONTENT_LENGTH");
    QTest::newRow("two lengths") << QByteArray("POST / RTSP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n")
                                 << QByteArray("HPE_INVALID_CONTENT_LENGTH");
    QTest::newRow("length over the bound")
        << QByteArray("POST / RTSP/1.0\r\nContent-Length: 1048577\r\n\r\n") << QByteArray("HPE_INVALID_CONTENT_LENGTH");
    QTest::newRow("length of twenty digits")
        << QByteArray("POST / RTSP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n")
        << QByteArray("HPE_INVALID_CONTENT_LENGTH");
    QTest::newRow("chunk size not hex") << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n")
                                        << QByteArray("HPE_INVALID_CHUNK_SIZE");
    QTest::newRow("chunk size overflow")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffffffff\r\n")
        << QByteArray("HPE_INVALID_CHUNK_SIZE");
    QTest::newRow("chunks over the bound")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n80000\r\n" + QByteArray(0x80000, 'x')
                      + "\r\n80001\r\n")
        << QByteArray("HPE_INVALID_CHUNK_SIZE");
    QTest::newRow("chunk without its line end")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nxy") << QByteArray("HPE_LF_EXPECTED");
    QTest::newRow("header block over 81920 bytes")
        << QByteArray("OPTIONS * RTSP/1.0\r\nX-Long: " + QByteArray(81920, 'a') + "\r\n\r\n")
        << QByteArray("HPE_HEADER_OVERFLOW");
    QTest::newRow("endless empty lines") << QByteArray(90000, '\n') << QByteArray("HPE_HEADER_OVERFLOW");
    QTest::newRow("endless chunk extension")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + QByteArray(90000, 'e'))
        << QByteArray("HPE_HEADER_OVERFLOW");
}

void TestAirplayRtsp::parserErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, error);
    const Parsed whole = parseAll(bytes);
    QVERIFY(whole.failed);
    QVERIFY(!whole.done);
    QCOMPARE(whole.error, error);
    QCOMPARE(whole.left, 0);

    // Fed in small pieces it fails the same way, and stays failed.
    rtsp_request_t *r = rtsp_request_create();
    for (int i = 0; i < bytes.size(); i += 7)
        rtsp_request_feed(r, bytes.constData() + i, qMin(7, bytes.size() - i));
    QVERIFY(rtsp_request_failed(r));
    QCOMPARE(QByteArray(rtsp_request_error_name(r)), error);
    QCOMPARE(rtsp_request_feed(r, "OPTIONS * RTSP/1.0\r\n\r\n", 22), 0);
    QVERIFY(rtsp_request_failed(r));
    rtsp_request_free(r);
}

void TestAirplayRtsp::parserBodyBound()
{
    const QByteArray body(RTSP_REQUEST_MAX_BODY, 'x');
    const Parsed p =
        parseAll("POST /auth-setup RTSP/1.0\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QVERIFY(p.done);
    QCOMPARE(p.body.size(), body.size());
}

void TestAirplayRtsp::parserHeaders()
{
    const QByteArray bytes = "SETUP rtsp://h/1 RTSP/1.0\r\n"
                             "CSeq:   5  \r\n"
                             "Apple-Challenge:\tabc\r\n"
                             "cseq: 6\r\n"
                             "Empty:\r\n"
                             "\r\n";
    rtsp_request_t *r = rtsp_request_create();
    QCOMPARE(rtsp_request_feed(r, bytes.constData(), bytes.size()), 0);
    QVERIFY(rtsp_request_done(r));
    QCOMPARE(QByteArray(rtsp_request_header(r, "CSEQ")), QByteArray("5")); // first one wins, blanks trimmed
    QCOMPARE(QByteArray(rtsp_request_header(r, "apple-challenge")), QByteArray("abc"));
    QCOMPARE(QByteArray(rtsp_request_header(r, "Empty")), QByteArray(""));
    QVERIFY(!rtsp_request_header(r, "Missing"));
    int n = -1;
    QVERIFY(!rtsp_request_body(r, &n));
    QCOMPARE(n, 0);
    rtsp_request_free(r);

    QCOMPARE(QByteArray(rtsp_method_name(0)), QByteArray("DELETE"));
    QCOMPARE(QByteArray(rtsp_method_name(36)), QByteArray("FLUSH"));
    QCOMPARE(QByteArray(rtsp_method_name(37)), QByteArray("<unknown>"));
}

void TestAirplayRtsp::responseText()
{
    rtsp_response_t *r = rtsp_response_create("RTSP/1.0", 200, "OK");
    rtsp_response_header(r, "CSeq", "1");
    rtsp_response_header(r, "X-Echo", "a\r\nInjected: yes");
    rtsp_response_end(r, "abc", 3);
    int n = 0;
    QCOMPARE(QByteArray(rtsp_response_text(r, &n)),
             QByteArray("RTSP/1.0 200 OK\r\nCSeq: 1\r\nX-Echo: a  Injected: yes\r\nContent-Length: 3\r\n\r\nabc"));
    QVERIFY(rtsp_response_complete(r));
    QVERIFY(!rtsp_response_wants_close(r));
    rtsp_response_free(r);

    r = rtsp_response_create("RTSP/1.0", 401, "Unauthorized");
    rtsp_response_set_close(r, 1);
    rtsp_response_end(r, nullptr, 0);
    QCOMPARE(QByteArray(rtsp_response_text(r, &n)), QByteArray("RTSP/1.0 401 Unauthorized\r\n\r\n"));
    QVERIFY(rtsp_response_wants_close(r));
    rtsp_response_free(r);
}

void TestAirplayRtsp::pipelinedRequestsAnsweredInOrder()
{
    startDaemon();
    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    c->write(options(1) + ReverseRtspSide::request("SET_PARAMETER", "rtsp://h/1", {{"CSeq", "2"}}, "volume: 0"));
    QVERIFY(c->waitForResponses(2, hang::kBoundMs));
    const QList<RtspResponse> r = c->responses();
    QCOMPARE(r.size(), 2);
    QCOMPARE(r[0].header("CSeq"), QByteArray("1"));
    QCOMPARE(r[0].header("X-Method"), QByteArray("OPTIONS"));
    QVERIFY(!r[0].hasHeader("Content-Length"));
    QCOMPARE(r[1].header("CSeq"), QByteArray("2"));
    QCOMPARE(r[1].body, QByteArray("volume: 0"));
    QCOMPARE(m_hooks->requestCount(), 2);
    QVERIFY(!c->isClosedByPc());
}

void TestAirplayRtsp::requestByteByByteAnsweredOnce()
{
    startDaemon();
    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    const QByteArray request =
        ReverseRtspSide::request("ANNOUNCE", "rtsp://192.0.2.1/5", {{"CSeq", "9"}}, "v=0\r\no=x\r\n");
    c->write(request, 1, 1);
    QVERIFY(c->waitWritten(20000));
    QVERIFY(c->waitForResponses(1, hang::kBoundMs));
    QTRY_COMPARE_WITH_TIMEOUT(m_hooks->requestCount(), 1, hang::kBoundMs);
    QCOMPARE(c->responses().size(), 1);
    QCOMPARE(c->responses()[0].header("CSeq"), QByteArray("9"));
    QCOMPARE(c->responses()[0].body, QByteArray("v=0\r\no=x\r\n"));
    QVERIFY(m_hooks->logged("Raop Request not complete, waiting for more data..."));
}

void TestAirplayRtsp::invalidMethodClosesWithLogLine()
{
    startDaemon();
    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    c->write("FOO / RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    QVERIFY(c->waitForClosedByPc(hang::kBoundMs));
    QVERIFY(c->received().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_hooks->logged("Raop Error in parsing: HPE_INVALID_METHOD -1"), hang::kBoundMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_hooks->destroyed.load(), 1, hang::kBoundMs);
    QCOMPARE(m_hooks->requestCount(), 0);

    // The position of the last "rtsp://" in the URL goes with the error.
    ReverseRtspSide *d = connectClient(m_rx);
    QVERIFY(d);
    d->write("OPTIONS rtsp://a/rTsP://b RTSP/9\r\n\r\n");
    QVERIFY(d->waitForClosedByPc(hang::kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(m_hooks->logged("Raop Error in parsing: HPE_INVALID_VERSION 9"), hang::kBoundMs);
}

void TestAirplayRtsp::overLargeContentLengthRefused()
{
    startDaemon();
    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    c->write("POST /auth-setup RTSP/1.0\r\nCSeq: 1\r\nContent-Length: 2097152\r\n\r\n" + QByteArray(1000, 'x'));
    QVERIFY(c->waitForClosedByPc(hang::kBoundMs));
    QVERIFY(c->received().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_hooks->logged("Raop Error in parsing: HPE_INVALID_CONTENT_LENGTH -1"), hang::kBoundMs);
    QCOMPARE(m_hooks->requestCount(), 0);
}

void TestAirplayRtsp::noAnswerKeepsTheConnection()
{
    startDaemon();
    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    c->write(options(1, "/silent"));
    QTRY_VERIFY_WITH_TIMEOUT(m_hooks->logged("Raop Didn't get response"), hang::kBoundMs);
    c->write(options(2));
    QVERIFY(c->waitForResponses(1, hang::kBoundMs));
    QCOMPARE(c->responses()[0].header("CSeq"), QByteArray("2"));
    QVERIFY(!c->isClosedByPc());
}

void TestAirplayRtsp::closeRequestedByTheAnswer()
{
    startDaemon();
    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    // What follows the closing request in the same write is dropped.
    c->write(ReverseRtspSide::request("TEARDOWN", "/close", {{"CSeq", "1"}}) + options(2));
    QVERIFY(c->waitForClosedByPc(hang::kBoundMs));
    QCOMPARE(c->responses().size(), 1);
    QCOMPARE(c->responses()[0].header("CSeq"), QByteArray("1"));
    QCOMPARE(m_hooks->requestCount(), 1);
    QVERIFY(m_hooks->logged("Raop Disconnecting on software request"));
    QTRY_COMPARE_WITH_TIMEOUT(m_hooks->destroyed.load(), 1, hang::kBoundMs);
}

void TestAirplayRtsp::connectionLimit()
{
    startDaemon(2);
    ReverseRtspSide *a = connectClient(m_rx);
    ReverseRtspSide *b = connectClient(m_rx);
    QVERIFY(a && b);
    a->write(options(1));
    b->write(options(1));
    QVERIFY(a->waitForResponses(1, hang::kBoundMs));
    QVERIFY(b->waitForResponses(1, hang::kBoundMs));
    QTRY_COMPARE_WITH_TIMEOUT(m_hooks->opened.load(), 2, hang::kBoundMs);

    // The third waits in the listen backlog: connected, but not served.
    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    c->write(options(3));
    QVERIFY(!c->waitForResponses(1, 1500));
    QCOMPARE(m_hooks->opened.load(), 2);

    a->close();
    QVERIFY(c->waitForResponses(1, hang::kBoundMs));
    QCOMPARE(c->responses()[0].header("CSeq"), QByteArray("3"));
    QCOMPARE(m_hooks->opened.load(), 3);
}

void TestAirplayRtsp::otherPeerClosedAtOnce()
{
    if (fake::inTwoHostNetwork())
        QSKIP("a stranger needs an address of its own on loopback");
    LogCapture log;
    startDaemon();
    fake::FakeReceiver stranger(QStringLiteral("127.0.0.3"));
    ReverseRtspSide *s = stranger.make<ReverseRtspSide>();
    QVERIFY(s->connectTo(fake::pcAddress(), m_port));
    s->write(options(1));
    QVERIFY(s->waitForClosedByPc(hang::kBoundMs));
    QVERIFY(s->received().isEmpty());
    QCOMPARE(m_hooks->opened.load(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(QStringLiteral("WARN Receiver RTSP server: refused a connection from 127.0.0.3")),
                             hang::kBoundMs);

    // The receiver itself is still served.
    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    c->write(options(2));
    QVERIFY(c->waitForResponses(1, hang::kBoundMs));
}

void TestAirplayRtsp::slowReaderDoesNotHoldOthers()
{
    bigBody();
    startDaemon();
    ReverseRtspSide *slow = connectClient(m_rx);
    QVERIFY(slow);
    slow->setReading(false);
    slow->write(options(1, "/big")); // 32 MiB that it does not read
    QTRY_COMPARE_WITH_TIMEOUT(m_hooks->requestCount(), 1, hang::kBoundMs);

    ReverseRtspSide *other = connectClient(m_rx);
    QVERIFY(other);
    other->write(options(2));
    // A daemon that blocks on the slow reader never answers it. (Answered
    // late, the slow one is dropped: its answer stalls only while this waits.)
    QVERIFY(other->waitForResponses(1, 30000));

    // Once it reads again the whole answer arrives intact.
    slow->setReading(true);
    QVERIFY(slow->waitForResponses(1, 60000));
    const RtspResponse big = slow->responses()[0];
    QCOMPARE(big.body.size(), 32 * 1024 * 1024);
    QCOMPARE(big.body.count('b'), big.body.size());
    QVERIFY(!slow->isClosedByPc());
}

void TestAirplayRtsp::dropAllAndRestart()
{
    startDaemon();
    ReverseRtspSide *a = connectClient(m_rx);
    ReverseRtspSide *b = connectClient(m_rx);
    QVERIFY(a && b);
    QTRY_COMPARE_WITH_TIMEOUT(m_hooks->opened.load(), 2, hang::kBoundMs);
    httpd_drop_all(m_httpd);
    QVERIFY(a->waitForClosedByPc(hang::kBoundMs));
    QVERIFY(b->waitForClosedByPc(hang::kBoundMs));
    QTRY_COMPARE_WITH_TIMEOUT(m_hooks->destroyed.load(), 2, hang::kBoundMs);
    QVERIFY(m_hooks->logged("Raop http reset and clear connections"));

    ReverseRtspSide *c = connectClient(m_rx);
    QVERIFY(c);
    QTRY_COMPARE_WITH_TIMEOUT(m_hooks->opened.load(), 3, hang::kBoundMs);
    httpd_stop(m_httpd);
    QVERIFY(!httpd_is_running(m_httpd));
    QVERIFY(c->waitForClosedByPc(hang::kBoundMs));
    QCOMPARE(m_hooks->destroyed.load(), 3);

    unsigned short port = m_port;
    QCOMPARE(httpd_start(m_httpd, &port), 1);
    QCOMPARE(port, m_port);
    ReverseRtspSide *d = connectClient(m_rx);
    QVERIFY(d);
    d->write(options(4));
    QVERIFY(d->waitForResponses(1, hang::kBoundMs));
}

QTEST_GUILESS_MAIN(TestAirplayRtsp)
#include "tst_airplay_rtsp.moc"
