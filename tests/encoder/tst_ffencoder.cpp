/*
 * Checks the sizing arithmetic, the libx264 setup and the H.264 output of an encoder that takes
 * BGRA frames. The pure calculations are compared with tables. The other tests open an encoder
 * with Init, take the SPS and PPS from GetHeader, push generated frames through Encode and, where
 * the picture matters, decode the bytes and compare the result with the input. The parameter sets
 * travel outside the frames, so a decoder needs the header before the first frame. Encoders are
 * locals of their test, so no state passes from one test to the next.
 */
#include "encoder/core/EncoderSizing.h"
#include "encoder/core/FFEncoder.h"
#include "tests/support/h264_tools.h"

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {
// A smooth picture that drifts with t: gradients plus a soft moving disc.
std::vector<unsigned char> smoothFrame(int w, int h, int t)
{
    std::vector<unsigned char> f(static_cast<size_t>(w) * h * 4);
    // The disc moves by a hundredth of the width per step: at w = 640 its centre goes from x = 192
    // at t = 0 to 377.6 at t = 29.
    const double cx = w * (0.3 + 0.01 * t), cy = h * 0.5;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &f[(static_cast<size_t>(y) * w + x) * 4];
            const double d = std::hypot(x - cx, y - cy) / (h * 0.3);
            // The disc fades as a parabola and has no hard rim: it adds 80 at the centre, 60 at
            // half the radius and 0 at the edge.
            const double disc = d < 1.0 ? (1.0 - d * d) * 80.0 : 0.0;
            p[0] = static_cast<unsigned char>(qBound(0.0, 40.0 + 150.0 * x / w + disc, 255.0));
            p[1] = static_cast<unsigned char>(qBound(0.0, 30.0 + 180.0 * y / h, 255.0));
            p[2] = static_cast<unsigned char>(qBound(0.0, 200.0 - 120.0 * (x + y) / (w + h) + disc, 255.0));
            p[3] = 0xff;
        }
    }
    return f;
}

// Returns a deep copy of the bytes, so the same out buffer can serve the next call. An empty
// result stands for two cases the caller cannot tell apart: a non-zero return from Encode, and a
// call that produced no bytes. Encode is not told the size of out, so the buffer needs room for
// kScreenEncoderOutputCapacity bytes.
QByteArray encodeOne(FFEncoder &enc, const std::vector<unsigned char> &frame, bool key,
                     std::vector<unsigned char> &out)
{
    int len = 0;
    const int r = enc.Encode(frame.data(), out.data(), &len, key);
    if (r != 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out.data()), len);
}
} // namespace

// Qt Test runs a slot once per row of the table filled by the slot of the same name with _data
// appended. QFETCH finds a column by its name, so names and types must agree in both places.
class TestFFEncoder : public QObject {
    Q_OBJECT
private slots:
    void outputSize_data();
    void outputSize();
    void automaticBitrate_data();
    void automaticBitrate();
    void contextSettings_data();
    void contextSettings();
    void encodedSizeMatchesOutputSize_data();
    void encodedSizeMatchesOutputSize();
    void headerIsSpsAndPpsInAnnexB();
    void headerNullPointersUntouched();
    void thirtyFramesDecodeCloseToInput();
    void flatColoursSurviveBothConversions_data();
    void flatColoursSurviveBothConversions();
    void keyFrameRequestGivesIdr();
    void changedRowsGiveTheWholeFramePicture_data();
    void changedRowsGiveTheWholeFramePicture();
    void packetLimit_data();
    void packetLimit();
    void closeTwiceIsHarmless();
    void initFailsOnUnusableSource();
};

