// The audio receiver over loopback: the fake receiver's RTP sender feeds
// its data, control and TCP sockets; the callbacks record what comes out.
#include "preview/airplay/raop_rtp.h"

#include "tests/support/fake_reverseaudio.h"
#include "tests/support/fake_reverseclient.h"
#include "tests/support/hangbound.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QWaitCondition>
#include <QtTest>

#include <arpa/inet.h>

#include <cmath>

using fake::ReverseAudioSide;

namespace {

// The record shared between the callbacks and the test. Each callback turns its arguments into one
// line of text, and the tests wait for lines or compare them. The mutex guards events, so read
// them through the methods here.
struct Calls {
    QMutex mutex;
    QWaitCondition changed;
    QStringList events; // "init 16 2 44100", "payload <seq> <len> <format> <peer>", "volume <v>", "flush", ...
    // Only its address matters: audio_init returns it as the session, and audio_payload checks
    // that the same pointer comes back.
    int context = 0;

    void add(const QString &e)
    {
        QMutexLocker lock(&mutex);
        events << e;
        changed.wakeAll();
    }
    // Returns a copy taken under the lock, so the caller can walk it while more events arrive.
    QStringList all()
    {
        QMutexLocker lock(&mutex);
        return events;
    }
    // Runs pred with the mutex held, so pred must look only at the list it is given; calling all()
    // or add() from it would deadlock. pred is tried before the deadline is checked, so an event
    // that is already there counts even when no time is left.
    bool waitFor(const std::function<bool(const QStringList &)> &pred, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&mutex);
        while (!pred(events)) {
            if (deadline.hasExpired())
                return false;
            // Releases the mutex while waiting, which lets add() in. Each wait is cut to 50 ms at
            // most, after which pred and the deadline are checked again.
            changed.wait(&mutex, QDeadlineTimer(qMin<qint64>(deadline.remainingTime(), 50)));
        }
        return true;
    }
    // Matches a whole event, not a part of one: "flush" would not match "flush 1".
    bool waitForEvent(const QString &e, int timeoutMs)
    {
        return waitFor([&](const QStringList &l) { return l.contains(e); }, timeoutMs);
    }
    QStringList payloads()
    {
        QStringList out;
        for (const QString &e : all())
            if (e.startsWith(QLatin1String("payload")))
                out << e;
        return out;
    }
};

// Fills the callback table with lambdas that have no captures, as the fields are plain function
// pointers. They reach the record through cls, so calls must outlive whatever uses the table.
raop_callbacks_t table(Calls *calls)
{
    raop_callbacks_t t{};
    t.cls = calls;
    t.audio_init = [](void *cls, int bits, int channels, int rate) -> void * {
        auto *c = static_cast<Calls *>(cls);
        c->add(QStringLiteral("init %1 %2 %3").arg(bits).arg(channels).arg(rate));
        return &c->context;
    };
    t.audio_payload = [](void *cls, void *session, const char *peer, const void *data, int length, int format) {
        auto *c = static_cast<Calls *>(cls);
        const auto *p = static_cast<const unsigned char *>(data);
        // Reads back the number that payload() put in the first two bytes, high byte first. -1
        // stands for a payload too short to hold one.
        const int seq = length >= 2 ? (p[0] << 8 | p[1]) : -1;
        c->add(QStringLiteral("payload %1 %2 %3 %4%5")
                   .arg(seq)
                   .arg(length)
                   .arg(format)
                   .arg(QLatin1String(peer))
                   .arg(session == &c->context ? QString() : QStringLiteral(" no-context")));
    };
    t.audio_destroy = [](void *cls, void *) { static_cast<Calls *>(cls)->add(QStringLiteral("destroy")); };
    t.audio_flush = [](void *cls, void *) { static_cast<Calls *>(cls)->add(QStringLiteral("flush")); };
    t.audio_set_volume = [](void *cls, void *, float v) {
        static_cast<Calls *>(cls)->add(QStringLiteral("volume %1").arg(double(v)));
    };
    t.audio_set_metadata = [](void *cls, void *, const void *, int n) {
        static_cast<Calls *>(cls)->add(QStringLiteral("metadata %1").arg(n));
    };
    t.audio_set_coverart = [](void *cls, void *, const void *, int n) {
        static_cast<Calls *>(cls)->add(QStringLiteral("coverart %1").arg(n));
    };
    return t;
}

