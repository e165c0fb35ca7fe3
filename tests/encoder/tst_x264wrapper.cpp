// The older libx264 wrapper: the output size for large and portrait
// sources, what it codes decodes to the source picture, and a packet that
// does not fit the caller's buffer is reported and dropped.
#include "encoder/core/x264wrapper.h"
#include "tests/support/h264_tools.h"
#include "tests/support/stdoutcapture.h"

#include <QtTest>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {
// Runs the wrapper on pictures made in memory, with configFor and blocks supplying the settings
// and pixels. One test compares the computed size with that of an opened encoder; another feeds
// the encoder's extradata, then its packets, to a decoder and measures the last picture against
// the scaled source. A third gives the encoder a buffer of 16 bytes, then passes null and
// zero-width input. A wrapper made by a test is freed by that test, once its context is no longer
// read.
X264WrapperConfig configFor(int w, int h, int givenW, int givenH)
{
    X264WrapperConfig c;
    c.srcWidth = w;
    c.srcHeight = h;
    c.outWidth = givenW;
    c.outHeight = givenH;
    c.bitRate = 4000000;
    c.frameRate = 20;
    c.keyFrameDistance = 40;
    c.maxRateFactor = 1.0f;
    c.bufferFactor = 0.5f;
    return c;
}

// Blocks of colour, so that a lossy picture still shows them.
std::vector<uint8_t> blocks(int w, int h)
{
    // Widened to size_t before multiplying, so the byte count is not computed in int.
    std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            // The casts wrap at 256: block column 39 of a 1280-wide picture gives 1560, stored as
            // 24. The block at x 64, y 32 gets 80, 30 and 150, since 2 xor 1 is 3.
            p[0] = uint8_t((x / 32) * 40);
            p[1] = uint8_t((y / 32) * 30);
            p[2] = uint8_t(((x / 32) ^ (y / 32)) * 50);
            p[3] = 255;
        }
    return px;
}

QByteArray codecConfig(const X264Wrapper *w)
{
    // The bytes are copied, so the result outlives the encoder context they came from.
    return QByteArray(reinterpret_cast<const char *>(w->context->extradata), w->context->extradata_size);
}
} // namespace

class TestX264Wrapper : public QObject {
    Q_OBJECT
private slots:
    void outputSize_data();
    void outputSize();
    void codedPictureDecodes_data();
    void codedPictureDecodes();
    void packetLargerThanTheBufferIsDropped();
};

void TestX264Wrapper::outputSize_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("given");
    QTest::addColumn<QSize>("output");
    QTest::newRow("3840x2160") << QSize(3840, 2160) << QSize(1280, 720) << QSize(1920, 1080);
    QTest::newRow("2560x1600") << QSize(2560, 1600) << QSize(1280, 720) << QSize(1728, 1080);
    // 2,592,000 pixels are over the limit, and the box is turned for a tall source: height 1920,
    // width 1080 * 1920 / 2400 = 864.
    QTest::newRow("1080x2400 portrait") << QSize(1080, 2400) << QSize(1280, 720) << QSize(864, 1920);
    // At most 1920 x 1080 pixels: the given size, made even.
    QTest::newRow("1920x1080 takes the given") << QSize(1920, 1080) << QSize(1280, 720) << QSize(1280, 720);
    QTest::newRow("given odd sides") << QSize(1366, 768) << QSize(1365, 767) << QSize(1366, 768);
    // 2000 * 1037 is 2,074,000, just above 2,073,600. Width 1920 gives height 995.52, which has to
    // end as the even 996.
    QTest::newRow("one pixel over, odd result") << QSize(2000, 1037) << QSize(640, 360) << QSize(1920, 996);
}

