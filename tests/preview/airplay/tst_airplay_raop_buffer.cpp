// The audio reorder buffer: sequences of packets as the receiver thread
// feeds them (drained after each one), as tables.
#include "preview/airplay/raop_buffer.h"

#include <QtTest>

namespace {

// Builds one packet for the buffer: a 12-byte header with the number in bytes 2 and 3, high byte
// first, then a payload that starts with the same number. drain() sees only payloads, so this copy
// is how it tells which packet came out. The other payload bytes depend on the number and the
// position, so mixed-up contents show in a comparison.
QByteArray rtp(quint16 seq, int payloadBytes = 4)
{
    QByteArray p(12 + payloadBytes, '\0');
    p[0] = char(0x80);
    p[1] = char(0x60);
    p[2] = char(seq >> 8);
    p[3] = char(seq);
    for (int i = 12; i < p.size(); ++i)
        p[i] = char((seq + i) & 0xff);
    if (payloadBytes >= 2) {
        p[12] = char(seq >> 8);
        p[13] = char(seq);
    }
    return p;
}

// Passes on the buffer's own result, which the tests compare: 1 for a packet taken, 0 for one
// dropped as late, duplicate or old, -1 for a size that is refused.
int queue(raop_buffer_t *b, const QByteArray &p, int useSeq = 1)
{
    return raop_buffer_queue(b, reinterpret_cast<const unsigned char *>(p.constData()), p.size(), useSeq);
}

// Every payload that comes out, as the sequence number it carries.
QList<int> drain(raop_buffer_t *b, int noResend = 1)
{
    QList<int> out;
    for (;;) {
        int length = 0;
        const unsigned char *p = raop_buffer_dequeue(b, &length, noResend);
        if (!p)
            return out;
        out << (length >= 2 ? (p[0] << 8 | p[1]) : -length);
    }
}

} // namespace

class TestRaopBuffer : public QObject {
    Q_OBJECT
private slots:
    void sequences_data();
    void sequences();
    void lengths();
    void aacYieldsNoSamples();
    void waitsForResendsWhenAllowed();
};

void TestRaopBuffer::sequences_data()
{
    // ops: a number queues that packet, "f<n>" flushes to n (f-1 empties);
    // after each op the buffer is drained.
    QTest::addColumn<QStringList>("ops");
    // A flush adds no entry here, so this list is shorter than ops in rows that flush.
    QTest::addColumn<QList<int>>("queued"); // result of each queue
    QTest::addColumn<QList<int>>("out");
    QTest::newRow("in order") << QStringList{"1", "2", "3"} << QList<int>{1, 1, 1} << QList<int>{1, 2, 3};
    QTest::newRow("wraps at 0xFFFF") << QStringList{"65534", "65535", "0", "1"} << QList<int>{1, 1, 1, 1}
                                     << QList<int>{65534, 65535, 0, 1};
    QTest::newRow("late packet dropped after a gap") << QStringList{"1", "3", "2", "4"} << QList<int>{1, 1, 0, 1}
                                                     << QList<int>{1, 3, 4};
    QTest::newRow("duplicate dropped") << QStringList{"7", "7", "8", "8"} << QList<int>{1, 0, 1, 0}
                                       << QList<int>{7, 8};
    QTest::newRow("old number dropped") << QStringList{"100", "101", "60"} << QList<int>{1, 1, 0}
                                        << QList<int>{100, 101};
    // After 10 the next number wanted is 11. 42 is 32 past 10 and is still taken, and then 11
    // counts as old.
    QTest::newRow("32 ahead restarts the window") << QStringList{"10", "42", "43", "11"} << QList<int>{1, 1, 1, 0}
                                                  << QList<int>{10, 42, 43};
    QTest::newRow("flush to a number") << QStringList{"100", "f200", "150", "199", "200", "201"}
                                       << QList<int>{1, 0, 0, 1, 1} << QList<int>{100, 200, 201};
    // 500 and 501 never come, yet 502 gets out because the drain skips gaps.
    QTest::newRow("flush point holds on a fresh buffer") << QStringList{"f500", "499", "502"} << QList<int>{0, 1}
                                                         << QList<int>{502};
    QTest::newRow("flush -1: any number starts again") << QStringList{"100", "f-1", "7", "8"}
                                                       << QList<int>{1, 1, 1} << QList<int>{100, 7, 8};
    QTest::newRow("big jump backwards after flush -1") << QStringList{"30000", "f-1", "3", "4"}
                                                       << QList<int>{1, 1, 1} << QList<int>{30000, 3, 4};
}

