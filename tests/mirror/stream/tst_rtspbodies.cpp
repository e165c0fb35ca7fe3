// The session's bodies and reply readers on bytes at hand.
#include "kits/httpreply.h"
#include "mirror/stream/rtspbodies.h"
#include "tests/support/fake_rtspsession.h"
#include "tests/support/heartbeatscript.h"

#include <QBuffer>
#include <QtTest>

#include <plist/plist.h>

#include <functional>

namespace {
// A binary list with one dictionary of the given items.
QByteArray dictOf(const QList<QPair<const char *, plist_t>> &items)
{
    // plist_dict_set_item hands each node over to the dictionary, so freeing root frees the items
    // too. A node passed in must not be freed or used again by the caller.
    plist_t root = plist_new_dict();
    for (const auto &i : items)
        plist_dict_set_item(root, i.first, i.second);
    char *bin = nullptr;
    uint32_t n = 0;
    plist_to_bin(root, &bin, &n);
    // Copied with its length, as a binary list holds zero bytes; the library's buffer can then be
    // released.
    const QByteArray out(bin, int(n));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}
QByteArray streamsOf(plist_t element)
{
    // Takes over element as well: it becomes part of the array, and the array part of the
    // dictionary that dictOf frees.
    plist_t a = plist_new_array();
    plist_array_append_item(a, element);
    return dictOf({{"streams", a}});
}
plist_t dictNode(const QList<QPair<const char *, plist_t>> &items)
{
    // The returned node belongs to the caller until it is put into a list, which is how the rows
    // below nest it.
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
    // The array now owns inner, so freeing the array at the end releases both.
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

// A heart-beat reply's JSON; with a four-digit width and a three-digit height
// it is 78 bytes long.
QByteArray sizeJson(int width, int height = 360, const QByteArray &more = QByteArray())
{
    // The text in more lands right before the closing brace and has to bring its own leading
    // comma, as in ",\"idr_req\":1".
    return "{\"casting_win_width\":" + QByteArray::number(width) + ",\"casting_win_height\":"
        + QByteArray::number(height) + ",\"Framerate\":30,\"feature\":1" + more + "}";
}
// The width heart-beat k's reply asks for: each one its own.
int widthOf(int k) { return 1000 + 16 * k; }
// The width names the heart-beat a reply was meant for: 1000 for the first, 1304 for the
// twentieth. They all have four digits, so each body keeps its 78 bytes and a reply read at the
// wrong heart-beat is noticed.
QByteArray honest(int k) { return fake::RtspSessionSide::okReply(k + 2, sizeJson(widthOf(k))); }
QByteArray lying(int k, const QByteArray &length)
{
    // Same body as honest(k), but with the given text as its length in place of the true one.
    return fake::RtspSessionSide::lyingReply(k + 2, sizeJson(widthOf(k)), length);
}

// The receiver's answer to heart-beat k, sent at sentAt, put on the input.
using Answerer = std::function<void(int k, qint64 sentAt, fake::ScriptedHeartbeatInput *in)>;

// What one heart-beat gave and left behind, on the input's scripted clock in milliseconds.
struct Beat {
    qint64 sentAt = 0;
    qint64 doneAt = 0;
    rtsp::HeartbeatAnswer answer;
    int untaken = 0; // arrived bytes the read left
    int pending = 0; // kept for the next heart-beat
};

// Heart-beats as the session's loop sends them: each one's read with its
// second, the next one a second after that read ended (on the loop's 20 ms tick).
QList<Beat> runHeartbeats(int count, const Answerer &answer, int *largestTake)
{
    // One reader serves all heart-beats, since the start of a reply it keeps has to reach the next
    // read.
    rtsp::HeartbeatReader reader;
    fake::ScriptedHeartbeatInput in;
    QList<Beat> beats;
    for (int k = 0; k < count; ++k) {
        Beat b;
        b.sentAt = in.nowMs();
        // The answer is put on the script before the read starts, with arrival times that may lie
        // ahead of the clock; the read then meets the bytes as its time passes.
        answer(k, b.sentAt, &in);
        b.answer = reader.read(&in, 1000);
        b.doneAt = in.nowMs();
        b.untaken = in.untaken();
        b.pending = reader.pending().size();
        beats << b;
        // A second's pause plus one 20 ms tick. A read that ends at once puts the heart-beats 1020
        // ms apart, one that uses its whole second 2020 ms.
        in.advanceTo(b.doneAt + 1020);
    }
    *largestTake = in.largestTake();
    return beats;
}

// Pieces of bytes from atMs on, gapMs apart.
void inPieces(fake::ScriptedHeartbeatInput *in, qint64 atMs, const QByteArray &bytes, int pieceBytes, int gapMs)
{
    // The last piece may be shorter, as mid() stops at the end of the bytes. Piece i arrives at
    // atMs + i * gapMs.
    for (int at = 0, i = 0; at < bytes.size(); at += pieceBytes, ++i)
        in->arrive(atMs + qint64(i) * gapMs, bytes.mid(at, pieceBytes));
}
} // namespace

// Lets a test table hold an Answerer in a column. The macro has to stand outside the unnamed
// namespace, and the alias keeps the commas of the function type out of its argument.
Q_DECLARE_METATYPE(Answerer)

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
    void heartbeatsOverTime_data();
    void heartbeatsOverTime();
    void setupReplyFromSegments();
};