// The limit is 1920x1080, an area of 2073600 pixels. A source above that area is scaled by the
// smaller of the two side ratios; one below it keeps its size even if one side is longer than the
// limit.
void TestFFEncoder::outputSize_data()
{
    QTest::addColumn<int>("sw");
    QTest::addColumn<int>("sh");
    QTest::addColumn<bool>("even");
    QTest::addColumn<int>("ow");
    QTest::addColumn<int>("oh");
    QTest::newRow("2560x1440 scaled to limit") << 2560 << 1440 << true << 1920 << 1080;
    // A portrait source is measured against 1080x1920: 1920 / 2400 = 0.8 and 1080 * 0.8 = 864.
    QTest::newRow("portrait 1080x2400 uses turned limit") << 1080 << 2400 << true << 864 << 1920;
    QTest::newRow("2000x1000 area below limit kept") << 2000 << 1000 << true << 2000 << 1000;
    QTest::newRow("3440x1440 rounded up to even") << 3440 << 1440 << true << 1920 << 804;
    // 1440 * 1920 / 3440 is 803.7, cut to 803; with even set, the row above lifts that to 804.
    QTest::newRow("3440x1440 without rounding") << 3440 << 1440 << false << 1920 << 803;
    QTest::newRow("1920x1200 rounded up to even") << 1920 << 1200 << true << 1728 << 1080;
    // The exact ratio gives 1920 * 1080 / 1200 = 1728, yet 1727 is expected here. A rewrite in
    // exact integer arithmetic would fail this row, while the even variant would still get 1728.
    QTest::newRow("1920x1200 without rounding") << 1920 << 1200 << false << 1727 << 1080;
    QTest::newRow("equal to limit kept") << 1920 << 1080 << true << 1920 << 1080;
    // Rounding to even applies to sources that are not scaled as well.
    QTest::newRow("odd small source rounded") << 1279 << 719 << true << 1280 << 720;
}

void TestFFEncoder::outputSize()
{
    QFETCH(int, sw);
    QFETCH(int, sh);
    QFETCH(bool, even);
    QFETCH(int, ow);
    QFETCH(int, oh);
    int w = 0, h = 0;
    computeOutputSize(sw, sh, 1920, 1080, even, &w, &h);
    QCOMPARE(w, ow);
    QCOMPARE(h, oh);
}

void TestFFEncoder::automaticBitrate_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("rate");
    QTest::newRow("1280x720") << 1280 << 720 << 5068800;
    // The rate is 5.5 bits per pixel here as for 1280x720, which makes it higher than the 1080p
    // rate below. The rate does not grow steadily with the area, and this row pins that 1296000
    // pixels still belong to the per-pixel formula.
    QTest::newRow("1440x900 is exactly 1296000 px") << 1440 << 900 << 7128000;
    QTest::newRow("1920x1080") << 1920 << 1080 << 5242880;
    // 3840 * 2159 = 8290560 pixels still get 5 * 1024 * 1024; the full 8294400 pixels get 8 * 1024
    // * 1024.
    QTest::newRow("just below 4K area") << 3840 << 2159 << 5242880;
    QTest::newRow("3840x2160") << 3840 << 2160 << 8388608;
}

void TestFFEncoder::automaticBitrate()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, rate);
    // The leading :: picks the free function; without it the name would resolve to this test slot.
    QCOMPARE(::automaticBitrate(w, h), rate);
}

void TestFFEncoder::contextSettings_data()
{
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("bitrate");
    QTest::addColumn<int>("wantFps");
    QTest::addColumn<qint64>("wantRate");
    QTest::addColumn<qint64>("wantMax");
    QTest::addColumn<int>("wantBuffer");
    // The peak rate is 70 percent of the target and the buffer is half of it.
    QTest::newRow("fps 30 clamped to 20, 4 Mbit/s") << 30 << 4000000 << 20 << qint64(4000000)
                                                    << qint64(2800000) << 2000000;
    // A bitrate of 0 asks for the automatic one: 1280 * 720 * 5.5 = 5068800, of which 70 percent
    // is 3548160 and half is 2534400.
    QTest::newRow("fps 15 kept, automatic rate") << 15 << 0 << 15 << qint64(5068800)
                                                 << qint64(3548160) << 2534400;
}