// Puts the number in the first two bytes, where audio_payload looks for it, so bytes must be at
// least 2.
QByteArray payload(quint16 seq, int bytes = 64)
{
    QByteArray p(bytes, char(seq & 0x7f));
    p[0] = char(seq >> 8);
    p[1] = char(seq);
    return p;
}

QByteArray addressBytes(const QString &ipv4)
{
    in_addr a{};
    inet_pton(AF_INET, ipv4.toLatin1().constData(), &a);
    return QByteArray(reinterpret_cast<const char *>(&a), 4);
}

} // namespace

// Qt Test runs init() before and cleanup() after each test, so every test has its own record, fake
// receiver and ports. A test calls start() itself, because the format and the transport differ.
class TestRaopRtp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void reorderedAndDuplicatedPacketsComeOutInOrder();
    void volumeFlushAndParameters();
    void aacPayloadsHaveNoLength();
    void resentPacketsOnTheControlSocket();
    void datagramsFromOtherAddressesDropped();
    void startOnlyWhenIdle();
    void framesOverTcp();

private:
    raop_rtp_t *start(int format, int udp = 1);

    Calls *m_calls = nullptr;
    raop_callbacks_t m_table{};
    raop_rtp_t *m_rtp = nullptr;
    fake::FakeReceiver *m_rx = nullptr;
    ReverseAudioSide *m_audio = nullptr;
    unsigned short m_control = 0, m_timing = 0, m_data = 0;
};

void TestRaopRtp::init()
{
    m_calls = new Calls;
    m_table = table(m_calls);
    m_rx = new fake::FakeReceiver;
    m_audio = m_rx->make<ReverseAudioSide>();
}

void TestRaopRtp::cleanup()
{
    // Must come before m_calls is deleted, as the callbacks write to it through cls.
    raop_rtp_destroy(m_rtp);
    m_rtp = nullptr;
    delete m_rx;
    delete m_calls;
}

raop_rtp_t *TestRaopRtp::start(int format, int udp)
{
    const QByteArray remote = addressBytes(m_rx->address());
    // Stored in the member before it is started, so cleanup() destroys it even when the start
    // fails. The address given here is the one whose packets are accepted.
    m_rtp = raop_rtp_create(nullptr, &m_table, format, reinterpret_cast<const unsigned char *>(remote.constData()), 4);
    if (!m_rtp || raop_rtp_start(m_rtp, udp, 0, 0, &m_control, &m_timing, &m_data) != 0)
        return nullptr;
    return m_rtp;
}

void TestRaopRtp::reorderedAndDuplicatedPacketsComeOutInOrder()
{
    QVERIFY(start(RAOP_AUDIO_PCM));
    QVERIFY(m_control && m_timing && m_data);
    QVERIFY(m_control != m_data && m_timing != m_data);
    // 16 bits, 2 channels, 44100 Hz.
    QVERIFY(m_calls->waitForEvent(QStringLiteral("init 16 2 44100"), hang::kBoundMs));

    // 0xFFFE .. 0x0008 with a swap, two duplicates and one packet late.
    const QList<int> sent = {0xFFFE, 0xFFFF, 0x0001, 0x0000, 0x0001, 0x0002, 0x0002, 0x0004, 0x0003, 0x0005, 0x0006,
                             0x0007, 0x0008};
    // One socket to one socket over loopback: the datagrams arrive as sent.
    for (int seq : sent)
        m_audio->sendRtp(fake::pcAddress(), m_data, quint16(seq), payload(quint16(seq)));
    // 8 is sent last, so once it is out the earlier packets have been dealt with. The space after
    // the number keeps "payload 8" from matching 80 or 81.
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return l.filter(QStringLiteral("payload 8 ")).size() == 1; },
                             hang::kBoundMs));
    QStringList seqs;
    for (const QString &p : m_calls->payloads())
        seqs << p.section(QLatin1Char(' '), 1, 1);
    // 0 comes after 1 and is late, 3 after 4 likewise: both are dropped.
    QCOMPARE(seqs, (QStringList{"65534", "65535", "1", "2", "4", "5", "6", "7", "8"}));
    // 64 is the default size from payload(), 4 the format. With no suffix after the address, the
    // session was the one from audio_init.
    QCOMPARE(m_calls->payloads().first(), QStringLiteral("payload 65534 64 4 %1").arg(m_rx->address()));

    raop_rtp_halt(m_rtp);
    // Checked without waiting: "destroy" must be recorded by the time the halt returns, and as the
    // last event.
    QVERIFY(m_calls->all().endsWith(QStringLiteral("destroy")));
}