void TestRtspBodies::videoBodyKeysInOrder_data()
{
    QTest::addColumn<bool>("win8");
    QTest::addColumn<bool>("extend");
    // The part of the expected text that depends on the two flags; everything around it is the
    // same in each row.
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
    // A name with a two-byte UTF-8 letter; both bytes must arrive unchanged in the data node.
    m.name = QByteArray("PC\xc3\xa9");
    m.ip = "192.0.2.1";
    m.mac = "aa:bb:cc:dd:ee:ff";
    m.windows8up = win8;
    m.extendScreen = extend;
    // Comparing the described text checks the order of the keys and the type of each value, not
    // only what the values are.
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
    // The outputs start at -1, so this shows that a refused reply writes none of them.
    const QList<int> untouched{-1, -1, -1, -1};
    QTest::newRow("four strings") << fake::RtspSessionSide::videoSetupBody("1280", "720", "30", "1") << true
                                  << QList<int>{1280, 720, 30, 1};
    // One missing key refuses the whole reply; the three that are there are not handed out.
    QTest::newRow("feature missing") << fake::RtspSessionSide::videoSetupBody("1280", "720", "30", QByteArray())
                                     << false << untouched;
    // Reading stops at the first character that is no digit: "72x0" gives 72 and "abc" gives 0,
    // and the reply still counts as read.
    QTest::newRow("non-digit ends a number") << fake::RtspSessionSide::videoSetupBody("1280px", "72x0", "abc", "3")
                                             << true << QList<int>{1280, 72, 0, 3};
    // A key has to be present but need not be a string: the numbers count as 0, while the feature,
    // a string, is read as 1.
    QTest::newRow("numbers instead of strings")
        << dictOf({{"casting_win_width", unum(1280)}, {"casting_win_height", unum(720)}, {"Framerate", unum(30)},
                   {"feature", str("1")}})
        << true << QList<int>{0, 0, 0, 1};
    // Held at the largest 32-bit int instead of wrapping round.
    QTest::newRow("huge number saturates")
        << fake::RtspSessionSide::videoSetupBody("99999999999999999999", "720", "30", "1") << true
        << QList<int>{2147483647, 720, 30, 1};
    QTest::newRow("root is an array") << arrayRoot(fake::RtspSessionSide::videoSetupBody("1", "2", "3", "4")) << false
                                      << untouched;
    // Begins like a binary list, so the refusal has to come from parsing it and not from its first
    // bytes.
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
    // The extra parentheses keep the commas of the list from being taken for macro arguments.
    QCOMPARE((QList<int>{v[0], v[1], v[2], v[3]}), values);
}

