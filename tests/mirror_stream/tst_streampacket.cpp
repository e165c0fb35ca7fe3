#include "mirror/streampacket.h"

#include <QtTest>

#include <cstring>

class TestStreamPacket : public QObject {
    Q_OBJECT
private slots:
    void timestamp_data()
    {
        QTest::addColumn<quint32>("ticks");
        QTest::addColumn<QByteArray>("bytes");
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
};

QTEST_GUILESS_MAIN(TestStreamPacket)
#include "tst_streampacket.moc"
