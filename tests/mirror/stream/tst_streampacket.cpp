// The framed stream header and the two byte tests on H.264 data.
#include "mirror/stream/streampacket.h"

#include <QtTest>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

namespace {

// Both ends of a connected stream socket; the sending end's buffer small,
// as the capture loop's is.
struct SocketPair {
    // Both ends stay -1 when socketpair fails, so the tests check send >= 0 before using the pair.
    int send = -1;
    int receive = -1;
    SocketPair()
    {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            send = fds[0];
            receive = fds[1];
            // A request only: Linux doubles the value and raises it to a minimum, so the socket
            // holds more than 800 bytes, though far less than the large payloads below.
            const int small = 800;
            setsockopt(send, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        }
    }
    ~SocketPair()
    {
        closeReceive();
        if (send >= 0)
            close(send);
    }
    // Also called by the destructor. Resetting to -1 makes the second call a no-op, so a
    // descriptor number that may since have been reused is not closed again.
    void closeReceive()
    {
        if (receive >= 0)
            close(receive);
        receive = -1;
    }
};

// Blocks until at least the wanted bytes have come, or until end of stream or an error. A read may
// bring more than was asked for, so callers compare the size exactly, which catches a short packet
// as well as a trailing surplus.
QByteArray readAll(int fd, int bytes)
{
    QByteArray got;
    char buf[4096];
    while (got.size() < bytes) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, int(n));
    }
    return got;
}

} // namespace