void TestRtspBodies::audioSetupReply_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<int>>("ports"); // data, control, has mouse, mouse
    QTest::newRow("all three") << fake::RtspSessionSide::audioSetupBody(6000, 6001, 51050) << QList<int>{6000, 6001, 1, 51050};
    QTest::newRow("no mouse port") << fake::RtspSessionSide::audioSetupBody(6000, 6001, -1) << QList<int>{6000, 6001, 0, 0};
    // A mouse port of the wrong type still counts as present, so the flag is 1 while the port
    // itself is 0.
    QTest::newRow("ports as strings")
        << streamsOf(dictNode({{"dataPort", str("6000")}, {"controlPort", str("1")}, {"mousePort", str("51050")}}))
        << QList<int>{0, 0, 1, 0};
    // 70000 does not fit a port and becomes 0, not the 4464 that cutting it to 16 bits would give;
    // the other two ports are still read.
    QTest::newRow("port beyond 65535") << fake::RtspSessionSide::audioSetupBody(70000, 6001, 51050)
                                       << QList<int>{0, 6001, 1, 51050};
    QTest::newRow("streams not an array") << dictOf({{"streams", dictNode({{"dataPort", unum(6000)}})}})
                                          << QList<int>{0, 0, 0, 0};
    // The array is fine here but its first element is a number, so there is no dictionary to look
    // the ports up in.
    QTest::newRow("element not a dictionary") << streamsOf(unum(6000)) << QList<int>{0, 0, 0, 0};
    QTest::newRow("empty array") << dictOf({{"streams", plist_new_array()}}) << QList<int>{0, 0, 0, 0};
    // Given with its length because the first byte is zero.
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
    // Builds a reply whose length is exact, so these rows test the JSON alone.
    auto ok = [](const QByteArray &json) {
        return "RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    };
    // Only fills the column: the values of a reply that is not valid are not compared.
    const QList<int> none{0, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("all keys")
        << ok("{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":1,"
              "\"bitrate\":4000000,\"i-interval\":2000,\"idr_req\":1}")
        << true << QList<int>{1280, 720, 30, 1, 4000000, 1, 2000, 1};
    // 719.6 is rounded to 720 and "25fps" read up to its first letter. The optional keys are
    // absent and stay 0, the interval with its flag at 0.
    QTest::newRow("texts and fractions")
        << ok("{\"casting_win_width\":\"1280\",\"casting_win_height\":719.6,\"Framerate\":\"25fps\",\"feature\":\"1\"}")
        << true << QList<int>{1280, 720, 25, 1, 0, 0, 0, 0};
    QTest::newRow("frame rate 0 counts as 20")
        << ok("{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":0,\"feature\":1}") << true
        << QList<int>{1280, 720, 20, 1, 0, 0, 0, 0};
    // The size comes out as 0 x 0 and the reply is still valid. The null frame rate first counts
    // as 0 and then, like any 0, as 20.
    QTest::newRow("other types count as 0")
        << ok("{\"casting_win_width\":[1],\"casting_win_height\":true,\"Framerate\":null,\"feature\":{}}") << true
        << QList<int>{0, 0, 20, 0, 0, 0, 0, 0};
    // A missing key is not the same as a useless value: without Framerate the reply is not valid.
    QTest::newRow("Framerate missing")
        << ok("{\"casting_win_width\":1280,\"casting_win_height\":720,\"feature\":1}") << false << none;
    QTest::newRow("not an object") << ok("[1280,720,30,1]") << false << none;
    QTest::newRow("broken JSON") << ok("{\"casting_win_width\":1280,") << false << none;
    // A complete body follows, but a length of 0 means it is not looked at.
    QTest::newRow("Content-Length 0")
        << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n{\"casting_win_width\":1,\"casting_win_height\":1,"
                      "\"Framerate\":1,\"feature\":1}")
        << false << none;
    QTest::newRow("no blank line") << QByteArray("RTSP/1.0 200 OK\r\nContent-Length: 5\r\n") << false << none;
    const QByteArray json = "{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":1}";
    // Its length says only whether the body is read.
    QTest::newRow("Content-Length -5") << fake::RtspSessionSide::lyingReply(2, json, "-5") << true
                                       << QList<int>{1280, 720, 30, 1, 0, 0, 0, 0};
    QTest::newRow("Content-Length 99999, a short body") << fake::RtspSessionSide::lyingReply(2, json, "99999")
                                                        << true << QList<int>{1280, 720, 30, 1, 0, 0, 0, 0};
    // Text without digits acts like a length of 0, unlike "-5" and "99999" above, which both let
    // the body be read.
    QTest::newRow("Content-Length without digits") << fake::RtspSessionSide::lyingReply(2, json, "many") << false
                                                   << none;
    QTest::newRow("no Content-Length") << fake::RtspSessionSide::lyingReply(2, json, QByteArray(), true) << false
                                       << none;
    QTest::newRow("empty") << QByteArray() << false << none;
}

