// The decode-and-render kit (queue, packet, decoder by name, frames and
// their conversion, widget renderer) and the preview's small pure pieces:
// the I420 helpers, the screen's pacing and the microphone resampler.
#include "kits/av/blockingqueue.h"
#include "kits/av/packet.h"
#include "kits/av/videodecoder.h"
#include "kits/av/widgetrenderer.h"
#include "preview/decoderThread.h"
#include "preview/i420.h"
#include "preview/micresampler.h"
#include "tests/support/h264_tools.h"

#include <QtTest>

#include <atomic>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Exercises the decode kit and the preview's small helpers directly in one process, without
// sockets or a receiver. Each test builds its own objects and the class has no fields, so the
// tests do not depend on their order. Picture tests start from a numbered pattern and read the
// number back from the result, which shows that the right picture survived encoding, scaling or
// drawing. The letterbox, pacing and resampler tests run once for each row of their matching data
// method.
class TestPreviewKit : public QObject {
    Q_OBJECT
private slots:
    void queueHoldsTheProducerBackAndCloseWakesBoth();
    void packetKeepsItsOwnPaddedCopy();
    void decoderByNameDecodesARealStream();
    void frameConversionAndRenderer();
    void letterbox_data();
    void letterbox();
    void pacing_data();
    void pacing();
    void resampler_data();
    void resampler();
};

void TestPreviewKit::queueHoldsTheProducerBackAndCloseWakesBoth()
{
    avkit::BlockingQueue<int> q(2);
    QVERIFY(q.put(1));
    QVERIFY(q.put(2));
    std::atomic<bool> third{false};
    // The flag is set only after put() returns, so while it is still false the thread has not got
    // past the full queue.
    std::thread producer([&] { third = q.put(3); });
    QTest::qWait(100);
    QVERIFY(!third); // full: waits
    int v = 0;
    QVERIFY(q.take(&v));
    QCOMPARE(v, 1);
    // This join returns only if the take above woke the producer; the queue then holds 2 and 3.
    producer.join();
    QVERIFY(third);
    QCOMPARE(q.size(), 2);
    q.clear();
    QCOMPARE(q.size(), 0);

    // A consumer waiting on an empty queue and a producer waiting on a full one both wake on close.
    std::atomic<int> taken{-1};
    // The result starts at -1 for "still waiting"; 0 means the call returned false and 1 that it
    // succeeded.
    std::thread consumer([&] {
        int x = 0;
        taken = q.take(&x) ? 1 : 0;
    });
    avkit::BlockingQueue<int> full(1);
    full.put(7);
    std::atomic<int> put{-1};
    std::thread blocked([&] { put = full.put(8) ? 1 : 0; });
    QTest::qWait(100);
    QCOMPARE(taken.load(), -1);
    QCOMPARE(put.load(), -1);
    // Both queues must be closed before the joins, or each thread would wait for ever.
    q.close();
    full.close();
    consumer.join();
    blocked.join();
    QCOMPARE(taken.load(), 0);
    QCOMPARE(put.load(), 0);
    // The queue is empty here, so this refusal comes from the close and not from a lack of room.
    QVERIFY(!q.put(9));
}

void TestPreviewKit::packetKeepsItsOwnPaddedCopy()
{
    // The length is given because the data begins with zero bytes: 4 bytes of start code and
    // header plus 8 of text make 12.
    QByteArray bytes("\x00\x00\x01\x65 payload", 12);
    const avkit::Packet p = avkit::Packet::fromData(bytes.constData(), bytes.size(), 0.0);
    // Overwriting the source shows up in the checks below if the packet merely points at it.
    bytes.fill('x');
    QVERIFY(p.isValid());
    QCOMPARE(p.size(), 12);
    QCOMPARE(QByteArray(p.data(), 4), QByteArray("\x00\x00\x01\x65", 4));
    // FFmpeg's readers may run past the end of the data, so the padding has to be there and be
    // zero.
    for (int i = 0; i < AV_INPUT_BUFFER_PADDING_SIZE; ++i)
        QCOMPARE(int(p.avpacket()->data[12 + i]), 0);
    QCOMPARE(p.avpacket()->pts, qint64(0));
    QVERIFY(!avkit::Packet::fromData(nullptr, 5).isValid());
    QVERIFY(!avkit::Packet::fromData("x", 0).isValid());
}

