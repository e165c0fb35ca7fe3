// The receiver library's utilities: its logger, socket helpers, the SDP
// reader, the whole-file reader and the peer list.
#include "preview/airplay/netutils.h"
#include "preview/airplay/raop_log.h"
#include "preview/airplay/sdp.h"
#include "preview/airplay/utils.h"

#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>

namespace {
// Gathers what the logger hands to record(), one entry a message in order of arrival, so a test
// can check the number of messages as well as their text.
struct Captured {
    QList<QPair<int, QByteArray>> lines;
};

// The logger passes back as cls the pointer given to raop_log_set_callback. QByteArray(text) makes
// its own copy, so an entry does not depend on the logger's buffer once the callback has returned.
void record(void *cls, int level, const char *text)
{
    static_cast<Captured *>(cls)->lines.append({level, QByteArray(text)});
}
} // namespace

class TestAirplayUtils : public QObject {
    Q_OBJECT
private slots:
    void loggerThreshold_data();
    void loggerThreshold();
    void loggerWithoutCallbackWritesDatedLinesToStderr();
    void bindSocketOnFreePort();
    void addressBytes_data();
    void addressBytes();
    void sdp();
    void fileReadAll();
    void peerList();
    void hexFormatters();
};

// A message is shown when its level is no higher than the threshold: 7 is hidden at 6 and shown at
// 8, and 4 passes at 4. A threshold of -1 means that the test sets none, so those two rows pin the
// level a new logger starts with to somewhere from 3 to 5.
void TestAirplayUtils::loggerThreshold_data()
{
    QTest::addColumn<int>("threshold");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("shown");
    QTest::newRow("debug over information") << 6 << 7 << false;
    QTest::newRow("debug at 8") << 8 << 7 << true;
    QTest::newRow("error at the default") << -1 << 3 << true;
    QTest::newRow("information at the default") << -1 << 6 << false;
    QTest::newRow("at the threshold") << 4 << 4 << true;
}

void TestAirplayUtils::loggerThreshold()
{
    QFETCH(int, threshold);
    QFETCH(int, level);
    QFETCH(bool, shown);
    Captured got;
    raop_log_t *log = raop_log_create();
    raop_log_set_callback(log, record, &got);
    if (threshold >= 0)
        raop_log_set_level(log, threshold);
    raop_log_print(log, level, "line %d", 42);
    // A failed QCOMPARE returns from the test, so lines[0] below is not read from an empty list.
    QCOMPARE(got.lines.size(), shown ? 1 : 0);
    if (shown) {
        QCOMPARE(got.lines[0].first, level);
        QCOMPARE(got.lines[0].second, QByteArray("line 42"));
    }
    raop_log_free(log);
}

// Points descriptor 2 at a file while two lines are logged, puts the old one back and then reads
// the file.
void TestAirplayUtils::loggerWithoutCallbackWritesDatedLinesToStderr()
{
    QTemporaryDir dir;
    const QByteArray path = (dir.path() + QStringLiteral("/stderr.txt")).toLocal8Bit();
    // Text still buffered for the real stderr has to leave before the descriptor changes, or it
    // would land in the file and be counted as log lines.
    fflush(stderr);
    // dup2 below closes the old descriptor 2; this copy is what lets it be restored afterwards.
    const int saved = dup(STDERR_FILENO);
    FILE *f = fopen(path.constData(), "w");
    QVERIFY(f);
    dup2(fileno(f), STDERR_FILENO);

    raop_log_t *log = raop_log_create();
    // The level a logger starts with hides level 6, so without this neither line would be written.
    raop_log_set_level(log, 8);
    // The text is data, never a format, once it has been formatted.
    raop_log_print(log, 6, "%s", "100%s done");
    raop_log_print(log, 6, "%s", QByteArray(3000, 'x').constData());
    raop_log_free(log);

    // Flushed while descriptor 2 still leads to the file; after the restore, buffered text would
    // go to the real stderr instead.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    fclose(f);
    QFile out(QString::fromLocal8Bit(path));
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = out.readAll().split('\n');
    QCOMPARE(lines.size(), 3); // two lines and what follows the last line feed
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 100%s done$"))
                .match(QString::fromLatin1(lines[0]))
                .hasMatch());
    // split() took the line feed away, hence the + 1: 1022 characters and the feed are left of a
    // message of 3000.
    QCOMPARE(lines[1].size() + 1, 1023); // the long one is cut, line feed included
}

