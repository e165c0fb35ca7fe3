// The framed stream: the parser cut in every way, and the server fed over
// loopback by the fake receiver's stream sender.
#include "preview/airplay/netutils.h"
#include "preview/airplay/stream_parser.h"
#include "preview/airplay/tcpserver.h"

#include "tests/support/hangbound.h"
#include "tests/support/logcapture.h"
#include "tests/support/fake_reversestream.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QRandomGenerator>
#include <QWaitCondition>
#include <QtTest>

using fake::ReverseStreamSide;

namespace {

struct Packet {
    QByteArray peer;
    QByteArray payload;
    int type = 0;
};

// video_payload has no context: one recorder for the whole program.
struct Packets {
    QMutex mutex;
    QWaitCondition changed;
    QList<Packet> list;

    void clear()
    {
        QMutexLocker lock(&mutex);
        list.clear();
    }
    QList<Packet> all()
    {
        QMutexLocker lock(&mutex);
        return list;
    }
    bool waitForCount(int n, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&mutex);
        while (list.size() < n) {
            if (deadline.hasExpired())
                return false;
            changed.wait(&mutex, deadline);
        }
        return true;
    }
} g_packets;

void onPayload(const char *peer, const unsigned char *data, int length, int type)
{
    QMutexLocker lock(&g_packets.mutex);
    g_packets.list.append({QByteArray(peer), QByteArray(reinterpret_cast<const char *>(data), length), type});
    g_packets.changed.wakeAll();
}

QByteArray pattern(int length, int seed)
{
    QByteArray out(length, '\0');
    for (int i = 0; i < length; ++i)
        out[i] = char((i * 31 + seed * 7 + (i >> 9)) & 0xff);
    return out;
}

raop_callbacks_t table()
{
    raop_callbacks_t t{};
    t.video_payload = onPayload;
    return t;
}

} // namespace

class TestAirplayStream : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void parserCutInEveryWay_data();
    void parserCutInEveryWay();
    void parserLargestPacketNeverLosesBytes();
    void parserRefusesImpossibleLengths_data();
    void parserRefusesImpossibleLengths();

    void threePacketsByteByByte();
    void impossibleLengthClosesThatConnectionOnly();
    void nextClientServedAfterOneOfTheFullSetLeaves();
    void otherAddressRefused();
    void closeInTheMiddleOfAPacket();
    void largestPacketThroughTheSocket();
    void stopClosesClients();

private:
    void startServer();
    ReverseStreamSide *connectClient(fake::FakeReceiver *rx);

    raop_callbacks_t m_table{};
    peerlist_t *m_peers = nullptr;
    tcpserver_t *m_server = nullptr;
    fake::FakeReceiver *m_rx = nullptr;
};

void TestAirplayStream::init()
{
    g_packets.clear();
    m_table = table();
    m_peers = peerlist_create();
    m_rx = new fake::FakeReceiver;
    const QByteArray rx = m_rx->address().toLatin1();
    const char *const list[] = {rx.constData()};
    peerlist_set(m_peers, list, 1);
}

void TestAirplayStream::cleanup()
{
    delete m_rx;
    m_rx = nullptr;
    tcpserver_destroy(m_server);
    m_server = nullptr;
    peerlist_free(m_peers);
}

void TestAirplayStream::startServer()
{
    m_server = tcpserver_create(0, &m_table);
    tcpserver_set_peerlist(m_server, m_peers);
    QCOMPARE(tcpserver_start(m_server), 0);
    QVERIFY(tcpserver_port(m_server) != 0);
}

ReverseStreamSide *TestAirplayStream::connectClient(fake::FakeReceiver *rx)
{
    auto *c = rx->make<ReverseStreamSide>();
    return c->connectTo(fake::pcAddress(), tcpserver_port(m_server)) ? c : nullptr;
}

void TestAirplayStream::parserCutInEveryWay_data()
{
    QTest::addColumn<int>("cut"); // 0 whole, 1 byte by byte, -1 two pieces at every offset, -2 random pieces
    QTest::newRow("whole") << 0;
    QTest::newRow("byte by byte") << 1;
    QTest::newRow("two pieces at every offset") << -1;
    QTest::newRow("random pieces") << -2;
}