void TestPreviewKit::decoderByNameDecodesARealStream()
{
    QVERIFY(!avkit::VideoDecoder::create("QSV"));
    fake::PatternEncoder enc(640, 360);
    QVERIFY(enc.isValid());

    H264Decoder dec;
    QVERIFY(!dec.decodeData("abc", 3, 0)); // not open yet
    QVERIFY(dec.openWithCodecData(enc.config().constData(), enc.config().size()));
    QList<int> seen;
    // Each access unit must give its own picture at once: a decoder running one frame late would
    // leave 11 numbers in the list instead of 12.
    for (int n = 0; n < 12; ++n) {
        const QByteArray au = enc.frame(n);
        if (dec.decodeData(au.constData(), au.size(), 0)) {
            const avkit::VideoFrame f = dec.frame();
            QCOMPARE(f.width(), 640);
            QCOMPARE(f.height(), 360);
            QCOMPARE(f.pixelFormat(), AV_PIX_FMT_YUV420P);
            // The conversion comes first because toImage() gives no image for planar YUV.
            seen << fake::PatternEncoder::identify(f.to(AV_PIX_FMT_BGRA, 640, 360).toImage());
        }
    }
    QCOMPARE(seen, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    // A frame handed out stays whole after the decoder is opened again and closed.
    const avkit::VideoFrame kept = dec.frame();
    // Opening without codec data is accepted too. The kept frame must hold its own reference to
    // the picture, since the decoder that made it is replaced here and then closed.
    QVERIFY(dec.openWithCodecData(nullptr, 0));
    dec.close();
    QCOMPARE(fake::PatternEncoder::identify(kept.to(AV_PIX_FMT_BGRA, 320, 180).toImage()), 11);
    QVERIFY(!dec.decodeData(enc.frame(12).constData(), 10, 0));
}

void TestPreviewKit::frameConversionAndRenderer()
{
    const QImage pattern = fake::PatternEncoder::pattern(320, 180, 0xA5);
    const avkit::VideoFrame bgra = avkit::VideoFrame::fromImage(pattern);
    QCOMPARE(bgra.pixelFormat(), AV_PIX_FMT_BGRA);
    const avkit::VideoFrame yuv = bgra.to(AV_PIX_FMT_YUV420P, 160, 90);
    QCOMPARE(yuv.width(), 160);
    QCOMPARE(fake::PatternEncoder::identify(yuv.to(AV_PIX_FMT_BGRA, 160, 90).toImage()), 0xA5);
    QVERIFY(!bgra.to(AV_PIX_FMT_YUV420P, 0, 720).isValid());
    QVERIFY(yuv.toImage().isNull()); // only packed RGB makes an image

    avkit::WidgetRenderer r;
    r.resize(400, 300);
    QVERIFY(r.isSupported(AV_PIX_FMT_BGRA));
    QVERIFY(!r.isSupported(AV_PIX_FMT_YUV420P));
    // The renderer refuses a format it does not support, so the caller has to convert the frame
    // first.
    QVERIFY(!r.receive(yuv));
    // Received on another thread, drawn stretched over the widget.
    bool received = false;
    std::thread decodeThread([&] { received = r.receive(bgra); });
    // Joining before the read is what lets a plain bool carry the result between the threads.
    decodeThread.join();
    QVERIFY(received);
    QCOMPARE(fake::PatternEncoder::identify(r.grab().toImage()), 0xA5);
    QCOMPARE(r.grab().size(), QSize(400, 300));
}

void TestPreviewKit::letterbox_data()
{
    QTest::addColumn<int>("sourceWidth");
    QTest::addColumn<int>("targetWidth");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("lumaX");
    QTest::addColumn<int>("chromaX");
    // Luma starts at (1280 - 405) / 2 = 437. Chroma is centred by its own widths, (640 - 202) / 2
    // = 219, which is not half of 437.
    QTest::newRow("upright camera 405 in 1280") << 405 << 1280 << 720 << 437 << 219;
    QTest::newRow("same width") << 64 << 64 << 8 << 0 << 0;
    QTest::newRow("odd margin") << 7 << 16 << 4 << 4 << 2;
    // Half of one column is no chroma column at all, so both chroma planes are expected to stay at
    // 128.
    QTest::newRow("one column") << 1 << 10 << 2 << 4 << 2;
}

void TestPreviewKit::letterbox()
{
    QFETCH(int, sourceWidth);
    QFETCH(int, targetWidth);
    QFETCH(int, height);
    QFETCH(int, lumaX);
    QFETCH(int, chromaX);
    QByteArray src(i420Bytes(sourceWidth, height), char(200));
    // The filler 1 is neither black luma nor neutral chroma, so it cannot pass for a filled byte
    // where the checks look.
    QByteArray dst(i420Bytes(targetWidth, height), char(1));
    fillBlackI420(reinterpret_cast<uchar *>(dst.data()), targetWidth, height);
    const int luma = targetWidth * height;
    QCOMPARE(int(uchar(dst[0])), 0);
    QCOMPARE(int(uchar(dst[luma])), 128);
    QCOMPARE(int(uchar(dst[dst.size() - 1])), 128);
    copyI420Letterbox(reinterpret_cast<const uchar *>(src.constData()), sourceWidth, height,
                      reinterpret_cast<uchar *>(dst.data()), targetWidth, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < targetWidth; ++x)
            QCOMPARE(int(uchar(dst[y * targetWidth + x])), x >= lumaX && x < lumaX + sourceWidth ? 200 : 0);
    // Integer halving drops the odd column: a 405 wide source has 202 chroma columns, expected at
    // 219 to 420.
    const int cw = targetWidth / 2, scw = sourceWidth / 2;
    for (int plane = 0; plane < 2; ++plane)
        for (int y = 0; y < height / 2; ++y)
            for (int x = 0; x < cw; ++x)
                QCOMPARE(int(uchar(dst[luma + plane * cw * (height / 2) + y * cw + x])),
                         x >= chromaX && x < chromaX + scw ? 200 : 128);
}

void TestPreviewKit::pacing_data()
{
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("sleep");
    // Zero is a case of its own: the rule of 10 minus the elapsed time, which fits 1 to 9 ms,
    // would give 10 here.
    QTest::newRow("0 ms: none") << 0 << 0;
    QTest::newRow("1 ms") << 1 << 9;
    QTest::newRow("4 ms") << 4 << 6;
    QTest::newRow("9 ms") << 9 << 1;
    QTest::newRow("10 ms: none") << 10 << 0;
    QTest::newRow("40 ms: none") << 40 << 0;
}

void TestPreviewKit::pacing()
{
    QFETCH(int, elapsed);
    QFETCH(int, sleep);
    QCOMPARE(decodePacingSleepMs(elapsed), sleep);
}

void TestPreviewKit::resampler_data()
{
    QTest::addColumn<int>("inputBytes");
    QTest::newRow("one sample") << 2;
    QTest::newRow("a packet of 352 samples") << 704;
    QTest::newRow("1,024 samples") << 2048;
    QTest::newRow("over the buffer: sliced") << 20000;
}

void TestPreviewKit::resampler()
{
    QFETCH(int, inputBytes);
    // A 441 Hz tone, so the output can be checked for sound, not only for size.
    QByteArray pcm(inputBytes, 0);
    auto *s = reinterpret_cast<qint16 *>(pcm.data());
    // At 441 / 22050 one period takes 50 samples, so a packet of 352 holds about seven.
    for (int i = 0; i < inputBytes / 2; ++i)
        s[i] = qint16(8000 * std::sin(2 * M_PI * 441.0 * i / 22050.0));
    // One resampler serves both rounds, because it keeps samples back between calls.
    MicResampler r;
    // For 704 input bytes the two rounds must total between 5376 and 5632 bytes.
    int total = 0, calls = 0, largest = 0;
    qint64 energy = 0;
    // Twice: the second payload also gets what the first held back.
    for (int round = 0; round < 2; ++round)
        QVERIFY(r.convert(pcm.constData(), pcm.size(), [&](const char *out, int bytes) {
            ++calls;
            total += bytes;
            largest = qMax(largest, bytes);
            // Four bytes are one stereo sample pair, which must not be split between calls. A
            // failed check returns only from this lambda, so the conversion itself carries on.
            QCOMPARE(bytes % 4, 0);
            const auto *o = reinterpret_cast<const qint16 *>(out);
            for (int i = 0; i + 1 < bytes / 2; i += 2) {
                QCOMPARE(o[i], o[i + 1]); // mono on both channels
                energy += qAbs(o[i]);
            }
        }));
    QVERIFY(largest <= MicResampler::kBufferBytes);
    QVERIFY(calls >= 2);
    // Twice the rate, two channels: about four times the input, less what is still held.
    QVERIFY2(total <= 4 * 2 * inputBytes && total >= 4 * 2 * inputBytes - 256, qPrintable(QString::number(total)));
    // The one-sample row is left out because its only sample is sin(0), which is silence.
    if (inputBytes >= 704)
        QVERIFY(energy > 0);
}

// The renderer is a widget, so the test needs the application object this macro creates.
QTEST_MAIN(TestPreviewKit)
#include "tst_preview_kit.moc"