void TestFFEncoder::contextSettings()
{
    QFETCH(int, fps);
    QFETCH(int, bitrate);
    QFETCH(int, wantFps);
    QFETCH(qint64, wantRate);
    QFETCH(qint64, wantMax);
    QFETCH(int, wantBuffer);
    FFEncoder enc;
    QCOMPARE(enc.Init(1280, 720, 0, fps, bitrate, 1920, 1080), 0);
    // The context is gone after Close, when codecContext() returns null, so its fields are read
    // before that.
    const AVCodecContext *c = enc.codecContext();
    QVERIFY(c);
    QCOMPARE(c->time_base.num, 1);
    QCOMPARE(c->time_base.den, wantFps);
    QCOMPARE(c->keyint_min, wantFps);
    // A group of fps * 43200 frames lasts 43200 seconds; at 20 fps that is 864000 frames.
    QCOMPARE(c->gop_size, wantFps * 43200);
    // libx264 keeps its rate in kbit/s and writes that back after opening.
    QCOMPARE(c->bit_rate, wantRate / 1000 * 1000);
    QCOMPARE(c->rc_max_rate, wantMax);
    QCOMPARE(c->rc_buffer_size, wantBuffer);
    QCOMPARE(c->qcompress, 0.5f);
    // Without B-frames the output order equals the input order, which
    // thirtyFramesDecodeCloseToInput relies on when it pairs pictures by index.
    QCOMPARE(c->max_b_frames, 0);
    QCOMPARE(c->refs, 1);
    QCOMPARE(c->pix_fmt, AV_PIX_FMT_YUV420P);
    // This flag keeps SPS and PPS out of the frames, which is why the decoding tests take them
    // from GetHeader.
    QVERIFY(c->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
    QVERIFY(c->flags & AV_CODEC_FLAG_LOW_DELAY);
    QVERIFY(c->flags2 & AV_CODEC_FLAG2_FAST);
    QCOMPARE(c->thread_type, FF_THREAD_SLICE);
    enc.Close();
}

void TestFFEncoder::encodedSizeMatchesOutputSize_data()
{
    QTest::addColumn<int>("sw");
    QTest::addColumn<int>("sh");
    QTest::addColumn<int>("mw");
    QTest::addColumn<int>("mh");
    QTest::addColumn<int>("ow");
    QTest::addColumn<int>("oh");
    QTest::newRow("same size") << 640 << 360 << 1920 << 1080 << 640 << 360;
    QTest::newRow("scaled down") << 1000 << 500 << 640 << 360 << 640 << 320;
    // 474 * 0.64 = 303.36 is cut to 303 and raised to 304, since 4:2:0 chroma needs even sides.
    QTest::newRow("scaled down, rounded to even") << 1000 << 474 << 640 << 360 << 640 << 304;
    QTest::newRow("portrait") << 360 << 800 << 640 << 360 << 288 << 640;
}

// What the decoder sees must be what GetOutputWidth/Height report.
void TestFFEncoder::encodedSizeMatchesOutputSize()
{
    QFETCH(int, sw);
    QFETCH(int, sh);
    QFETCH(int, mw);
    QFETCH(int, mh);
    QFETCH(int, ow);
    QFETCH(int, oh);
    FFEncoder enc;
    QCOMPARE(enc.Init(sw, sh, 0, 20, 0, mw, mh), 0);
    QCOMPARE(enc.GetSourceWidth(), sw);
    QCOMPARE(enc.GetSourceHeight(), sh);
    QCOMPARE(enc.GetOutputWidth(), ow);
    QCOMPARE(enc.GetOutputHeight(), oh);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    unsigned char header[kScreenEncoderHeaderCapacity];
    int headerLen = 0;
    enc.GetHeader(header, &headerLen);
    fake::H264Decoder dec;
    dec.decode(QByteArray(reinterpret_cast<const char *>(header), headerLen));
    const QByteArray frame = encodeOne(enc, smoothFrame(sw, sh, 0), true, out);
    QVERIFY(!frame.isEmpty());
    dec.decode(frame);
    // Flushing releases pictures the decoder may still hold back; without it the only picture
    // might not be out yet.
    dec.flush();
    const QList<QImage> pics = dec.takePictures();
    QCOMPARE(pics.size(), 1);
    QCOMPARE(pics[0].size(), QSize(ow, oh));
    enc.Close();
}

void TestFFEncoder::headerIsSpsAndPpsInAnnexB()
{
    FFEncoder enc;
    QCOMPARE(enc.Init(640, 360, 0, 20, 0, 1920, 1080), 0);
    unsigned char buf[kScreenEncoderHeaderCapacity];
    int len = 0;
    QCOMPARE(enc.GetHeader(buf, &len), 0);
    QVERIFY(len > 8);
    const QByteArray h(reinterpret_cast<const char *>(buf), len);
    // The length is passed because the literal holds zero bytes, at which a plain string
    // constructor would stop.
    QVERIFY(h.startsWith(QByteArray("\x00\x00\x00\x01", 4)));
    // NAL unit type 7 is the sequence parameter set and type 8 the picture parameter set; the list
    // fixes their order and allows no other unit.
    QCOMPARE(fake::nalUnitTypes(h), (QList<int>{7, 8}));
    QCOMPARE(h.count(QByteArray("\x00\x00\x00\x01", 4)), 2);
    int w = 0, hh = 0;
    QVERIFY(fake::spsSize(h, &w, &hh));
    QCOMPARE(w, 640);
    QCOMPARE(hh, 360);
    enc.Close();
}

void TestFFEncoder::headerNullPointersUntouched()
{
    FFEncoder enc;
    QCOMPARE(enc.Init(320, 240, 0, 20, 0, 1920, 1080), 0);
    unsigned char buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    int len = 77;
    // If either pointer is null, GetHeader still returns 0 and leaves the other argument as it
    // was.
    QCOMPARE(enc.GetHeader(nullptr, &len), 0);
    QCOMPARE(len, 77);
    QCOMPARE(enc.GetHeader(buf, nullptr), 0);
    QCOMPARE(buf[0], 0xAA);
    enc.Close();
}

void TestFFEncoder::thirtyFramesDecodeCloseToInput()
{
    const int w = 640, h = 360;
    FFEncoder enc;
    QCOMPARE(enc.Init(w, h, 0, 20, 0, 1920, 1080), 0);
    unsigned char header[kScreenEncoderHeaderCapacity];
    int headerLen = 0;
    enc.GetHeader(header, &headerLen);
    fake::H264Decoder dec;
    QVERIFY(dec.decode(QByteArray(reinterpret_cast<const char *>(header), headerLen)));
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    QList<QImage> inputs;
    for (int t = 0; t < 30; ++t) {
        const auto frame = smoothFrame(w, h, t);
        inputs.append(fake::imageFromBgra(frame.data(), w, h));
        const QByteArray enc1 = encodeOne(enc, frame, t == 0, out);
        // Zero latency: every frame comes out at once.
        QVERIFY2(!enc1.isEmpty(), qPrintable(QString("frame %1").arg(t)));
        QVERIFY(dec.decode(enc1));
    }
    dec.flush();
    const QList<QImage> pics = dec.takePictures();
    QCOMPARE(pics.size(), 30);
    QCOMPARE(dec.errors(), 0);
    for (int t = 0; t < 30; ++t) {
        // 35 dB corresponds to a mean squared error of about 20.6, an error of roughly 4.5 levels
        // per sample.
        const double p = fake::psnr(pics[t], inputs[t]);
        QVERIFY2(p >= 35.0, qPrintable(QString("frame %1: %2 dB").arg(t).arg(p)));
    }
    enc.Close();
}

// A same-size frame is converted without the scaler, a larger one through
// it: both must keep each colour (channel order, range and matrix).
void TestFFEncoder::flatColoursSurviveBothConversions_data()
{
    QTest::addColumn<int>("sw");
    QTest::addColumn<int>("sh");
    QTest::newRow("same size") << 640 << 360;
    QTest::newRow("scaled") << 1280 << 720;
}

void TestFFEncoder::flatColoursSurviveBothConversions()
{
    QFETCH(int, sw);
    QFETCH(int, sh);
    const QList<QRgb> colours{qRgb(0, 0, 0),     qRgb(255, 255, 255), qRgb(220, 30, 30), qRgb(30, 200, 40),
                              qRgb(20, 40, 230), qRgb(128, 128, 128), qRgb(250, 200, 20)};
    FFEncoder enc;
    QCOMPARE(enc.Init(sw, sh, 0, 20, 0, 640, 360), 0);
    QCOMPARE(enc.GetOutputWidth(), 640);
    unsigned char header[kScreenEncoderHeaderCapacity];
    int headerLen = 0;
    enc.GetHeader(header, &headerLen);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    for (const QRgb c : colours) {
        // Each colour on a fresh decoder and a key frame, so none leans on the last.
        fake::H264Decoder dec;
        QVERIFY(dec.decode(QByteArray(reinterpret_cast<const char *>(header), headerLen)));
        std::vector<unsigned char> frame(size_t(sw) * sh * 4);
        for (size_t i = 0; i < frame.size(); i += 4) {
            frame[i] = uchar(qBlue(c));
            frame[i + 1] = uchar(qGreen(c));
            frame[i + 2] = uchar(qRed(c));
            frame[i + 3] = 0xff;
        }
        QVERIFY(dec.decode(encodeOne(enc, frame, true, out)));
        dec.flush();
        const QList<QImage> pics = dec.takePictures();
        QCOMPARE(pics.size(), 1);
        const QRgb got = pics[0].pixel(320, 180);
        const int diff = std::max({std::abs(qRed(got) - qRed(c)), std::abs(qGreen(got) - qGreen(c)),
                                   std::abs(qBlue(got) - qBlue(c))});
        // Six levels per channel leave room for the rounding of the YUV conversion and the loss in
        // the codec.
        QVERIFY2(diff <= 6, qPrintable(QStringLiteral("%1 became %2").arg(c, 6, 16).arg(got & 0xffffff, 6, 16)));
    }
    enc.Close();
}

// Converting only the rows a frame changed, into the picture kept from the
// frame before, must give the very picture a conversion of the whole frame
// gives.
void TestFFEncoder::changedRowsGiveTheWholeFramePicture_data()
{
    QTest::addColumn<QList<QRect>>("damage");
    const QRect whole(0, 0, 1280, 720);
    QTest::newRow("none") << QList<QRect>{};
    // Row 101 shares chroma row 50 with row 100, which did not change, so converting row 101 by
    // itself could not give the right chroma.
    QTest::newRow("one row") << QList<QRect>{QRect(0, 101, 1280, 1)};
    QTest::newRow("first row") << QList<QRect>{QRect(5, 0, 40, 1)};
    QTest::newRow("last row") << QList<QRect>{QRect(600, 719, 7, 1)};
    QTest::newRow("a block, odd edges") << QList<QRect>{QRect(101, 57, 299, 127)};
    QTest::newRow("two blocks, many chunks apart") << QList<QRect>{QRect(0, 3, 64, 9), QRect(640, 333, 500, 301)};
    QTest::newRow("whole screen") << QList<QRect>{whole};
}

void TestFFEncoder::changedRowsGiveTheWholeFramePicture()
{
    QFETCH(QList<QRect>, damage);
    const int w = 1280, h = 720;
    const auto before = smoothFrame(w, h, 0);
    auto after = before;
    ChangedRows rows;
    rows.clear();
    for (const QRect &r : damage) {
        for (int y = r.top(); y <= r.bottom(); ++y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                unsigned char *p = &after[(size_t(y) * w + x) * 4];
                p[0] = uchar(x * 7 + y);
                // Inverting is certain to change the byte, as 255 - v equals v for no integer.
                p[1] = uchar(255 - p[1]);
                p[2] = uchar(y * 3);
            }
        }
        // ChangedRows takes a half-open range while QRect::bottom() is inclusive: the one-row case
        // has top and bottom 101 and is added as 101 to 102. Columns are not passed on.
        rows.add(r.top(), r.bottom() + 1);
    }
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);

    FFEncoder partial;
    QCOMPARE(partial.Init(w, h, 0, 20, 0, w, h), 0);
    QVERIFY(!encodeOne(partial, before, true, out).isEmpty());
    // The rows are relative to the frame encoded before, so that frame goes through Encode first
    // and SetChangedRows comes just before the next call.
    partial.SetChangedRows(rows);
    QVERIFY(!encodeOne(partial, after, false, out).isEmpty());

    FFEncoder whole;
    QCOMPARE(whole.Init(w, h, 0, 20, 0, w, h), 0);
    QVERIFY(!encodeOne(whole, after, true, out).isEmpty());

    const AVFrame *a = partial.convertedPicture();
    const AVFrame *b = whole.convertedPicture();
    for (int plane = 0; plane < 3; ++plane) {
        const int pw = plane ? w / 2 : w;
        const int ph = plane ? h / 2 : h;
        for (int y = 0; y < ph; ++y) {
            // Each line can be longer than the visible width, and the padding may differ between
            // the encoders, so only pw bytes of a row are compared.
            const bool same = std::memcmp(a->data[plane] + size_t(y) * size_t(a->linesize[plane]),
                                          b->data[plane] + size_t(y) * size_t(b->linesize[plane]), size_t(pw))
                              == 0;
            QVERIFY2(same, qPrintable(QStringLiteral("plane %1 row %2").arg(plane).arg(y)));
        }
    }
    partial.Close();
    whole.Close();
}