void TestRaopBuffer::sequences()
{
    QFETCH(QStringList, ops);
    QFETCH(QList<int>, queued);
    QFETCH(QList<int>, out);
    raop_buffer_t *b = raop_buffer_create(4);
    QVERIFY(b);
    QList<int> results, got;
    for (const QString &op : ops) {
        // For "f200" mid(1) gives 200, for "f-1" it gives -1.
        if (op.startsWith(QLatin1Char('f')))
            raop_buffer_flush(b, op.mid(1).toInt());
        else
            results << queue(b, rtp(quint16(op.toInt())));
        // Draining after every op moves the wanted number on at once. Without it 1, 3, 2 would sit
        // in the buffer together and 2 would no longer be late.
        got << drain(b);
    }
    QCOMPARE(results, queued);
    QCOMPARE(got, out);
    raop_buffer_free(b);
}

void TestRaopBuffer::lengths()
{
    raop_buffer_t *b = raop_buffer_create(4);
    // 11 bytes are one short of the header, and the next line's packet is 32769 bytes in all, one
    // over the limit. Neither uses up number 1, which is accepted right after.
    QCOMPARE(queue(b, rtp(1, 0).left(11)), -1);
    QCOMPARE(queue(b, rtp(1, 32768 - 12 + 1)), -1);
    QCOMPARE(queue(b, rtp(1, 0)), 1); // a header alone is a packet of length 0
    // Starts at -1 so that the 0 checked below must have been written by the dequeue. The pointer
    // is non-null even for an empty payload, as null means that nothing is ready.
    int length = -1;
    QVERIFY(raop_buffer_dequeue(b, &length, 1));
    QCOMPARE(length, 0);

    // The largest payload is kept whole, beside its neighbours.
    const QByteArray big = rtp(2, 32768 - 12);
    QCOMPARE(queue(b, big), 1);
    QCOMPARE(queue(b, rtp(3, 100)), 1);
    const unsigned char *p = raop_buffer_dequeue(b, &length, 1);
    QCOMPARE(length, 32768 - 12);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), length), big.mid(12));
    p = raop_buffer_dequeue(b, &length, 1);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), length), rtp(3, 100).mid(12));

    // Without its own number a packet takes the first one wanted.
    QCOMPARE(queue(b, rtp(999, 4), 0), 1);
    // Only the count is checked, since the payload still carries 999 and not the number it was
    // filed under.
    QCOMPARE(drain(b).size(), 1);
    raop_buffer_free(b);
}

void TestRaopBuffer::aacYieldsNoSamples()
{
    raop_buffer_t *b = raop_buffer_create(2);
    QCOMPARE(queue(b, rtp(1, 300)), 1);
    QCOMPARE(queue(b, rtp(2, 300)), 1);
    // Both 300-byte payloads come out with length 0, which drain() lists as 0. The parentheses
    // keep the comma in the braces from splitting the macro's arguments.
    QCOMPARE(drain(b), (QList<int>{0, 0}));
    raop_buffer_free(b);
}

void TestRaopBuffer::waitsForResendsWhenAllowed()
{
    raop_buffer_t *b = raop_buffer_create(4);
    QCOMPARE(queue(b, rtp(1)), 1);
    QCOMPARE(drain(b, 0), QList<int>{1});
    QCOMPARE(queue(b, rtp(4)), 1);
    QCOMPARE(drain(b, 0), QList<int>{}); // 2 and 3 are awaited

    struct Asked {
        int seq = -1, count = -1;
    } asked;
    // The callback has no captures, so that it converts to a plain function pointer. Its results
    // go through the opaque pointer into asked, whose -1 values would remain if it were not
    // called.
    raop_buffer_handle_resends(
        b,
        [](void *opaque, unsigned short seq, unsigned short count) {
            static_cast<Asked *>(opaque)->seq = seq;
            static_cast<Asked *>(opaque)->count = count;
            return 0;
        },
        &asked);
    // With 1 given out and 4 held, the gap is asked for as one range: first number 2, count 2.
    QCOMPARE(asked.seq, 2);
    QCOMPARE(asked.count, 2);

    QCOMPARE(queue(b, rtp(3)), 1);
    QCOMPARE(drain(b, 0), QList<int>{}); // still waiting for 2
    QCOMPARE(queue(b, rtp(2)), 1);
    // 2 closes the gap, so a single drain releases it together with 3 and 4, which were held
    // behind it.
    QCOMPARE(drain(b, 0), (QList<int>{2, 3, 4}));
    raop_buffer_free(b);
}

// The test needs no GUI. The moc file is included below because the Q_OBJECT class is declared in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestRaopBuffer)
#include "tst_airplay_raop_buffer.moc"
