// The session's bodies and reply readers on bytes at hand.
#include "kits/httpreply.h"
#include "mirror/stream/rtspbodies.h"
#include "tests/support/fake_rtspsession.h"

#include <QBuffer>
#include <QtTest>

#include <plist/plist.h>

namespace {
// A binary list with one dictionary of the given items.
QByteArray dictOf(const QList<QPair<const char *, plist_t>> &items)
{
    plist_t root = plist_new_dict();
    for (const auto &i : items)
        plist_dict_set_item(root, i.first, i.second);
    char *bin = nullptr;
    uint32_t n = 0;
    plist_to_bin(root, &bin, &n);
    const QByteArray out(bin, int(n));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}
QByteArray streamsOf(plist_t element)
{
    plist_t a = plist_new_array();
    plist_array_append_item(a, element);
    return dictOf({{"streams", a}});
}
plist_t dictNode(const QList<QPair<const char *, plist_t>> &items)
{
    plist_t d = plist_new_dict();
    for (const auto &i : items)
        plist_dict_set_item(d, i.first, i.second);
    return d;
}
// The given body's root wrapped in an array.
QByteArray arrayRoot(const QByteArray &bin)
{
    plist_t inner = nullptr;
    plist_from_bin(bin.constData(), uint32_t(bin.size()), &inner);
    plist_t a = plist_new_array();
    plist_array_append_item(a, inner);
    char *out = nullptr;
    uint32_t n = 0;
    plist_to_bin(a, &out, &n);
    const QByteArray r(out, int(n));
    plist_to_bin_free(out);
    plist_free(a);
    return r;
}
plist_t str(const char *s) { return plist_new_string(s); }
plist_t unum(uint64_t v) { return plist_new_uint(v); }
} // namespace

class TestRtspBodies : public QObject {
    Q_OBJECT
private slots:
    void videoBodyKeysInOrder_data();
    void videoBodyKeysInOrder();
    void videoSetupReply_data();
    void videoSetupReply();
    void audioSetupReply_data();
    void audioSetupReply();
    void heartbeatReply_data();
    void heartbeatReply();
    void heartbeatRepliesTakenApart_data();
    void heartbeatRepliesTakenApart();
    void setupReplyFromSegments();
};

void TestRtspBodies::videoBodyKeysInOrder_data()
{
    QTest::addColumn<bool>("win8");
    QTest::addColumn<bool>("extend");
    QTest::addColumn<QString>("middle");
    QTest::newRow("modern, no extended screen") << true << false << QStringLiteral("\"window8upVersion\": true, ");
    QTest::newRow("extended screen") << true << true
                                     << QStringLiteral("\"window8upVersion\": true, \"extend_screen\": true, ");
    QTest::newRow("older system") << false << false << QString();
}

void TestRtspBodies::videoBodyKeysInOrder()
{
    QFETCH(bool, win8);
    QFETCH(bool, extend);
    QFETCH(QString, middle);
    rtsp::MachineInfo m;
    m.name = QByteArray("PC\xc3\xa9");
    m.ip = "192.0.2.1";
    m.mac = "aa:bb:cc:dd:ee:ff";
    m.windows8up = win8;
    m.extendScreen = extend;
    QCOMPARE(fake::describePlist(rtsp::videoStreamBody(m)),
             QStringLiteral("{\"streams\": [{\"type\": uint 110, \"windowStream\": true, ") + middle
                 + QStringLiteral("\"machine_name\": data \"PC\\xc3\\xa9\", \"machine_ip\": data \"192.0.2.1\", "
                                  "\"machine_mac_address\": data \"aa:bb:cc:dd:ee:ff\", \"showKeyboardMenu\": true, "
                                  "\"allkeyboard\": true}]}"));
}