void TestFFEncoder::keyFrameRequestGivesIdr()
{
    const int w = 320, h = 240;
    FFEncoder enc;
    QCOMPARE(enc.Init(w, h, 0, 20, 0, 1920, 1080), 0);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    const QByteArray first = encodeOne(enc, smoothFrame(w, h, 0), true, out);
    // The very first frame opens with libx264's own SEI behind a 3-byte start
    // code; the slices follow behind 00 00 00 01.
    QVERIFY(first.contains(QByteArray("\x00\x00\x00\x01", 4)));
    // NAL unit type 5 is an IDR slice, type 1 a slice of a non-IDR picture.
    QVERIFY(fake::containsNal(first, 5));
    for (int t = 1; t < 25; ++t) {
        const QByteArray f = encodeOne(enc, smoothFrame(w, h, t), false, out);
        // The group is twelve hours long: without a request no IDR comes.
        QVERIFY2(!fake::containsNal(f, 5), qPrintable(QString("frame %1").arg(t)));
        QVERIFY(fake::containsNal(f, 1));
    }
    const QByteArray requested = encodeOne(enc, smoothFrame(w, h, 25), true, out);
    QVERIFY(requested.startsWith(QByteArray("\x00\x00\x00\x01", 4)));
    QVERIFY(fake::containsNal(requested, 5));
    QVERIFY(!fake::containsNal(requested, 1));
    enc.Close();
}