void TestAirplayStream::parserCutInEveryWay()
{
    QFETCH(int, cut);
    // A configuration, an empty packet (skipped), a camera frame with the
    // type bytes 0x01 0x02, and a type with its top bit set.
    const QByteArray stream = ReverseStreamSide::packet(0x100, pattern(40, 1)) + ReverseStreamSide::packet(0x101, QByteArray())
                              + ReverseStreamSide::packet(0x201, pattern(300, 2))
                              + ReverseStreamSide::packet(0x8001, pattern(5, 3));
    const QList<QPair<int, QByteArray>> expected = {{0x100, pattern(40, 1)}, {0x201, pattern(300, 2)}, {-32767, pattern(5, 3)}};

    QList<QList<int>> splits; // piece sizes
    if (cut == 0)
        splits << QList<int>{int(stream.size())};
    if (cut == 1)
        splits << QVector<int>(stream.size(), 1).toList();
    if (cut == -1)
        for (int i = 1; i < stream.size(); ++i)
            splits << QList<int>{i, int(stream.size()) - i};
    if (cut == -2) {
        QRandomGenerator random(7);
        for (int round = 0; round < 200; ++round) {
            QList<int> pieces;
            for (int left = stream.size(); left > 0;) {
                const int n = qMin(left, 1 + int(random.bounded(200)));
                pieces << n;
                left -= n;
            }
            splits << pieces;
        }
    }

    for (const QList<int> &pieces : splits) {
        g_packets.clear();
        stream_parser_t *p = stream_parser_create(&m_table);
        int at = 0;
        for (int n : pieces) {
            QCOMPARE(stream_parser_feed(p, "192.0.2.2", reinterpret_cast<const unsigned char *>(stream.constData()) + at, n), 0);
            at += n;
        }
        stream_parser_destroy(p);
        const QList<Packet> got = g_packets.all();
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].type, expected[i].first);
            QCOMPARE(got[i].payload, expected[i].second);
            QCOMPARE(got[i].peer, QByteArray("192.0.2.2"));
        }
    }
}

void TestAirplayStream::parserLargestPacketNeverLosesBytes()
{
    // The largest packet, then a small one, fed in the server's 1024-byte reads.
    const QByteArray big = pattern(STREAM_MAX_PAYLOAD, 4);
    const QByteArray stream = ReverseStreamSide::packet(0x101, big) + ReverseStreamSide::packet(0x101, pattern(2000, 5))
                              + ReverseStreamSide::packet(0x101, pattern(STREAM_MAX_PAYLOAD - 1, 6));
    stream_parser_t *p = stream_parser_create(&m_table);
    for (int at = 0; at < stream.size(); at += 1024)
        QCOMPARE(stream_parser_feed(p, "192.0.2.2", reinterpret_cast<const unsigned char *>(stream.constData()) + at,
                                    qMin(1024, int(stream.size()) - at)),
                 0);
    const QList<Packet> got = g_packets.all();
    QCOMPARE(got.size(), 3);
    QVERIFY(got[0].payload == big);
    QVERIFY(got[1].payload == pattern(2000, 5));
    QVERIFY(got[2].payload == pattern(STREAM_MAX_PAYLOAD - 1, 6));

    // One feed larger than the whole buffer works as well.
    g_packets.clear();
    QCOMPARE(stream_parser_feed(p, "192.0.2.2", reinterpret_cast<const unsigned char *>(stream.constData()), stream.size()), 0);
    QCOMPARE(g_packets.all().size(), 3);
    stream_parser_destroy(p);
}

void TestAirplayStream::parserRefusesImpossibleLengths_data()
{
    QTest::addColumn<qint64>("announced");
    QTest::newRow("all ones") << qint64(0xFFFFFFFF);
    QTest::newRow("wraps to a small number in 32 bits") << qint64(0xFFFFFF80);
    QTest::newRow("one over the largest") << qint64(STREAM_MAX_PAYLOAD + 1);
}

