// The framed stream header and the two byte tests on H.264 data.
#include "mirror/streampacket.h"

#include <QtTest>

#include <cstring>

// Checks the stream header byte for byte in both directions, and what findStartCode and isKeyFrame
// answer for short, shifted and ordinary H.264 data. Each _data slot fills a table, and Qt Test
// runs the slot it is named after once per row. The tests share no state.
class TestStreamPacket : public QObject {
    Q_OBJECT
private slots:
    void timestamp_data()
    {
        QTest::addColumn<quint32>("ticks");
        QTest::addColumn<QByteArray>("bytes");
        // The upper 32 bits hold whole seconds and the lower 32 the fraction in units of 1/2^32
        // second, low byte first. 1234567 ms gives 1234 (0x4D2) and 0.567 * 2^32, cut down to
        // 0x9126E978.
        QTest::newRow("1234567 ms") << quint32(1234567) << QByteArray::fromHex("78E92691D2040000");
        QTest::newRow("whole second") << quint32(5000) << QByteArray::fromHex("0000000005000000");
        QTest::newRow("999 ms") << quint32(999) << QByteArray::fromHex("C876BEFF00000000");
    }
    void timestamp()
    {
        QFETCH(quint32, ticks);
        QFETCH(QByteArray, bytes);
        StreamPacketHeader h;
        h.length = 1000;
        h.type = kScreenFrame;
        h.timestamp = StreamPacketHeader::timestampFromTicks(ticks);
        unsigned char raw[StreamPacketHeader::kSize];
        // With the 0xEE fill, the check for 112 zero bytes proves that write() clears the rest of
        // the header itself.
        std::memset(raw, 0xEE, sizeof raw);
        h.write(raw);
        const QByteArray all(reinterpret_cast<const char *>(raw), sizeof raw);
        QCOMPARE(all.mid(0, 4), QByteArray::fromHex("E8030000"));
        QCOMPARE(all.mid(4, 4), QByteArray::fromHex("01010000"));
        QCOMPARE(all.mid(8, 8), bytes);
        QCOMPARE(all.mid(16), QByteArray(112, '\0'));
        const StreamPacketHeader back = StreamPacketHeader::read(raw);
        QCOMPARE(back.length, 1000u);
        QCOMPARE(back.type, quint16(kScreenFrame));
        QCOMPARE(back.timestamp, h.timestamp);
    }

    void startCodes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("startCode");
        QTest::addColumn<bool>("keyFrame");
        QTest::newRow("empty") << QByteArray() << -1 << false;
        QTest::newRow("start code alone") << QByteArray::fromHex("00000001") << -1 << false;
        // The code is found at offset 1, yet this is no key frame despite the 0x65: isKeyFrame
        // wants the start code at offset 0.
        QTest::newRow("after one byte") << QByteArray::fromHex("090000000165") << 1 << false;
        QTest::newRow("sps") << QByteArray::fromHex("0000000167") << 0 << false;
        QTest::newRow("idr") << QByteArray::fromHex("0000000165") << 0 << true;
        // Only the low five bits decide: 0x25 and 0x65 both give type 5, while 0x67 gives 7 and
        // 0x41 gives 1.
        QTest::newRow("idr with nal_ref_idc bits") << QByteArray::fromHex("0000000125") << 0 << true;
        QTest::newRow("non-idr slice") << QByteArray::fromHex("0000000141") << 0 << false;
        QTest::newRow("three-byte start code") << QByteArray::fromHex("00000165") << -1 << false;
        QTest::newRow("start code at last allowed offset") << QByteArray::fromHex("aa0000000165") << 1 << false;
        // At least one byte must follow the code. Here offset 2 plus 4 already reaches the size of
        // 6.
        QTest::newRow("start code too near the end") << QByteArray::fromHex("aaaa00000001") << -1 << false;
        QTest::newRow("second of two") << QByteArray::fromHex("00000000016742") << 1 << false;
    }
    void startCodes()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, startCode);
        QFETCH(bool, keyFrame);
        const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
        QCOMPARE(findStartCode(p, data.size()), startCode);
        QCOMPARE(isKeyFrame(p, data.size()), keyFrame);
    }

    void nullBuffers()
    {
        QCOMPARE(findStartCode(nullptr, 10), -1);
        QCOMPARE(isKeyFrame(nullptr, 10), false);
        const unsigned char idr[] = {0, 0, 0, 1, 0x65};
        // Length 4 ends before the 0x65, so that byte must not count.
        QCOMPARE(isKeyFrame(idr, 4), false);
    }
};

QTEST_GUILESS_MAIN(TestStreamPacket)
#include "tst_streampacket.moc"