void TestRtspBodies::videoSetupReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("read");
    QTest::addColumn<QList<int>>("values"); // width, height, frame rate, feature
    const QList<int> untouched{-1, -1, -1, -1};
    QTest::newRow("four strings") << fake::RtspSessionSide::videoSetupBody("1280", "720", "30", "1") << true
                                  << QList<int>{1280, 720, 30, 1};
    QTest::newRow("feature missing") << fake::RtspSessionSide::videoSetupBody("1280", "720", "30", QByteArray())
                                     << false << untouched;
    QTest::newRow("non-digit ends a number") << fake::RtspSessionSide::videoSetupBody("1280px", "72x0", "abc", "3")
                                             << true << QList<int>{1280, 72, 0, 3};
    QTest::newRow("numbers instead of strings")
        << dictOf({{"casting_win_width", unum(1280)}, {"casting_win_height", unum(720)}, {"Framerate", unum(30)},
                   {"feature", str("1")}})
        << true << QList<int>{0, 0, 0, 1};
    QTest::newRow("huge number saturates")
        << fake::RtspSessionSide::videoSetupBody("99999999999999999999", "720", "30", "1") << true
        << QList<int>{2147483647, 720, 30, 1};
    QTest::newRow("root is an array") << arrayRoot(fake::RtspSessionSide::videoSetupBody("1", "2", "3", "4")) << false
                                      << untouched;
    QTest::newRow("not a property list") << QByteArray("bplist00 garbage") << false << untouched;
    QTest::newRow("empty") << QByteArray() << false << untouched;
}

void TestRtspBodies::videoSetupReply()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, read);
    QFETCH(QList<int>, values);
    int v[4] = {-1, -1, -1, -1};
    QCOMPARE(rtsp::readVideoSetupReply(body, &v[0], &v[1], &v[2], &v[3]), read);
    QCOMPARE((QList<int>{v[0], v[1], v[2], v[3]}), values);
}

void TestRtspBodies::audioSetupReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<int>>("ports"); // data, control, has mouse, mouse
    QTest::newRow("all three") << fake::RtspSessionSide::audioSetupBody(6000, 6001, 51050) << QList<int>{6000, 6001, 1, 51050};
    QTest::newRow("no mouse port") << fake::RtspSessionSide::audioSetupBody(6000, 6001, -1) << QList<int>{6000, 6001, 0, 0};
    QTest::newRow("ports as strings")
        << streamsOf(dictNode({{"dataPort", str("6000")}, {"controlPort", str("1")}, {"mousePort", str("51050")}}))
        << QList<int>{0, 0, 1, 0};
    QTest::newRow("port beyond 65535") << fake::RtspSessionSide::audioSetupBody(70000, 6001, 51050)
                                       << QList<int>{0, 6001, 1, 51050};
    QTest::newRow("streams not an array") << dictOf({{"streams", dictNode({{"dataPort", unum(6000)}})}})
                                          << QList<int>{0, 0, 0, 0};
    QTest::newRow("element not a dictionary") << streamsOf(unum(6000)) << QList<int>{0, 0, 0, 0};
    QTest::newRow("empty array") << dictOf({{"streams", plist_new_array()}}) << QList<int>{0, 0, 0, 0};
    QTest::newRow("garbage") << QByteArray("\x00\x01\x02", 3) << QList<int>{0, 0, 0, 0};
}

void TestRtspBodies::audioSetupReply()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<int>, ports);
    const rtsp::AudioSetupReply r = rtsp::readAudioSetupReply(body);
    QCOMPARE((QList<int>{r.dataPort, r.controlPort, r.hasMousePort ? 1 : 0, r.mousePort}), ports);
}

void TestRtspBodies::heartbeatReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QList<int>>("values"); // w, h, fps, feature, bitrate, has interval, interval, idr
    auto ok = [](const QByteArray &json) {
        return "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    };
    const QList<int> none{0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("all keys")
        << ok("{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":1,"
              "\"bitrate\":4000000,\"i-interval\":2000,\"idr_req\":1}")
        << true << QList<int>{1280, 720, 30, 1, 4000000, 1, 2000, 1};
    QTest::newRow("texts and fractions")
        << ok("{\"casting_win_width\":\"1280\",\"casting_win_height\":719.6,\"Framerate\":\"25fps\",\"feature\":\"1\"}")
        << true << QList<int>{1280, 720, 25, 1, 0, 0, 0, 0};
    QTest::newRow("frame rate 0 counts as 20")
        << ok("{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":0,\"feature\":1}") << true
        << QList<int>{1280, 720, 20, 1, 0, 0, 0, 0};
    QTest::newRow("other types count as 0")
        << ok("{\"casting_win_width\":[1],\"casting_win_height\":true,\"Framerate\":null,\"feature\":{}}") << true
        << QList<int>{0, 0, 20, 0, 0, 0, 0, 0};
    QTest::newRow("Framerate missing")
        << ok("{\"casting_win_width\":1280,\"casting_win_height\":720,\"feature\":1}") << false << none;
    QTest::newRow("not an object") << ok("[1280,720,30,1]") << false << none;
    QTest::newRow("broken JSON") << ok("{\"casting_win_width\":1280,") << false << none;
    QTest::newRow("Content-Length 0")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n{\"casting_win_width\":1,\"casting_win_height\":1,"
                      "\"Framerate\":1,\"feature\":1}")
        << false << none;
    QTest::newRow("no blank line") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 5\r\n") << false << none;
    QTest::newRow("empty") << QByteArray() << false << none;
}

void TestRtspBodies::heartbeatReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, valid);
    QFETCH(QList<int>, values);
    const rtsp::HeartbeatReply r = rtsp::readHeartbeatReply(reply);
    QCOMPARE(r.valid, valid);
    if (valid)
        QCOMPARE((QList<int>{r.width, r.height, r.frameRate, r.feature, r.bitRate, r.hasIdrInterval ? 1 : 0,
                             r.idrInterval, r.idrRequest}),
                 values);
}