void TestAirplayStream::parserRefusesImpossibleLengths()
{
    QFETCH(qint64, announced);
    const QByteArray bytes = ReverseStreamSide::packet(0x101, pattern(64, 1)) + ReverseStreamSide::packet(0x101, pattern(100, 2), announced);
    stream_parser_t *p = stream_parser_create(&m_table);
    QCOMPARE(stream_parser_feed(p, "192.0.2.2", reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size()), -1);
    QCOMPARE(g_packets.all().size(), 1); // what came before
    const QByteArray next = ReverseStreamSide::packet(0x101, pattern(10, 3));
    QCOMPARE(stream_parser_feed(p, "192.0.2.2", reinterpret_cast<const unsigned char *>(next.constData()), next.size()), -1);
    QCOMPARE(g_packets.all().size(), 1);
    stream_parser_destroy(p);

    p = stream_parser_create(&m_table);
    QCOMPARE(stream_parser_feed(p, nullptr, reinterpret_cast<const unsigned char *>(next.constData()), next.size()), -1);
    QCOMPARE(stream_parser_feed(p, "", reinterpret_cast<const unsigned char *>(next.constData()), next.size()), -1);
    stream_parser_destroy(p);
}

void TestAirplayStream::threePacketsByteByByte()
{
    startServer();
    ReverseStreamSide *c = connectClient(m_rx);
    QVERIFY(c);
    const QByteArray stream = ReverseStreamSide::packet(0x100, pattern(30, 1)) + ReverseStreamSide::packet(0x101, pattern(700, 2))
                              + ReverseStreamSide::packet(0x101, pattern(1500, 3));
    c->write(stream, 1);
    QVERIFY(c->waitWritten(20000));
    QVERIFY(g_packets.waitForCount(3, 10000));
    const QList<Packet> got = g_packets.all();
    QCOMPARE(got.size(), 3);
    const QList<QPair<int, int>> expected = {{0x100, 30}, {0x101, 700}, {0x101, 1500}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(got[i].type, expected[i].first);
        QCOMPARE(got[i].payload, pattern(expected[i].second, i + 1));
        QCOMPARE(got[i].peer, m_rx->address().toLatin1());
    }
}