void TestRtspBodies::heartbeatReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, valid);
    QFETCH(QList<int>, values);
    const rtsp::HeartbeatReply r = rtsp::readHeartbeatReply(reply);
    QCOMPARE(r.valid, valid);
    // The fields of a refused reply carry no meaning here, so they are left out of the comparison.
    if (valid)
        QCOMPARE((QList<int>{r.width, r.height, r.frameRate, r.feature, r.bitRate, r.hasIdrInterval ? 1 : 0,
                             r.idrInterval, r.idrRequest}),
                 values);
}

void TestRtspBodies::heartbeatRepliesTakenApart_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("asItStands");  // the heart-beat's wait is over
    QTest::addColumn<int>("whole");         // replies taken
    // Positions in the list of replies taken; those not named must come out as not valid.
    QTest::addColumn<QList<int>>("sized"); // the replies that carry the new size
    QTest::addColumn<QByteArray>("left");   // what stays for the next read
    const QByteArray json = "{\"casting_win_width\":1280,\"casting_win_height\":720,\"Framerate\":30,\"feature\":1}";
    // A head without a length has no body, so it is whole as soon as its blank line is there.
    const QByteArray plain = "RTSP/1.0 200 OK\r\nCSeq: 7\r\n\r\n";
    const QByteArray sized =
        "RTSP/1.0 200 OK\r\nCSeq: 8\r\nContent-Length: " + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    // Hides the file's lying(k, length) inside this function: the body is the fixed 1280 x 720 one
    // and only the length varies.
    auto lying = [&json](const QByteArray &length) { return fake::RtspSessionSide::lyingReply(9, json, length); };
    QTest::newRow("one") << sized << false << 1 << QList<int>{0} << QByteArray();
    // A late reply and the next one read at once: each body is its own.
    QTest::newRow("late sized one, then a plain one") << sized + plain << false << 2 << QList<int>{0} << QByteArray();
    QTest::newRow("late plain one, then a sized one") << plain + sized << false << 2 << QList<int>{1} << QByteArray();
    QTest::newRow("two sized ones") << sized + sized << false << 2 << QList<int>{0, 1} << QByteArray();
    // Three bytes short of its length, the reply is not taken at all; its head stays in the text
    // together with the partial body.
    QTest::newRow("a body still coming") << sized.left(sized.size() - 3) << false << 0 << QList<int>{}
                                         << sized.left(sized.size() - 3);
    QTest::newRow("a whole one and the start of the next") << sized + plain.left(10) << false << 1 << QList<int>{0}
                                                          << plain.left(10);
    QTest::newRow("no blank line yet") << plain.left(20) << false << 0 << QList<int>{} << plain.left(20);
    // A length that is not exact: the next reply begins at the first "RTSP/" after the blank line.
    QTest::newRow("one too large, then the next") << lying(QByteArray::number(json.size() + 1)) + sized << false << 2
                                                  << QList<int>{0, 1} << QByteArray();
    // Cut at its stated length the first body would lose its closing brace. It is valid all the
    // same, so it must run up to the next "RTSP/".
    QTest::newRow("one too small, then the next") << lying(QByteArray::number(json.size() - 1)) + sized << false << 2
                                                  << QList<int>{0, 1} << QByteArray();
    // "RTS" may be the beginning of the next "RTSP/" and is kept, while the brace before it still
    // goes to the first reply.
    QTest::newRow("one too small, the next just begun")
        << lying(QByteArray::number(json.size() - 1)) + "RTS" << false << 1 << QList<int>{0} << QByteArray("RTS");
    QTest::newRow("-5, then the next") << lying("-5") + sized << false << 2 << QList<int>{0, 1} << QByteArray();
    QTest::newRow("-5, nothing awaited") << lying("-5") << false << 1 << QList<int>{0} << QByteArray();
    // The first reply is taken, but without a length its JSON is not read, so only the reply at
    // position 1 carries a size. The unread JSON must not spill into the next one.
    QTest::newRow("no length, then a sized one") << fake::RtspSessionSide::lyingReply(9, json, QByteArray(), true) + sized
                                                << false << 2 << QList<int>{1} << QByteArray();
    // A length that cannot come within 16,000 bytes: nothing waits for it.
    QTest::newRow("99999, then the next") << lying("99999") + sized << false << 2 << QList<int>{0, 1} << QByteArray();
    QTest::newRow("99999 alone") << lying("99999") << false << 1 << QList<int>{0} << QByteArray();
    // Larger than a 64-bit integer can hold; it has to act like 99999 and not wrap to a small or
    // negative length.
    QTest::newRow("99999999999999999999 alone") << lying("99999999999999999999") << false << 1 << QList<int>{0}
                                                << QByteArray();
    // The garbage ends in a blank line and so counts as a reply of its own, at position 0 and
    // without a size. Its 50,000 bytes must not swallow the honest reply behind it.
    QTest::newRow("garbage naming 50,000, then a reply") << "garbage\r\nContent-Length: 50000\r\n\r\n" + sized
                                                         << false << 2 << QList<int>{1} << QByteArray();
    // A short body that can still come is awaited, until the wait is over.
    QTest::newRow("1000, a 78-byte body, awaited") << lying("1000") << false << 0 << QList<int>{} << lying("1000");
    QTest::newRow("1000, a 78-byte body, as it stands") << lying("1000") << true << 1 << QList<int>{0} << QByteArray();
    // Taken at its word the length would claim the "R" as the body's last byte. Both letters have
    // to stay, or the next reply would lose its start.
    QTest::newRow("one too large, the next just begun, as it stands")
        << lying(QByteArray::number(json.size() + 1)) + "RT" << true << 1 << QList<int>{0} << QByteArray("RT");
    // The end of the wait does not help a head without its blank line: it is kept, where a body
    // cut short is given out.
    QTest::newRow("a head still coming, as it stands") << plain.left(20) << true << 0 << QList<int>{} << plain.left(20);
}