void TestRaopRtp::volumeFlushAndParameters()
{
    QVERIFY(start(RAOP_AUDIO_PCM));
    QVERIFY(m_calls->waitForEvent(QStringLiteral("init 16 2 44100"), hang::kBoundMs));
    // Volumes are held between -144 and 0: 10 becomes 0, -200 becomes -144, and -20.5 passes
    // unchanged. NaN has an empty text, as no event is expected for it.
    const QList<QPair<float, QString>> volumes = {
        {10.0f, "volume 0"}, {-200.0f, "volume -144"}, {-20.5f, "volume -20.5"}, {std::nanf(""), QString()}};
    for (const auto &v : volumes) {
        // Each event is awaited before the next volume is set, so each value has its own chance to
        // be reported.
        raop_rtp_set_volume(m_rtp, v.first);
        if (!v.second.isEmpty())
            QVERIFY2(m_calls->waitForEvent(v.second, hang::kBoundMs), qPrintable(v.second));
    }
    raop_rtp_set_metadata(m_rtp, "meta", 4);
    raop_rtp_set_coverart(m_rtp, "cover!", 6);
    raop_rtp_set_coverart(m_rtp, "x", 0); // nothing
    QVERIFY(m_calls->waitForEvent(QStringLiteral("coverart 6"), hang::kBoundMs));
    QVERIFY(m_calls->all().contains(QStringLiteral("metadata 4")));
    // Four volumes were set and three reported, so NaN left no trace.
    QCOMPARE(m_calls->all().filter(QStringLiteral("volume")).size(), 3);

    m_audio->sendRtp(fake::pcAddress(), m_data, 100, payload(100));
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return !l.filter(QStringLiteral("payload 100 ")).isEmpty(); },
                             hang::kBoundMs));
    raop_rtp_flush(m_rtp, 1234);
    // Packets are sent only after the flush has been reported. 101 would be the next number after
    // 100, so it must not arrive before the flush takes effect.
    QVERIFY(m_calls->waitForEvent(QStringLiteral("flush"), hang::kBoundMs));
    for (int seq : {101, 1233, 1234, 1235})
        m_audio->sendRtp(fake::pcAddress(), m_data, quint16(seq), payload(quint16(seq)));
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return !l.filter(QStringLiteral("payload 1235 ")).isEmpty(); },
                             hang::kBoundMs));
    QStringList seqs;
    for (const QString &p : m_calls->payloads())
        seqs << p.section(QLatin1Char(' '), 1, 1);
    // The flush point itself is let through: 101 and 1233 lie before 1234 and are dropped, 1234
    // and 1235 come out.
    QCOMPARE(seqs, (QStringList{"100", "1234", "1235"}));
}

void TestRaopRtp::aacPayloadsHaveNoLength()
{
    QVERIFY(start(RAOP_AUDIO_AAC));
    for (quint16 seq : {1, 2})
        m_audio->sendRtp(fake::pcAddress(), m_data, seq, payload(seq, 300));
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return l.filter(QStringLiteral("payload")).size() == 2; },
                             hang::kBoundMs));
    // 300 bytes were sent but the length is reported as 0, so no number can be read and the event
    // shows -1. The 2 is the format.
    QCOMPARE(m_calls->payloads()[0], QStringLiteral("payload -1 0 2 %1").arg(m_rx->address()));
}

void TestRaopRtp::resentPacketsOnTheControlSocket()
{
    QVERIFY(start(RAOP_AUDIO_PCM));
    m_audio->sendRtp(fake::pcAddress(), m_data, 10, payload(10));
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return l.filter(QStringLiteral("payload")).size() == 1; },
                             hang::kBoundMs));
    // A resent packet: 4 bytes of its own, then the RTP packet of number 11.
    const QByteArray resent = QByteArray::fromHex("80d60001") + ReverseAudioSide::rtpPacket(11, payload(11));
    // 11 goes to the control port while 10 and 12 go to the data port. It can only appear in the
    // output if the 4 leading bytes are stripped and the rest joins the same sequence.
    m_audio->sendDatagram(fake::pcAddress(), m_control, resent);
    m_audio->sendDatagram(fake::pcAddress(), m_timing, QByteArray(32, 't')); // read and dropped
    m_audio->sendRtp(fake::pcAddress(), m_data, 12, payload(12));
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return l.filter(QStringLiteral("payload")).size() == 3; },
                             hang::kBoundMs));
    QStringList seqs;
    for (const QString &p : m_calls->payloads())
        seqs << p.section(QLatin1Char(' '), 1, 1);
    QCOMPARE(seqs, (QStringList{"10", "11", "12"}));
}