void TestAirplayUtils::bindSocketOnFreePort()
{
    for (int udp = 0; udp < 2; ++udp) {
        for (int v6 = 0; v6 < 2; ++v6) {
            // Port 0 asks for any free port; the call writes the one it got back through the
            // pointer.
            unsigned short port = 0;
            const int fd = net_bind_socket(&port, v6, udp);
            QVERIFY2(fd >= 0, qPrintable(QStringLiteral("udp %1 v6 %2").arg(udp).arg(v6)));
            QVERIFY(port != 0);
            sockaddr_storage a{};
            socklen_t n = sizeof a;
            QCOMPARE(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n), 0);
            // The socket address holds the port in network byte order, while net_bind_socket
            // reports it in host order.
            const quint16 bound = v6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&a)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
            QCOMPARE(bound, port);
            if (!udp) {
                // A listening port cannot be had twice.
                QCOMPARE(listen(fd, 1), 0);
                // A copy with a fixed, non-zero number asks for exactly the port in use. The
                // listen() before it matters: with SO_REUSEADDR set on both, Linux lets two TCP
                // sockets bind one port as long as neither listens.
                unsigned short again = port;
                QCOMPARE(net_bind_socket(&again, v6, udp), -1);
            }
            close(fd);
        }
    }
}

void TestAirplayUtils::addressBytes_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ipv4") << AF_INET << "192.0.2.7" << QByteArray::fromHex("c0000207");
    QTest::newRow("v4-mapped") << AF_INET6 << "::ffff:192.168.1.5" << QByteArray::fromHex("c0a80105");
    QTest::newRow("ipv6") << AF_INET6 << "2001:db8::1" << QByteArray::fromHex("20010db8000000000000000000000001");
    QTest::newRow("other family") << AF_UNIX << "" << QByteArray();
}

void TestAirplayUtils::addressBytes()
{
    QFETCH(int, family);
    QFETCH(QString, address);
    QFETCH(QByteArray, bytes);
    sockaddr_storage a{};
    if (family == AF_UNIX) {
        a.ss_family = AF_UNIX;
    } else {
        QVERIFY(net_parse_host(family, address.toLatin1().constData(), reinterpret_cast<sockaddr *>(&a), sizeof a)
                > 0);
    }
    // No real length is -1, so the row that expects 0 passes only if the function writes it.
    int length = -1;
    const unsigned char *p = net_address_bytes(reinterpret_cast<sockaddr *>(&a), &length);
    QCOMPARE(length, bytes.size());
    QCOMPARE(p == nullptr, bytes.isEmpty());
    if (p)
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), length), bytes);
}

void TestAirplayUtils::sdp()
{
    // Mixes CRLF and bare LF ends, neither of which may stay in a value. The unknown keys, the
    // attribute without a colon and the line without a key are passed over without ending the
    // parse: the m= line after them is still read.
    const QByteArray text = "v=0\r\n"
                            "o=iTunes 1 0 IN IP4 192.0.2.2\r\n"
                            "s=first\n"
                            "s=second\n"
                            "c=IN IP4 192.0.2.2\r\n"
                            "X=upper case is no line\n"
                            "x=lower case is\n"
                            "a=noColonHere\n"
                            "a=rtpmap:96 AppleLossless\r\n"
                            "a=rtpmap:97 second wins not\r\n"
                            "a=fmtp:96 352 0 16 40 10 14 2 255 0 0 44100\n"
                            "a=aesiv:c2VjcmV0\n"
                            "a=min-latency:11025\n"
                            "=\n"
                            "m=audio 0 RTP/AVP 96\n"
                            "a=rsaaeskey:unterminated";
    sdp_t *s = sdp_parse(text.constData(), text.size());
    QVERIFY(s);
    QCOMPARE(QByteArray(sdp_version(s)), QByteArray("0"));
    QCOMPARE(QByteArray(sdp_origin(s)), QByteArray("iTunes 1 0 IN IP4 192.0.2.2"));
    // Repeats are settled differently by key: the last s= line wins, but the first rtpmap stays.
    QCOMPARE(QByteArray(sdp_session_name(s)), QByteArray("second"));
    QCOMPARE(QByteArray(sdp_connection(s)), QByteArray("IN IP4 192.0.2.2"));
    QCOMPARE(QByteArray(sdp_rtpmap(s)), QByteArray("96 AppleLossless"));
    QCOMPARE(QByteArray(sdp_fmtp(s)), QByteArray("96 352 0 16 40 10 14 2 255 0 0 44100"));
    QCOMPARE(QByteArray(sdp_aesiv(s)), QByteArray("c2VjcmV0"));
    QCOMPARE(QByteArray(sdp_min_latency(s)), QByteArray("11025"));
    QCOMPARE(QByteArray(sdp_media(s)), QByteArray("audio 0 RTP/AVP 96"));
    QVERIFY(!sdp_rsaaeskey(s)); // the last line has no line feed
    QVERIFY(!sdp_fpaeskey(s));
    QVERIFY(!sdp_time(s));
    sdp_free(s);

    // Empty input still gives an object, with null for the version, and it has to be freed like
    // any other.
    s = sdp_parse("", 0);
    QVERIFY(s);
    QVERIFY(!sdp_version(s));
    sdp_free(s);
}