void TestX264Wrapper::outputSize()
{
    QFETCH(QSize, source);
    QFETCH(QSize, given);
    QFETCH(QSize, output);
    int w = 0, h = 0;
    x264WrapperOutputSize(source.width(), source.height(), given.width(), given.height(), &w, &h);
    QCOMPARE(QSize(w, h), output);
    // The encoder itself is opened at that size.
    X264Wrapper *wrapper = createX264Wrapper(configFor(source.width(), source.height(), given.width(), given.height()));
    QVERIFY(wrapper);
    QCOMPARE(QSize(wrapper->context->width, wrapper->context->height), output);
    QCOMPARE(QSize(wrapper->outWidth, wrapper->outHeight), output);
    freeX264Wrapper(wrapper);
}

void TestX264Wrapper::codedPictureDecodes_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("output");
    QTest::addColumn<double>("minDb");
    QTest::newRow("same size") << QSize(1280, 720) << QSize(1280, 720) << 30.0;
    // The fast scaler and the reference scale differ a little at block edges.
    QTest::newRow("scaled down") << QSize(2560, 1600) << QSize(1728, 1080) << 24.0;
}

void TestX264Wrapper::codedPictureDecodes()
{
    QFETCH(QSize, source);
    QFETCH(QSize, output);
    QFETCH(double, minDb);
    const int w = source.width(), h = source.height();
    X264Wrapper *wrapper = createX264Wrapper(configFor(w, h, w, h));
    QVERIFY(wrapper);
    const std::vector<uint8_t> pixels = blocks(w, h);
    std::vector<uint8_t> out(3 * 1024 * 1024);
    fake::H264Decoder dec;
    // Goes in before any packet: H.264 pictures cannot be decoded without their parameter sets.
    QVERIFY(dec.decode(codecConfig(wrapper)));
    int packets = 0;
    for (int i = 0; i < 5; ++i) {
        // In: the room in the buffer; out: the bytes written. Set anew for each frame because the
        // call overwrites it.
        int size = int(out.size());
        const int returned = x264WrapperEncode(wrapper, pixels.data(), out.data(), &size);
        QCOMPARE(returned, size);
        if (size > 0) {
            ++packets;
            QVERIFY(dec.decode(QByteArray(reinterpret_cast<const char *>(out.data()), size)));
        }
    }
    QCOMPARE(packets, 5); // zero latency: one packet per frame
    dec.flush();
    const QList<QImage> pictures = dec.takePictures();
    QCOMPARE(pictures.size(), 5);
    QCOMPARE(dec.errors(), 0);
    QCOMPARE(pictures.last().size(), output);
    // QImage only wraps the pixel vector, which must therefore live until the comparison is over.
    const QImage want = QImage(pixels.data(), w, h, w * 4, QImage::Format_RGB32)
                            .scaled(output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double p = fake::psnr(pictures.last(), want);
    QVERIFY2(p >= minDb, qPrintable(QStringLiteral("%1 dB").arg(p)));
    freeX264Wrapper(wrapper);
}

void TestX264Wrapper::packetLargerThanTheBufferIsDropped()
{
    X264Wrapper *wrapper = createX264Wrapper(configFor(640, 360, 640, 360));
    QVERIFY(wrapper);
    const std::vector<uint8_t> source = blocks(640, 360);
    // A known fill shows whether even part of the packet was written before the refusal.
    std::vector<uint8_t> out(16, 0xAB);
    // Must exist before the encode call, whose message goes to stdout.
    fake::StdoutCapture printed;
    int size = int(out.size());
    QCOMPARE(x264WrapperEncode(wrapper, source.data(), out.data(), &size), 0);
    QCOMPARE(size, 0);
    const QByteArray text = printed.text();
    QVERIFY2(text.startsWith("Frame too large for buffer (size: 16 needed: "), text.constData());
    QVERIFY(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xAB; }));
    freeX264Wrapper(wrapper);
    // Nothing to free and no wrapper to use: no crash.
    freeX264Wrapper(nullptr);
    size = 100;
    QCOMPARE(x264WrapperEncode(nullptr, source.data(), out.data(), &size), 0);
    // A source width of zero gives null instead of a wrapper, so there is nothing to free.
    QVERIFY(!createX264Wrapper(configFor(0, 360, 640, 360)));
}

QTEST_MAIN(TestX264Wrapper)
#include "tst_x264wrapper.moc"