void TestRtspBodies::heartbeatRepliesTakenApart()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, asItStands);
    QFETCH(int, whole);
    QFETCH(QList<int>, sized);
    QFETCH(QByteArray, left);
    // Works on text itself: the replies taken are cut off its front and what remains is checked
    // against left.
    const QList<QByteArray> replies = rtsp::takeHeartbeatReplies(&text, asItStands);
    QCOMPARE(replies.size(), whole);
    QCOMPARE(text, left);
    for (int i = 0; i < replies.size(); ++i) {
        const rtsp::HeartbeatReply r = rtsp::readHeartbeatReply(replies[i]);
        QCOMPARE(r.valid, sized.contains(i));
        if (r.valid)
            QCOMPARE(QSize(r.width, r.height), QSize(1280, 720));
    }
}

void TestRtspBodies::heartbeatsOverTime_data()
{
    QTest::addColumn<Answerer>("answer");
    // Its length also sets how many heart-beats are run.
    QTest::addColumn<QList<int>>("applied"); // the width each heart-beat applies, 0 for none
    QTest::addColumn<bool>("keyFrames");    // each heart-beat asks for a key frame
    // The next heart-beat goes out 1020 ms after a read ends, so a limit of 1600 gives each read
    // less than 580 ms, and 2100 lets it use its full second.
    QTest::addColumn<int>("maxGapMs");      // between two heart-beats sent
    const int beats = 20;
    QList<int> each;
    for (int k = 0; k < beats; ++k)
        each << widthOf(k);
    // Makes an Answerer that delivers the whole reply at once, 5 ms after the heart-beat went out.
    // The maker is captured by value because the table outlives this function.
    auto oneRead = [](const std::function<QByteArray(int)> &reply) {
        return Answerer([reply](int k, qint64 at, fake::ScriptedHeartbeatInput *in) { in->arrive(at + 5, reply(k)); });
    };
    const int n = sizeJson(widthOf(0)).size();
    // The lengths one too large and one too small below, and the row names, rest on this size.
    QCOMPARE(n, 78);

    // One reply a heart-beat whose length is not exact: each is read at its own heart-beat.
    QTest::newRow("Content-Length one too large")
        << oneRead([n](int k) { return lying(k, QByteArray::number(n + 1)); }) << each << false << 1600;
    QTest::newRow("Content-Length one too small")
        << oneRead([n](int k) { return lying(k, QByteArray::number(n - 1)); }) << each << false << 1600;
    // The 922 missing bytes never come, so the read has to give up on them well before its second
    // ends and take the body as it stands.
    QTest::newRow("Content-Length 1000, a 78-byte body") << oneRead([](int k) { return lying(k, "1000"); }) << each
                                                         << false << 1600;

    // Replies that come together, or in pieces, each read in order at the heart-beat it completes in.
    QTest::newRow("two replies in one read")
        << oneRead([](int k) {
               // The first of the two is 8 pixels narrower and alone asks for a key frame. The
               // heart-beat must take the size of the last reply and still pass on the request of
               // the first.
               return fake::RtspSessionSide::okReply(k + 2, sizeJson(widthOf(k) - 8, 360, ",\"idr_req\":1")) + honest(k);
           })
        << each << true << 1600;
    QTest::newRow("a reply in many pieces")
        << Answerer([](int k, qint64 at, fake::ScriptedHeartbeatInput *in) { inPieces(in, at + 5, honest(k), 10, 30); })
        << each << false << 1600;
    // A long reply that still fits what a heart-beat gathers, 16,000 bytes in all.
    QTest::newRow("a reply of 16,000 bytes in pieces")
        << Answerer([](int k, qint64 at, fake::ScriptedHeartbeatInput *in) {
               // Its head with a five-digit length, then a body of the JSON padded out.
               const int headBytes = fake::RtspSessionSide::okReply(2, QByteArray(10000, ' ')).size() - 10000;
               // Opens a string value for the filler; the brace sizeJson adds after it is cut off
               // again and closed properly behind the filler.
               QByteArray json = sizeJson(widthOf(k), 360, ",\"pad\":\"");
               json.chop(1);
               // The filler takes what the head, the JSON so far and the two closing characters
               // leave of 16,000. The head was measured with a 10,000-byte body because its own
               // length depends on the number of digits, five in both cases.
               json += QByteArray(16000 - headBytes - json.size() - 2, 'p') + "\"}";
               const QByteArray reply = fake::RtspSessionSide::okReply(2, json);
               QCOMPARE(reply.size(), 16000);
               // Sixteen pieces of 1000 bytes, the last one 305 ms after the heart-beat was sent.
               inPieces(in, at + 5, reply, 1000, 20);
           })
        << each << false << 1600;
    // Its head still coming as the second ends: it waits for the next heart-beat,
    // which then reads it (a heart-beat whose reply begins at the end of its
    // second waits that second out).
    {
        // Everything is one heart-beat late: the first applies nothing, and each later one applies
        // the width meant for the one before.
        QList<int> late{0};
        for (int k = 0; k + 1 < beats; ++k)
            late << widthOf(k);
        // Pieces of 5 bytes come at 960, 975 and 990 ms, so only 15 bytes are there when the
        // second ends. Waiting it out puts the heart-beats 2020 ms apart, hence the wider limit.
        QTest::newRow("a reply in pieces, its head over the second's end")
            << Answerer([](int k, qint64 at, fake::ScriptedHeartbeatInput *in) { inPieces(in, at + 960, honest(k), 5, 15); })
            << late << false << 2100;
    }

    // One lying reply at heart-beat 3: the honest ones read from the next heart-beat on.
    auto liesAt3 = [](const QByteArray &lie) {
        // The lie is captured by value, as the row runs long after this function has returned.
        return Answerer([lie](int k, qint64 at, fake::ScriptedHeartbeatInput *in) {
            in->arrive(at + 5, k == 3 ? lie : honest(k));
        });
    };
    QList<int> none3 = each;
    // For the rows in which heart-beat 3 gets nothing usable; its neighbours must still apply
    // their own widths.
    none3[3] = 0;
    QTest::newRow("no Content-Length")
        << liesAt3(fake::RtspSessionSide::lyingReply(5, sizeJson(widthOf(3)), QByteArray(), true)) << none3 << false
        << 1600;
    // The body behind a wrong length is still read, so heart-beat 3 applies its own width here and
    // in the rows with too large lengths below.
    QTest::newRow("Content-Length -5") << liesAt3(lying(3, "-5")) << each << false << 1600;
    QTest::newRow("Content-Length 99999") << liesAt3(lying(3, "99999")) << each << false << 1600;
    QTest::newRow("Content-Length 10,000,000") << liesAt3(lying(3, "10000000")) << each << false << 1600;
    QTest::newRow("Content-Length 99999999999999999999") << liesAt3(lying(3, "99999999999999999999")) << each
                                                          << false << 1600;
    // Both parts arrive in one go: the garbage must cost neither the honest reply behind it nor
    // the wait for 50,000 bytes.
    QTest::newRow("garbage naming 50,000 before an honest reply")
        << liesAt3("garbage\r\nContent-Length: 50000\r\n\r\n" + honest(3)) << each << false << 1600;
    // Past the bound and all of it sent: it is not taken, and what follows it is.
    QTest::newRow("a reply past 16,000 bytes that does come")
        << Answerer([](int k, qint64 at, fake::ScriptedHeartbeatInput *in) {
               if (k != 3) {
                   in->arrive(at + 5, honest(k));
                   return;
               }
               QByteArray json = sizeJson(widthOf(k), 360, ",\"pad\":\"");
               json.chop(1);
               // The filler alone has 16,000 bytes, so head and JSON push the reply past the bound
               // however it is cut.
               json += QByteArray(16000, 'p') + "\"}";
               inPieces(in, at + 5, fake::RtspSessionSide::okReply(5, json), 1000, 20);
           })
        << none3 << false << 1600;

    // 10,000 replies in each answer for 15 heart-beats, alternating two sizes,
    // then honest ones: each heart-beat reads all of them and follows the last.
    {
        QByteArray burst;
        // The last of the 10,000 has the odd number 9999 and so the width 1640. An answer that
        // stopped early or took the first would show 1280 or an older size, and no honest width
        // reaches 1640.
        for (int i = 0; i < 10000; ++i)
            burst += fake::RtspSessionSide::okReply(2, i % 2 ? sizeJson(1640, 360) : sizeJson(1280, 720));
        QList<int> applied;
        for (int k = 0; k < beats; ++k)
            applied << (k < 15 ? 1640 : widthOf(k));
        QTest::newRow("a burst of 10,000 replies an answer")
            << Answerer([burst](int k, qint64 at, fake::ScriptedHeartbeatInput *in) {
                   // At 78 bytes or more a body, a burst is over 780,000 bytes in one arrival, far
                   // more than a single take may fetch.
                   in->arrive(at + 5, k < 15 ? burst : honest(k));
               })
            << applied << false << 1600;
    }
}