void TestAirplayStream::impossibleLengthClosesThatConnectionOnly()
{
    LogCapture log;
    startServer();
    ReverseStreamSide *liar = connectClient(m_rx);
    ReverseStreamSide *honest = connectClient(m_rx);
    QVERIFY(liar && honest);
    honest->sendPacket(0x101, pattern(100, 1));
    QVERIFY(g_packets.waitForCount(1, hang::kBoundMs));
    liar->write(ReverseStreamSide::packet(0x101, pattern(100, 2), 0xFFFFFFFF));
    QVERIFY(liar->waitForClosedByPc(hang::kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(QStringLiteral(
        "WARN Receiver stream server: a packet from %1 announces more than a packet can hold; closing its connection")
                                                      .arg(m_rx->address())),
                             hang::kBoundMs);
    honest->sendPacket(0x101, pattern(200, 3));
    QVERIFY(g_packets.waitForCount(2, hang::kBoundMs));
    QCOMPARE(g_packets.all()[1].payload, pattern(200, 3));
    QVERIFY(!honest->isClosedByPc());
}

void TestAirplayStream::nextClientServedAfterOneOfTheFullSetLeaves()
{
    startServer();
    QList<ReverseStreamSide *> clients;
    for (int i = 0; i < TCPSERVER_MAX_CLIENTS; ++i) {
        ReverseStreamSide *c = connectClient(m_rx);
        QVERIFY(c);
        c->sendPacket(0x101, pattern(10, i));
        clients << c;
    }
    QVERIFY(g_packets.waitForCount(TCPSERVER_MAX_CLIENTS, hang::kBoundMs));

    // The ninth waits in the listen backlog.
    ReverseStreamSide *ninth = connectClient(m_rx);
    QVERIFY(ninth);
    ninth->sendPacket(0x101, pattern(99, 99));
    QVERIFY(!g_packets.waitForCount(TCPSERVER_MAX_CLIENTS + 1, 1500));

    clients[3]->close();
    QVERIFY(g_packets.waitForCount(TCPSERVER_MAX_CLIENTS + 1, hang::kBoundMs));
    QCOMPARE(g_packets.all().last().payload, pattern(99, 99));
}

void TestAirplayStream::otherAddressRefused()
{
    if (fake::inTwoHostNetwork())
        QSKIP("a stranger needs an address of its own on loopback");
    LogCapture log;
    startServer();
    fake::FakeReceiver stranger(QStringLiteral("127.0.0.3"));
    auto *s = stranger.make<ReverseStreamSide>();
    QVERIFY(s->connectTo(fake::pcAddress(), tcpserver_port(m_server)));
    s->sendPacket(0x201, pattern(50, 1));
    QVERIFY(s->waitForClosedByPc(hang::kBoundMs));
    QTRY_VERIFY_WITH_TIMEOUT(log.lines().contains(QStringLiteral("WARN Receiver stream server: refused a connection from 127.0.0.3")),
                             hang::kBoundMs);
    QVERIFY(!g_packets.waitForCount(1, 300));

    // Once listed, the same address is served.
    const char *const list[] = {"127.0.0.3"};
    peerlist_set(m_peers, list, 1);
    auto *again = stranger.make<ReverseStreamSide>();
    QVERIFY(again->connectTo(fake::pcAddress(), tcpserver_port(m_server)));
    again->sendPacket(0x201, pattern(50, 2));
    QVERIFY(g_packets.waitForCount(1, hang::kBoundMs));
    QCOMPARE(g_packets.all()[0].peer, QByteArray("127.0.0.3"));
}

void TestAirplayStream::closeInTheMiddleOfAPacket()
{
    startServer();
    ReverseStreamSide *a = connectClient(m_rx);
    QVERIFY(a);
    const QByteArray packet = ReverseStreamSide::packet(0x101, pattern(5000, 1));
    a->write(packet.left(3000));
    QVERIFY(a->waitWritten());
    a->close();
    ReverseStreamSide *b = connectClient(m_rx);
    QVERIFY(b);
    b->sendPacket(0x101, pattern(64, 2));
    QVERIFY(g_packets.waitForCount(1, hang::kBoundMs));
    QCOMPARE(g_packets.all().size(), 1);
    QCOMPARE(g_packets.all()[0].payload, pattern(64, 2));
}

void TestAirplayStream::largestPacketThroughTheSocket()
{
    startServer();
    ReverseStreamSide *c = connectClient(m_rx);
    QVERIFY(c);
    c->write(ReverseStreamSide::packet(0x101, pattern(STREAM_MAX_PAYLOAD, 1)) + ReverseStreamSide::packet(0x100, pattern(3000, 2)));
    QVERIFY(g_packets.waitForCount(2, 20000));
    const QList<Packet> got = g_packets.all();
    QVERIFY(got[0].payload == pattern(STREAM_MAX_PAYLOAD, 1));
    QCOMPARE(got[1].type, 0x100);
    QCOMPARE(got[1].payload, pattern(3000, 2));
}

void TestAirplayStream::stopClosesClients()
{
    startServer();
    ReverseStreamSide *c = connectClient(m_rx);
    QVERIFY(c);
    c->sendPacket(0x101, pattern(10, 1));
    QVERIFY(g_packets.waitForCount(1, hang::kBoundMs));
    tcpserver_stop(m_server);
    QVERIFY(c->waitForClosedByPc(hang::kBoundMs));

    QCOMPARE(tcpserver_start(m_server), 0);
    ReverseStreamSide *d = connectClient(m_rx);
    QVERIFY(d);
    d->sendPacket(0x101, pattern(10, 2));
    QVERIFY(g_packets.waitForCount(2, hang::kBoundMs));
}

QTEST_GUILESS_MAIN(TestAirplayStream)
#include "tst_airplay_stream.moc"