class TestStreamPacket : public QObject {
    Q_OBJECT
private slots:
    // Expected bytes are a little-endian 64-bit value with whole seconds in the upper half and the
    // fraction in units of 1/2^32 second in the lower, rounded down. 1234567 ms gives 1234 =
    // 0x04D2 seconds and 0.567 * 2^32 = 0x9126E978, stored as 78E92691 D2040000.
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
        // Filled with a non-zero byte first, so that a header byte which write() leaves alone
        // shows up in the checks below.
        std::memset(raw, 0xEE, sizeof raw);
        h.write(raw);
        const QByteArray all(reinterpret_cast<const char *>(raw), sizeof raw);
        QCOMPARE(all.mid(0, 4), QByteArray::fromHex("E8030000"));
        QCOMPARE(all.mid(4, 4), QByteArray::fromHex("01010000"));
        QCOMPARE(all.mid(8, 8), bytes);
        // The remaining bytes must be written as zeros. Sixteen bytes of fields plus these 112
        // also pin the header size at 128.
        QCOMPARE(all.mid(16), QByteArray(112, '\0'));
        const StreamPacketHeader back = StreamPacketHeader::read(raw);
        QCOMPARE(back.length, 1000u);
        QCOMPARE(back.type, quint16(kScreenFrame));
        QCOMPARE(back.timestamp, h.timestamp);
    }

    // A start code here is 00 00 00 01 with at least one byte after it, and the result is its
    // offset or -1. The key frame test looks only at offset 0 and at the low five bits of the byte
    // after the code, where 5 means IDR.
    void startCodes_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("startCode");
        QTest::addColumn<bool>("keyFrame");
        QTest::newRow("empty") << QByteArray() << -1 << false;
        QTest::newRow("start code alone") << QByteArray::fromHex("00000001") << -1 << false;
        // An IDR byte follows the code, yet this is no key frame because the code is not at the
        // very beginning.
        QTest::newRow("after one byte") << QByteArray::fromHex("090000000165") << 1 << false;
        QTest::newRow("sps") << QByteArray::fromHex("0000000167") << 0 << false;
        QTest::newRow("idr") << QByteArray::fromHex("0000000165") << 0 << true;
        // 0x25 and 0x65 differ only in the nal_ref_idc bits; both give 5 when masked with 0x1f,
        // whereas 0x41 gives 1 and 0x67 gives 7.
        QTest::newRow("idr with nal_ref_idc bits") << QByteArray::fromHex("0000000125") << 0 << true;
        QTest::newRow("non-idr slice") << QByteArray::fromHex("0000000141") << 0 << false;
        QTest::newRow("three-byte start code") << QByteArray::fromHex("00000165") << -1 << false;
        QTest::newRow("start code at last allowed offset") << QByteArray::fromHex("aa0000000165") << 1 << false;
        QTest::newRow("start code too near the end") << QByteArray::fromHex("aaaa00000001") << -1 << false;
        // Four zeros precede the 01, so offset 0 does not match and the code is found at 1.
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

    // Larger than any socket buffer: the sender can only finish by waiting
    // for the reader, piece by piece.
    void packetReachesAReaderWhole()
    {
        SocketPair pair;
        QVERIFY(pair.send >= 0);
        std::vector<unsigned char> payload(300000);
        // The i / 251 term shifts the pattern as it goes on. With i * 7 alone, a piece lost or
        // repeated in a multiple of 256 bytes would go unnoticed; 4096 bytes further on, the value
        // now differs by 16 or 17.
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<unsigned char>(i * 7 + i / 251);
        // The reader has to run in its own thread before the send starts, since the send below
        // returns only once nearly everything has been drained.
        auto reader = std::async(std::launch::async, [&] {
            return readAll(pair.receive, StreamPacketHeader::kSize + int(payload.size()));
        });
        std::atomic<int> stop{0};
        QCOMPARE(sendStreamPacket(pair.send, payload.data(), int(payload.size()), kScreenFrame, 1234567, &stop), 0);
        QVERIFY(reader.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        const QByteArray got = reader.get();
        QCOMPARE(got.size(), StreamPacketHeader::kSize + int(payload.size()));
        const auto h = StreamPacketHeader::read(reinterpret_cast<const unsigned char *>(got.constData()));
        QCOMPARE(h.length, quint32(payload.size()));
        QCOMPARE(h.type, quint16(kScreenFrame));
        QCOMPARE(h.timestamp, StreamPacketHeader::timestampFromTicks(1234567));
        QVERIFY(std::memcmp(got.constData() + StreamPacketHeader::kSize, payload.data(), payload.size()) == 0);
    }

    // A reader that stops reading holds the sender, which queues nothing
    // beyond the socket's buffer; a stop ends the wait.
    void stopEndsTheWaitForAStalledReader()
    {
        SocketPair pair;
        QVERIFY(pair.send >= 0);
        std::vector<unsigned char> payload(4 * 1024 * 1024, 0x5a);
        std::atomic<int> stop{0};
        auto sender = std::async(std::launch::async, [&] {
            return sendStreamPacket(pair.send, payload.data(), int(payload.size()), kScreenFrame, 1, &stop);
        });
        // Nothing synchronises this with the sender thread, so the stop may come before the first
        // byte or in the middle of the wait. The result must be -2 either way.
        stop = 1;
        QVERIFY(sender.wait_for(std::chrono::seconds(30)) == std::future_status::ready);
        QCOMPARE(sender.get(), -2);
        // What reached the reader is what the socket could hold, not the packet.
        qint64 queued = 0;
        // The sending end is still open, so a plain read would block once the queue is empty.
        // MSG_DONTWAIT makes recv return -1 there and ends the loop.
        char buf[65536];
        for (ssize_t n; (n = recv(pair.receive, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            queued += n;
        QVERIFY2(queued < qint64(payload.size()) / 2, qPrintable(QString::number(queued)));
    }

    // The reader gone: the send fails (and raises no SIGPIPE, which would end this test).
    void closedReaderFailsTheSend()
    {
        SocketPair pair;
        QVERIFY(pair.send >= 0);
        pair.closeReceive();
        const unsigned char payload[1000] = {};
        std::atomic<int> stop{0};
        // The stop flag stays 0, so -1 stands for a broken connection and is distinct from the -2
        // of a stopped send.
        QCOMPARE(sendStreamPacket(pair.send, payload, int(sizeof payload), kScreenFrame, 1, &stop), -1);
    }

    void nullBuffers()
    {
        QCOMPARE(findStartCode(nullptr, 10), -1);
        QCOMPARE(isKeyFrame(nullptr, 10), false);
        // The type byte is present in the array but outside the given length of 4, so it must not
        // be taken into account.
        const unsigned char idr[] = {0, 0, 0, 1, 0x65};
        QCOMPARE(isKeyFrame(idr, 4), false);
    }
};

QTEST_GUILESS_MAIN(TestStreamPacket)
#include "tst_streampacket.moc"