void TestAirplayUtils::fileReadAll()
{
    QTemporaryDir dir;
    // Starts as a non-null junk value, so the null check below proves that a failed read resets
    // the pointer.
    char *text = reinterpret_cast<char *>(1);
    QCOMPARE(file_read_all(&text, (dir.path() + QStringLiteral("/none")).toLocal8Bit().constData()), -1);
    QVERIFY(!text);

    const QString small = dir.path() + QStringLiteral("/small");
    QFile f(small);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The length is given because the data holds a zero byte: 3 + 1 + 4 = 8, where a string length
    // would stop at 3.
    f.write("key\0text", 8);
    f.close();
    QCOMPARE(file_read_all(&text, small.toLocal8Bit().constData()), 8);
    // Nine bytes are compared: the eight of the file and the zero the reader adds after them,
    // which the returned size leaves out.
    QCOMPARE(QByteArray(text, 9), QByteArray("key\0text\0", 9));
    free(text);

    const QString big = dir.path() + QStringLiteral("/big");
    QFile g(big);
    QVERIFY(g.open(QIODevice::WriteOnly));
    // One byte more than 1 MiB. Too large is reported as -2, apart from the -1 for a path that
    // cannot be read.
    g.write(QByteArray(1024 * 1024 + 1, 'k'));
    g.close();
    QCOMPARE(file_read_all(&text, big.toLocal8Bit().constData()), -2);
    QCOMPARE(file_read_all(&text, dir.path().toLocal8Bit().constData()), -1); // a folder
}

void TestAirplayUtils::peerList()
{
    peerlist_t *list = peerlist_create();
    const unsigned char rx[4] = {192, 0, 2, 2};
    const unsigned char other[4] = {192, 0, 2, 3};
    const unsigned char mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 2};
    // Ends in the same four bytes as rx but lacks the ff ff prefix of a mapped address, so
    // comparing the tail alone would wrongly let it in.
    const unsigned char v6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 2, 2};
    QVERIFY(!peerlist_allows(list, rx, 4)); // empty: nobody

    const char *const peers[] = {"192.0.2.2", "not an address", "127.0.0.2"};
    // The result counts the addresses taken: of three, the text that is no address is skipped and
    // the one after it still counts.
    QCOMPARE(peerlist_set(list, peers, 3), 2);
    QVERIFY(peerlist_allows(list, rx, 4));
    QVERIFY(peerlist_allows(list, mapped, 16));
    QVERIFY(!peerlist_allows(list, other, 4));
    QVERIFY(!peerlist_allows(list, v6, 16));
    QVERIFY(!peerlist_allows(list, rx, 3));
    QVERIFY(!peerlist_allows(nullptr, rx, 4));

    // A cleared list is like a new one: it admits nobody, rather than everybody.
    peerlist_clear(list);
    QVERIFY(!peerlist_allows(list, rx, 4));
    peerlist_free(list);
}

void TestAirplayUtils::hexFormatters()
{
    const unsigned char bytes[3] = {0x0a, 0x1b, 0xff};
    char out[16];
    utils_hex_colon(bytes, 3, out, sizeof out);
    QCOMPARE(QByteArray(out), QByteArray("0a:1b:ff"));
    utils_hex_upper(bytes, 3, out, sizeof out);
    QCOMPARE(QByteArray(out), QByteArray("0A1BFF"));
    // Two pairs with their colon take 5 characters and the closing zero makes 6; the third pair
    // would need 9.
    utils_hex_colon(bytes, 3, out, 6); // cut to whole pairs that fit
    QCOMPARE(QByteArray(out), QByteArray("0a:1b"));
}

QTEST_GUILESS_MAIN(TestAirplayUtils)
#include "tst_airplay_utils.moc"