void TestRtspBodies::heartbeatRepliesTakenApart_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("whole");         // replies taken
    QTest::addColumn<QList<int>>("sized"); // the replies that carry the new size
    QTest::addColumn<QByteArray>("left");   // what stays for the next read
    const QByteArray json = "{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":1}";
    const QByteArray plain = "RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n";
    const QByteArray sized =
        "RTSP/1.0 200 OK\r\nCSeq: 8\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    QTest::newRow("one") << sized << 1 << QList<int>{0} << QByteArray();
    // A late reply and the next one read at once: each body is its own.
    QTest::newRow("late sized one, then a plain one") << sized + plain << 2 << QList<int>{0} << QByteArray();
    QTest::newRow("late plain one, then a sized one") << plain + sized << 2 << QList<int>{1} << QByteArray();
    QTest::newRow("two sized ones") << sized + sized << 2 << QList<int>{0, 1} << QByteArray();
    QTest::newRow("a body still coming") << sized.left(sized.size() - 3) << 0 << QList<int>{} << sized.left(sized.size() - 3);
    QTest::newRow("a whole one and the start of the next") << sized + plain.left(10) << 1 << QList<int>{0} << plain.left(10);
    QTest::newRow("no blank line yet") << plain.left(20) << 0 << QList<int>{} << plain.left(20);
}

void TestRtspBodies::heartbeatRepliesTakenApart()
{
    QFETCH(QByteArray, text);
    QFETCH(int, whole);
    QFETCH(QList<int>, sized);
    QFETCH(QByteArray, left);
    const QList<QByteArray> replies = rtsp::takeHeartbeatReplies(&text);
    QCOMPARE(replies.size(), whole);
    QCOMPARE(text, left);
    for (int i = 0; i < replies.size(); ++i) {
        const rtsp::HeartbeatReply r = rtsp::readHeartbeatReply(replies[i]);
        QCOMPARE(r.valid, sized.contains(i));
        if (r.valid)
            QCOMPARE(QSize(r.width, r.height), QSize(1280, 720));
    }
}

void TestRtspBodies::setupReplyFromSegments()
{
    // However the reply is cut, the body comes out whole; bytes after it stay for the next reply.
    const QByteArray body = fake::RtspSessionSide::videoSetupBody("1280", "720", "30", "1");
    const QByteArray reply = fake::RtspSessionSide::okReply(0, body);
    for (int cut = 1; cut < reply.size(); cut += 7) {
        HttpReply parsed;
        parsed.feed(reply.left(cut));
        QVERIFY(!parsed.isDone());
        parsed.feed(reply.mid(cut));
        QCOMPARE(parsed.state(), HttpReply::Complete);
        QCOMPARE(parsed.body(), body);
    }
    QBuffer device;
    device.setData(reply + "RTSP/1.0 200 OK\r\n");
    device.open(QIODevice::ReadOnly);
    QCOMPARE(rtsp::readSetupReply(&device, 100), body);
    QCOMPARE(device.readAll(), QByteArray("RTSP/1.0 200 OK\r\n"));
}

QTEST_GUILESS_MAIN(TestRtspBodies)
#include "tst_rtspbodies.moc"