void TestRtspBodies::heartbeatsOverTime()
{
    QFETCH(Answerer, answer);
    QFETCH(QList<int>, applied);
    QFETCH(bool, keyFrames);
    QFETCH(int, maxGapMs);
    int largestTake = 0;
    const QList<Beat> beats = runHeartbeats(applied.size(), answer, &largestTake);
    QList<int> got;
    QStringList shown, wanted;
    int right = 0;
    for (int k = 0; k < beats.size(); ++k) {
        // 0 stands for a heart-beat that brought no size, as in the applied column.
        got << (beats[k].answer.hasStream ? beats[k].answer.width : 0);
        // Adds 1 for each match; the count serves only the failure message.
        right += got[k] == applied[k];
        shown << QString::number(got[k]);
        wanted << QString::number(applied[k]);
    }
    // The complete lists are compared before the checks for single heart-beats, so a failure shows
    // the whole course and not just the first wrong one.
    QVERIFY2(got == applied, qPrintable(QStringLiteral("%1 of %2 heart-beats right; applied %3, wanted %4")
                                            .arg(right)
                                            .arg(applied.size())
                                            .arg(shown.join(QLatin1Char(' ')), wanted.join(QLatin1Char(' ')))));
    for (int k = 0; k < beats.size(); ++k) {
        const Beat &b = beats[k];
        const QString at = QStringLiteral("heart-beat %1").arg(k);
        // All that has arrived is read; only the start of a reply is kept.
        QVERIFY2(b.untaken == 0, qPrintable(at + QStringLiteral(": %1 bytes left unread").arg(b.untaken)));
        // What the reader carries over is bounded too, so a peer that never finishes a reply
        // cannot make it grow.
        QVERIFY2(b.pending <= rtsp::HeartbeatReader::kMaxText, qPrintable(at));
        // Holds for each heart-beat, including those that apply no size: hearing something and
        // getting a size are separate results.
        QVERIFY(b.answer.heard);
        // Without a size there is no key-frame request to compare.
        if (b.answer.hasStream)
            QCOMPARE(b.answer.idrRequest, keyFrames);
        if (k > 0)
            QVERIFY2(b.sentAt - beats[k - 1].sentAt < maxGapMs,
                     qPrintable(at + QStringLiteral(": %1 ms after the one before").arg(b.sentAt - beats[k - 1].sentAt)));
    }
    // Checks the amount per take, which the empty input above cannot show: a burst has to be
    // fetched in many small takes.
    QVERIFY(largestTake <= rtsp::HeartbeatReader::kMaxText);
}