void TestRaopRtp::datagramsFromOtherAddressesDropped()
{
    if (fake::inTwoHostNetwork())
        QSKIP("a stranger needs an address of its own on loopback");
    QVERIFY(start(RAOP_AUDIO_PCM));
    // Sends from a different loopback address than the one given to raop_rtp_create.
    fake::FakeReceiver stranger(QStringLiteral("127.0.0.3"));
    auto *other = stranger.make<ReverseAudioSide>();
    other->sendRtp(fake::pcAddress(), m_data, 1, payload(1));
    other->sendDatagram(fake::pcAddress(), m_control,
                        QByteArray::fromHex("80d60001") + ReverseAudioSide::rtpPacket(2, payload(2)));
    // Sent after the stranger's packets and from the expected address. Its arrival shows that the
    // receiver still works, and the count of one below shows that neither 1 nor 2 came out.
    m_audio->sendRtp(fake::pcAddress(), m_data, 3, payload(3));
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return !l.filter(QStringLiteral("payload 3 ")).isEmpty(); },
                             hang::kBoundMs));
    QCOMPARE(m_calls->payloads().size(), 1);
}

void TestRaopRtp::startOnlyWhenIdle()
{
    // An address of two bytes is refused, and the create call returns null.
    const unsigned char bad[2] = {127, 0};
    QVERIFY(!raop_rtp_create(nullptr, &m_table, RAOP_AUDIO_PCM, bad, 2));
    QVERIFY(start(RAOP_AUDIO_PCM));
    // Set to 1 so that the sum of 0 below proves that the refused start cleared all three ports.
    unsigned short c = 1, t = 1, d = 1;
    QCOMPARE(raop_rtp_start(m_rtp, 1, 0, 0, &c, &t, &d), -1);
    QCOMPARE(int(c) + int(t) + int(d), 0);
    raop_rtp_halt(m_rtp);
    raop_rtp_halt(m_rtp); // twice is harmless
    QCOMPARE(raop_rtp_start(m_rtp, 1, 0, 0, &c, &t, &d), 0);
    QVERIFY(d != 0);
    // The second start reports new ports, and the packet has to go to the new data port.
    m_data = d;
    m_audio->sendRtp(fake::pcAddress(), m_data, 5, payload(5));
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return !l.filter(QStringLiteral("payload 5 ")).isEmpty(); },
                             hang::kBoundMs));
    // One init for each of the two successful starts; the refused one in between adds none.
    QCOMPARE(m_calls->all().filter(QStringLiteral("init")).size(), 2);
}

void TestRaopRtp::framesOverTcp()
{
    QVERIFY(start(RAOP_AUDIO_PCM, 0));
    // Over TCP there is no control port, and everything comes in through the one data port.
    QCOMPARE(int(m_control), 0);
    QVERIFY(m_data != 0);
    auto *client = m_rx->make<fake::ReverseClient>();
    QVERIFY(client->connectTo(fake::pcAddress(), m_data));
    QByteArray frames;
    for (quint16 seq : {1, 2, 3}) {
        const QByteArray packet = ReverseAudioSide::rtpPacket(seq, payload(seq, 100));
        // A frame is '$', a zero byte, the packet's size in two bytes with the high one first,
        // then the packet. A size of 112 is written as 0x00 0x70. The explicit length 2 is needed
        // because the text would otherwise end at its zero byte.
        frames += QByteArray("$\0", 2) + char(packet.size() >> 8) + char(packet.size() & 0xff) + packet;
    }
    client->write(frames, 37); // frames split across reads
    QVERIFY(m_calls->waitFor([](const QStringList &l) { return l.filter(QStringLiteral("payload")).size() == 3; },
                             hang::kBoundMs));
    // Here the payloads come without the session from audio_init, hence the suffix, and the next
    // check confirms that the init event is absent.
    QCOMPARE(m_calls->payloads()[2], QStringLiteral("payload 3 100 4 %1 no-context").arg(m_rx->address()));
    QVERIFY(!m_calls->all().contains(QStringLiteral("init 16 2 44100")));

    // A frame that does not start with '$' ends the receiver's reading.
    client->write(QByteArray("#\0\0\0", 4));
    // Comes without a call to raop_rtp_halt: the bad frame alone leads to "destroy".
    QVERIFY(m_calls->waitForEvent(QStringLiteral("destroy"), hang::kBoundMs));
}

QTEST_GUILESS_MAIN(TestRaopRtp)
#include "tst_airplay_raop_rtp.moc"