void TestFFEncoder::packetLimit_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("exactly 3 MiB") << kScreenEncoderOutputCapacity << true;
    QTest::newRow("one byte more") << kScreenEncoderOutputCapacity + 1 << false;
}

void TestFFEncoder::packetLimit()
{
    QFETCH(int, size);
    QFETCH(bool, delivered);
    std::vector<unsigned char> packet(size, 0x5A);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity, 0);
    int len = 0;
    // Calling deliverPacket directly tests the limit of 3145728 bytes without making libx264
    // produce so large a frame. A refused packet must leave the length at 0 and the buffer as it
    // was.
    QCOMPARE(FFEncoder::deliverPacket(packet.data(), size, out.data(), &len), delivered);
    QCOMPARE(len, delivered ? size : 0);
    QCOMPARE(out[0], delivered ? 0x5A : 0);
}

void TestFFEncoder::closeTwiceIsHarmless()
{
    FFEncoder enc;
    QCOMPARE(enc.Init(320, 240, 0, 20, 0, 1920, 1080), 0);
    QCOMPARE(enc.Close(), 0);
    QVERIFY(!enc.codecContext());
    QCOMPARE(enc.Close(), 0);
    // A closed encoder produces nothing rather than crashing.
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    int len = 0;
    const auto frame = smoothFrame(320, 240, 0);
    // On a closed encoder the return value is the same as on success; the length of 0 is what
    // tells the caller that there is no frame.
    QCOMPARE(enc.Encode(frame.data(), out.data(), &len, true), 0);
    QCOMPARE(len, 0);
}

void TestFFEncoder::initFailsOnUnusableSource()
{
    // libx264 refuses a picture beyond its limits: Init must say so.
    FFEncoder big;
    // The limit is as large as the source, otherwise the sizing would shrink the picture before
    // libx264 saw it.
    QVERIFY(big.Init(40000, 40000, 0, 20, 0, 40000, 40000) != 0);
    QVERIFY(!big.codecContext());
    big.Close();
    FFEncoder empty;
    QVERIFY(empty.Init(0, 0, 0, 20, 0, 1920, 1080) != 0);
    empty.Close();
}

// No GUI application is needed. The class with Q_OBJECT is defined in a .cpp file, so its moc
// output has to be included below it.
QTEST_GUILESS_MAIN(TestFFEncoder)
#include "tst_ffencoder.moc"