void TestRtspBodies::setupReplyFromSegments()
{
    // However the reply is cut, the body comes out whole; bytes after it stay for the next reply.
    const QByteArray body = fake::RtspSessionSide::videoSetupBody("1280", "720", "30", "1");
    const QByteArray reply = fake::RtspSessionSide::okReply(0, body);
    // The cut starts behind the first byte and always leaves at least one byte for the second
    // feed, so the parser can never be done after the first.
    for (int cut = 1; cut < reply.size(); cut += 7) {
        HttpReply parsed;
        parsed.feed(reply.left(cut));
        QVERIFY(!parsed.isDone());
        parsed.feed(reply.mid(cut));
        QCOMPARE(parsed.state(), HttpReply::Complete);
        QCOMPARE(parsed.body(), body);
    }
    QBuffer device;
    // The start of another reply stands directly behind the body.
    device.setData(reply + "RTSP/1.0 200 OK\r\n");
    device.open(QIODevice::ReadOnly);
    QCOMPARE(rtsp::readSetupReply(&device, 100), body);
    // The reader must stop at the body's last byte: anything it took beyond that would be missing
    // here and lost to the next reply.
    QCOMPARE(device.readAll(), QByteArray("RTSP/1.0 200 OK\r\n"));
}

// These tests work on bytes alone, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestRtspBodies)
#include "tst_rtspbodies.moc"
