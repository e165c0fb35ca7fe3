#include "encoder/core/QSVEncoder.h"
#include "encoder/core/QSVEncoderImpl.h"
#include "encoder/core/common_utils.h"
#include "encoder/core/device_vaapi.h"
#include "encoder/core/sysmem_allocator.h"
#include "encoder/core/vaapi_allocator.h"
#include "platform/osversion.h"
#include "tests/support/logcapture.h"
#include "tests/encoder/fakemfx.h"
#include "tests/support/stdoutcapture.h"

#include <QDir>
#include <QtTest>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using fakemfx::Script;
using fakemfx::Step;

namespace {
// The two implementation values the probe may ask for. They serve both as keys for scripted
// results and as the expected entries in the list of attempts, so they must equal what the encoder
// passes bit for bit.
constexpr mfxIMPL kViaVaapi = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI;
constexpr mfxIMPL kAnyRoute = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_ANY;

// A script in which the VA-API route opens at the first attempt. Tests change single fields of the
// returned copy before installing it.
Script workingHardware()
{
    Script s;
    s.initResults[kViaVaapi] = MFX_ERR_NONE;
    return s;
}

// A picture whose every byte says where it is.
std::vector<unsigned char> patternFrame(int w, int h)
{
    std::vector<unsigned char> f(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char *p = &f[(size_t(y) * w + x) * 4];
            // The casts wrap modulo 256: the pixel at x = 10, y = 20 gets 50, 110 and 30.
            // Neighbouring pixels and rows differ, so a shifted row or a wrong stride shows up in
            // a byte comparison.
            p[0] = (unsigned char)(x * 3 + y);
            p[1] = (unsigned char)(x + y * 5);
            p[2] = (unsigned char)(x ^ y);
            p[3] = 0xff;
        }
    return f;
}

// The NV12 bytes (visible luma rows, then interleaved chroma rows) that
// libswscale gives for a BGRA picture at the same size.
QByteArray nv12Of(const std::vector<unsigned char> &bgra, int w, int h)
{
    // The result is compared byte for byte with what the encoder put into its surface, so the
    // scaler flag and the pixel formats here must give the same rounding as the encoder's
    // conversion.
    SwsContext *sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR,
                                     nullptr, nullptr, nullptr);
    uint8_t *planes[4];
    int strides[4];
    // Lines are aligned to 64 bytes, so a stride can exceed the width; the loops below step by the
    // stride but copy just the visible bytes.
    av_image_alloc(planes, strides, w, h, AV_PIX_FMT_YUV420P, 64);
    const uint8_t *src[1] = {bgra.data()};
    const int srcStride[1] = {w * 4};
    sws_scale(sws, src, srcStride, 0, h, planes, strides);
    QByteArray out;
    for (int r = 0; r < h; ++r)
        out.append(reinterpret_cast<const char *>(planes[0]) + r * strides[0], w);
    // Chroma has half the size in both directions, so w and h must be even. For 1366x768 the
    // result is 1366 * 768 * 3 / 2 = 1573632 bytes.
    for (int r = 0; r < h / 2; ++r)
        for (int i = 0; i < w / 2; ++i) {
            out.append(char(planes[1][r * strides[1] + i]));
            out.append(char(planes[2][r * strides[2] + i]));
        }
    // av_image_alloc puts the planes into one block that starts at planes[0], so this one call
    // releases them together.
    av_freep(&planes[0]);
    sws_freeContext(sws);
    return out;
}

bool hasRenderNode()
{
    // Device nodes count as system files in Qt, so without QDir::System the list would be empty
    // even with a GPU present. A missing directory gives an empty list too.
    return !QDir(QStringLiteral("/dev/dri")).entryList({QStringLiteral("renderD*")}, QDir::System).isEmpty();
}
} // namespace

// Qt Test calls init() before and cleanup() after each test function and each data row. The
// expectations on call counts rest on this, because the counters belong to the installed script.
class TestQsvEncoder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusTexts_data();
    void statusTexts();
    void freeSurface();
    void adapterOfImplementation_data();
    void adapterOfImplementation();
    void loaderKeepsRowsWhenPitchExceedsWidth();
    void automaticBitrate_data();
    void automaticBitrate();
    void encoderParams_data();
    void encoderParams();
    void allocatorsRefuseTheOtherMemory();
    void sysmemAllocatorFramesAndDoubleFree();
    void vaapiAllocatorOnRealDevice();

    void probe_data();
    void probe();
    void probeRunsOncePerProcess();
    void colourPaths_data();
    void colourPaths();
    void directFramesReachTheSurfaceAndComeBack();
    void i420PathMatchesConversion();
    void encodeLoopStatuses_data();
    void encodeLoopStatuses();
    void keyFrameRequestOnEveryPath_data();
    void keyFrameRequestOnEveryPath();
    void frameLargerThanOutputIsDropped_data();
    void frameLargerThanOutputIsDropped();
    void closeReleasesTheDevice();
};

// The probe chooses its route by the system version, so a version set by probe() must not reach
// another test.
void TestQsvEncoder::init() { platform::resetOsVersionForTests(); }

// Runs even if a check failed and left the test early. The encoders are locals of the tests, so
// their destructors have already run when the script is removed.
void TestQsvEncoder::cleanup()
{
    fakemfx::uninstall();
    platform::resetOsVersionForTests();
}

void TestQsvEncoder::statusTexts_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("printed");
    // Success is printed without file and line, while the known errors from -1 to -20 carry both.
    QTest::newRow("0") << 0 << QByteArray("\n No error.\n");
    QTest::newRow("-1") << -1 << QByteArray("\n Unknown error: f.cpp 7\n");
    QTest::newRow("-2") << -2 << QByteArray("\n Null pointer.  Check filename/path + permissions? f.cpp 7\n");
    QTest::newRow("-3") << -3 << QByteArray("\n Unsupported feature/library load error. f.cpp 7\n");
    QTest::newRow("-4") << -4 << QByteArray("\n Could not allocate memory. f.cpp 7\n");
    QTest::newRow("-5") << -5 << QByteArray("\n Insufficient IO buffers. f.cpp 7\n");
    QTest::newRow("-6") << -6 << QByteArray("\n Invalid handle. f.cpp 7\n");
    QTest::newRow("-7") << -7 << QByteArray("\n Memory lock failure. f.cpp 7\n");
    QTest::newRow("-8") << -8 << QByteArray("\n Function called before initialization. f.cpp 7\n");
    QTest::newRow("-9") << -9 << QByteArray("\n Specified object not found. f.cpp 7\n");
    QTest::newRow("-10") << -10 << QByteArray("\n More input data expected. f.cpp 7\n");
    QTest::newRow("-11") << -11 << QByteArray("\n More output surfaces expected. f.cpp 7\n");
    QTest::newRow("-12") << -12 << QByteArray("\n Operation aborted. f.cpp 7\n");
    QTest::newRow("-13") << -13 << QByteArray("\n HW device lost. f.cpp 7\n");
    QTest::newRow("-14") << -14 << QByteArray("\n Incompatible video parameters. f.cpp 7\n");
    QTest::newRow("-15") << -15 << QByteArray("\n Invalid video parameters. f.cpp 7\n");
    QTest::newRow("-16") << -16 << QByteArray("\n Undefined behavior. f.cpp 7\n");
    QTest::newRow("-17") << -17 << QByteArray("\n Device operation failure. f.cpp 7\n");
    QTest::newRow("-18") << -18 << QByteArray("\n More bitstream data expected. f.cpp 7\n");
    QTest::newRow("-19") << -19 << QByteArray("\n Incompatible audio parameters. f.cpp 7\n");
    QTest::newRow("-20") << -20 << QByteArray("\n Invalid audio parameters. f.cpp 7\n");
    // Codes without a text of their own, here -21 and the positive warning 5, fall back to a form
    // that prints the number.
    QTest::newRow("-21") << -21 << QByteArray("\nError code -21,\tf.cpp\t7\n\n");
    QTest::newRow("warning 5") << 5 << QByteArray("\nError code 5,\tf.cpp\t7\n\n");
}

void TestQsvEncoder::statusTexts()
{
    QFETCH(int, status);
    QFETCH(QByteArray, printed);
    QByteArray out;
    {
        // The capture lives in its own block, so that standard output is restored before QCOMPARE
        // may want to report something. The text is taken while the capture still exists.
        fake::StdoutCapture capture;
        printMfxStatus(mfxStatus(status), "f.cpp", 7);
        out = capture.text();
    }
    QCOMPARE(out, printed);
}

// findFreeSurface returns the index of the first surface whose Locked count is 0, or the negative
// MFX_ERR_NOT_FOUND, so a caller can tell the two apart by the sign. A null pool and a count of 0
// give the error as well.
void TestQsvEncoder::freeSurface()
{
    QCOMPARE(findFreeSurface(nullptr, 4), int(MFX_ERR_NOT_FOUND));
    mfxFrameSurface1 s[3];
    std::memset(s, 0, sizeof s);
    mfxFrameSurface1 *pool[3] = {&s[0], &s[1], &s[2]};
    s[0].Data.Locked = 1;
    QCOMPARE(findFreeSurface(pool, 3), 1);
    // With surfaces 0 and 1 locked the search goes on to 2. Any non-zero count means in use, not
    // just 1.
    s[1].Data.Locked = 2;
    QCOMPARE(findFreeSurface(pool, 3), 2);
    s[2].Data.Locked = 1;
    QCOMPARE(findFreeSurface(pool, 3), int(MFX_ERR_NOT_FOUND));
    QCOMPARE(findFreeSurface(pool, 0), int(MFX_ERR_NOT_FOUND));
}

void TestQsvEncoder::adapterOfImplementation_data()
{
    // The numbered hardware implementations map to adapters 0 to 3, and the flag for the VIA route
    // must not influence the result. Software and "any" name no particular adapter and give 0.
    QTest::addColumn<int>("impl");
    QTest::addColumn<int>("adapter");
    QTest::newRow("hardware") << int(MFX_IMPL_HARDWARE | MFX_IMPL_VIA_VAAPI) << 0;
    QTest::newRow("hardware2") << int(MFX_IMPL_HARDWARE2 | MFX_IMPL_VIA_VAAPI) << 1;
    QTest::newRow("hardware3") << int(MFX_IMPL_HARDWARE3) << 2;
    QTest::newRow("hardware4") << int(MFX_IMPL_HARDWARE4 | MFX_IMPL_VIA_VAAPI) << 3;
    QTest::newRow("software") << int(MFX_IMPL_SOFTWARE) << 0;
    QTest::newRow("hardware any") << int(MFX_IMPL_HARDWARE_ANY) << 0;
}

void TestQsvEncoder::adapterOfImplementation()
{
    QFETCH(int, impl);
    QFETCH(int, adapter);
    QCOMPARE(adapterIndexOf(mfxIMPL(impl)), adapter);
}

void TestQsvEncoder::loaderKeepsRowsWhenPitchExceedsWidth()
{
    // 1366 wide pictures sit in surfaces 1408 wide whose rows are 1536 bytes apart.
    const int w = 1366, h = 6, pitch = 1536;
    // The chroma planes are 683 by 3 samples, a quarter of the 1366 by 6 luma samples.
    std::vector<unsigned char> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = (unsigned char)(i * 7 + 1);
    for (size_t i = 0; i < u.size(); ++i) {
        u[i] = (unsigned char)(i + 50);
        v[i] = (unsigned char)(200 - i);
    }
    // The fill value 0xee marks bytes the loader must not touch; the checks below look for it
    // right behind the visible part of a row.
    std::vector<unsigned char> nv12(size_t(pitch) * (h + h / 2), 0xee);
    mfxFrameSurface1 s;
    std::memset(&s, 0, sizeof s);
    s.Info.FourCC = MFX_FOURCC_NV12;
    s.Info.Width = 1408;
    // The surface height of 16 is larger than the 6 rows that have memory here. The loader has to
    // go by CropH, as copying Height rows would run past the buffer.
    s.Info.Height = 16;
    s.Info.CropW = w;
    s.Info.CropH = h;
    s.Data.Pitch = pitch;
    s.Data.Y = nv12.data();
    // Chroma begins after 6 rows, not after 16, so the loader must take its position from Data.UV
    // and not compute it from the surface height.
    s.Data.UV = nv12.data() + size_t(pitch) * h;
    const unsigned char *planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {w, w / 2, w / 2};
    loadI420Surface(planes, strides, &s);
    for (int r = 0; r < h; ++r) {
        QVERIFY2(std::memcmp(&nv12[size_t(r) * pitch], &y[size_t(r) * w], size_t(w)) == 0,
                 qPrintable(QString("luma row %1").arg(r)));
        QCOMPARE(nv12[size_t(r) * pitch + w], (unsigned char)0xee);  // the padding is left alone
    }
    for (int r = 0; r < h / 2; ++r) {
        const unsigned char *row = s.Data.UV + size_t(r) * pitch;
        // U and V alternate, so 683 pairs fill bytes 0 to 1365 and byte 1366 is the first one of
        // padding.
        for (int i = 0; i < w / 2; ++i) {
            QCOMPARE(row[2 * i], u[size_t(r) * (w / 2) + i]);
            QCOMPARE(row[2 * i + 1], v[size_t(r) * (w / 2) + i]);
        }
        QCOMPARE(row[w - 1 + 1], (unsigned char)0xee);
    }

    // BGRA rows land pitch apart as well.
    const int bw = 5, bh = 3, bpitch = 64;
    std::vector<unsigned char> bgra = patternFrame(bw, bh);
    std::vector<unsigned char> rgb4(size_t(bpitch) * bh, 0xee);
    // Clearing the structure drops the NV12 pointers and sizes from the first half of the test.
    std::memset(&s, 0, sizeof s);
    s.Info.FourCC = MFX_FOURCC_RGB4;
    s.Info.Width = 16;
    s.Info.Height = 16;
    s.Info.CropW = bw;
    s.Info.CropH = bh;
    s.Data.Pitch = bpitch;
    // Blue is the first byte of a pixel in memory, so Data.B is also the start of the row. A row
    // holds 5 * 4 = 20 bytes of picture, and byte 20 must still be 0xee.
    s.Data.B = rgb4.data();
    loadBgraSurface(bgra.data(), bw * 4, &s);
    for (int r = 0; r < bh; ++r) {
        QVERIFY(std::memcmp(&rgb4[size_t(r) * bpitch], &bgra[size_t(r) * bw * 4], size_t(bw) * 4) == 0);
        QCOMPARE(rgb4[size_t(r) * bpitch + bw * 4], (unsigned char)0xee);
    }
}

void TestQsvEncoder::automaticBitrate_data()
{
    QTest::addColumn<QSize>("src");
    QTest::addColumn<QSize>("out");
    QTest::addColumn<int>("fps");
    QTest::addColumn<int>("kbps");
    // The table is in kbit/s, cut and not rounded: 1280 * 720 * 5.5 = 5068800 becomes 5068.
    QTest::newRow("720p30") << QSize(1280, 720) << QSize(1280, 720) << 30 << 5068;
    // At 60 fps the same picture gets 8.5 bits per pixel: 921600 * 8.5 = 7833600.
    QTest::newRow("720p60") << QSize(1280, 720) << QSize(1280, 720) << 60 << 7833;
    QTest::newRow("1080p30") << QSize(1920, 1080) << QSize(1920, 1080) << 30 << 5242;
    // Twice the rate of the 30 fps row: 10 * 1024 * 1024 = 10485760.
    QTest::newRow("1080p60") << QSize(1920, 1080) << QSize(1920, 1080) << 60 << 10485;
    // Source and output differ here. The expected value equals that of 720p60 although the frame
    // rate is 25, so the output size takes part in choosing the rate.
    QTest::newRow("small output above 1080p area") << QSize(1280, 720) << QSize(2560, 1440) << 25 << 7833;
}

void TestQsvEncoder::automaticBitrate()
{
    QFETCH(QSize, src);
    QFETCH(QSize, out);
    QFETCH(int, fps);
    QFETCH(int, kbps);
    QCOMPARE(QSVEncoder::automaticBitrate(src.width(), src.height(), out.width(), out.height(), fps) / 1000,
             kbps);
}

void TestQsvEncoder::encoderParams_data()
{
    QTest::addColumn<QSize>("out");
    QTest::addColumn<uint>("fourcc");
    QTest::addColumn<bool>("videoMemory");
    QTest::addColumn<QSize>("surface");
    QTest::addColumn<int>("cropW");
    QTest::addColumn<int>("chroma");
    // Heights are aligned to 16, so 1080 becomes 1088. The chroma format follows the input format:
    // 4:4:4 for RGB4 and 4:2:0 for NV12.
    QTest::newRow("1080p as RGB4") << QSize(1920, 1080) << uint(MFX_FOURCC_RGB4) << true << QSize(1920, 1088)
                                   << 1920 << int(MFX_CHROMAFORMAT_YUV444);
    QTest::newRow("1080p as NV12") << QSize(1920, 1080) << uint(MFX_FOURCC_NV12) << true << QSize(1920, 1088)
                                   << 1920 << int(MFX_CHROMAFORMAT_YUV420);
    // The visible width stays 1366; only the surface is 64-aligned.
    QTest::newRow("1366 wide NV12") << QSize(1366, 768) << uint(MFX_FOURCC_NV12) << false << QSize(1408, 768)
                                    << 1366 << int(MFX_CHROMAFORMAT_YUV420);
    // RGB4 surfaces are aligned to 16 pixels in width, giving 86 * 16 = 1376, while NV12 needs 22
    // * 64 = 1408.
    QTest::newRow("1366 wide RGB4") << QSize(1366, 768) << uint(MFX_FOURCC_RGB4) << false << QSize(1376, 768)
                                    << 1366 << int(MFX_CHROMAFORMAT_YUV444);
}

void TestQsvEncoder::encoderParams()
{
    QFETCH(QSize, out);
    QFETCH(uint, fourcc);
    QFETCH(bool, videoMemory);
    QFETCH(QSize, surface);
    QFETCH(int, cropW);
    QFETCH(int, chroma);
    QSVEncodeParams p;
    p.width = mfxU16(out.width());
    p.height = mfxU16(out.height());
    p.srcWidth = p.width;
    p.srcHeight = p.height;
    p.targetKbps = 5242;
    p.frameRateN = 30;
    p.fourCC = fourcc;
    // The structure is not initialised here, so fillEncoderParams has to set the fields checked
    // below itself, the zero ones included.
    mfxVideoParam v;
    QSVEncoderImpl::fillEncoderParams(p, videoMemory, &v);
    QCOMPARE(v.mfx.CodecId, mfxU32(MFX_CODEC_AVC));
    QCOMPARE(v.mfx.TargetUsage, mfxU16(7));
    QCOMPARE(v.mfx.TargetKbps, mfxU16(5242));
    QCOMPARE(v.mfx.RateControlMethod, mfxU16(MFX_RATECONTROL_VBR));
    // A distance of 1 between reference frames means that there are no B-frames, so no frame has
    // to wait for a later one.
    QCOMPARE(v.mfx.GopRefDist, mfxU16(1));
    QCOMPARE(v.mfx.GopOptFlag, mfxU16(MFX_GOP_STRICT));
    QCOMPARE(v.mfx.GopPicSize, mfxU16(0));
    QCOMPARE(v.mfx.IdrInterval, mfxU16(0));
    QCOMPARE(v.mfx.NumSlice, mfxU16(1));
    QCOMPARE(v.mfx.NumRefFrame, mfxU16(1));
    // With a depth of 1 the library may not collect several frames before the first result is
    // asked for.
    QCOMPARE(v.AsyncDepth, mfxU16(1));
    QCOMPARE(v.IOPattern, mfxU16(videoMemory ? MFX_IOPATTERN_IN_VIDEO_MEMORY : MFX_IOPATTERN_IN_SYSTEM_MEMORY));
    const mfxFrameInfo &fi = v.mfx.FrameInfo;
    QCOMPARE(fi.FourCC, mfxU32(fourcc));
    QCOMPARE(fi.ChromaFormat, mfxU16(chroma));
    QCOMPARE(fi.PicStruct, mfxU16(MFX_PICSTRUCT_PROGRESSIVE));
    QCOMPARE(fi.FrameRateExtN, mfxU32(30));
    QCOMPARE(fi.FrameRateExtD, mfxU32(1));
    QCOMPARE(QSize(fi.Width, fi.Height), surface);
    // The crop holds the visible size, which the alignment must not change; otherwise the decoded
    // picture would show the padding.
    QCOMPARE(int(fi.CropW), cropW);
    QCOMPARE(int(fi.CropH), out.height());
    QCOMPARE(int(fi.CropX) + int(fi.CropY), 0);
}

void TestQsvEncoder::allocatorsRefuseTheOtherMemory()
{
    mfxFrameAllocRequest request;
    std::memset(&request, 0, sizeof request);
    request.Info.FourCC = MFX_FOURCC_NV12;
    request.Info.Width = 64;
    request.Info.Height = 64;
    request.NumFrameSuggested = 2;
    mfxFrameAllocResponse response;
    std::memset(&response, 0, sizeof response);

    // This allocator gets no display, so its refusals are checked without a VA device.
    VAAPIFrameAllocator video;
    request.Type = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE;
    QCOMPARE(video.Alloc(&request, &response), MFX_ERR_UNSUPPORTED);
    // The memory type is now the right one, which leaves the pixel format as the reason for the
    // refusal.
    request.Type = MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET | MFX_MEMTYPE_EXTERNAL_FRAME;
    request.Info.FourCC = MFX_FOURCC_YV12;
    QCOMPARE(video.Alloc(&request, &response), MFX_ERR_UNSUPPORTED);
    request.Info.FourCC = MFX_FOURCC_P8;
    QCOMPARE(video.Alloc(&request, &response), MFX_ERR_UNSUPPORTED);
    QCOMPARE(video.Free(nullptr), MFX_ERR_NULL_PTR);

    // The mirror case: the system memory allocator refuses video memory, and refuses YV12 even
    // when the memory type fits.
    SysMemFrameAllocator system;
    request.Info.FourCC = MFX_FOURCC_NV12;
    request.Type = MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET | MFX_MEMTYPE_EXTERNAL_FRAME;
    QCOMPARE(system.Alloc(&request, &response), MFX_ERR_UNSUPPORTED);
    request.Type = MFX_MEMTYPE_SYSTEM_MEMORY;
    request.Info.FourCC = MFX_FOURCC_YV12;
    QCOMPARE(system.Alloc(&request, &response), MFX_ERR_UNSUPPORTED);
    // None of the refused requests may leave a list of frames in the response, as a caller could
    // try to use or free it.
    QVERIFY(!response.mids);
}

void TestQsvEncoder::sysmemAllocatorFramesAndDoubleFree()
{
    SysMemFrameAllocator a;
    // The library knows the allocator as a table of C callbacks; pthis leads back to the object,
    // so the object must outlive the use of the table.
    mfxFrameAllocator *cb = a.callbacks();
    QCOMPARE(cb->pthis, static_cast<mfxHDL>(&a));
    mfxFrameAllocRequest request;
    std::memset(&request, 0, sizeof request);
    // The request carries the extra type bit 0x2000, and Alloc must accept it together with the
    // known ones.
    request.Type = MFX_MEMTYPE_SYSTEM_MEMORY | MFX_MEMTYPE_EXTERNAL_FRAME | 0x2000;
    request.Info.FourCC = MFX_FOURCC_NV12;
    request.Info.Width = 1408;
    request.Info.Height = 768;
    request.NumFrameSuggested = 3;
    mfxFrameAllocResponse response;
    std::memset(&response, 0, sizeof response);
    QCOMPARE(cb->Alloc(cb->pthis, &request, &response), MFX_ERR_NONE);
    QCOMPARE(response.NumFrameActual, mfxU16(3));

    mfxFrameData d;
    std::memset(&d, 0, sizeof d);
    QCOMPARE(cb->Lock(cb->pthis, response.mids[1], &d), MFX_ERR_NONE);
    // 1408 is already a multiple of 64, so the pitch equals the width. The chroma rows follow
    // directly after 768 rows of luma, with U and V alternating.
    QCOMPARE(int(d.Pitch), 1408);
    QCOMPARE(d.UV, d.Y + 1408 * 768);
    QCOMPARE(d.V, d.UV + 1);
    d.Y[0] = 42;
    QCOMPARE(cb->Unlock(cb->pthis, response.mids[1], &d), MFX_ERR_NONE);
    // Unlock clears the pointers and the pitch, so a stale mfxFrameData cannot be mistaken for a
    // locked one.
    QVERIFY(!d.Y && !d.UV && d.Pitch == 0);
    // A frame in system memory has no device handle to give out.
    QCOMPARE(cb->GetHDL(cb->pthis, response.mids[1], nullptr), MFX_ERR_UNSUPPORTED);

    // RGB4 rows: B, G, R, A in that order, pitch aligned to 64 bytes.
    mfxFrameAllocRequest rgb = request;
    rgb.Info.FourCC = MFX_FOURCC_RGB4;
    rgb.Info.Width = 1366;
    mfxFrameAllocResponse rgbResponse;
    std::memset(&rgbResponse, 0, sizeof rgbResponse);
    QCOMPARE(a.Alloc(&rgb, &rgbResponse), MFX_ERR_NONE);
    QCOMPARE(a.Lock(rgbResponse.mids[0], &d), MFX_ERR_NONE);
    // 1366 * 4 = 5464 bytes are rounded up to the next multiple of 64, which is 86 * 64 = 5504.
    QCOMPARE(int(d.Pitch), 5504);
    QCOMPARE(d.G, d.B + 1);
    QCOMPARE(d.R, d.B + 2);
    QCOMPARE(d.A, d.B + 3);
    a.Unlock(rgbResponse.mids[0], &d);

    // A copy of the response freed after the original finds nothing left to release.
    mfxFrameAllocResponse copy = response;
    QCOMPARE(cb->Free(cb->pthis, &response), MFX_ERR_NONE);
    QCOMPARE(cb->Free(cb->pthis, &copy), MFX_ERR_NONE);
    QCOMPARE(a.Free(&rgbResponse), MFX_ERR_NONE);
}

void TestQsvEncoder::vaapiAllocatorOnRealDevice()
{
    // Without a device the test is skipped, not failed. QSKIP returns from the function, so
    // nothing below runs then.
    if (!hasRenderNode())
        QSKIP("no DRM render node on this machine");
    CVADevice device;
    if (device.Init(nullptr, 0, 0) != MFX_ERR_NONE)
        QSKIP(qPrintable(device.failure()));
    mfxHDL display = nullptr;
    QCOMPARE(device.GetHandle(MFX_HANDLE_VA_DISPLAY, &display), MFX_ERR_NONE);
    // The allocator works on the display of the device and is declared after it, so it is
    // destroyed first.
    VAAPIFrameAllocator a(display);
    mfxFrameAllocRequest request;
    std::memset(&request, 0, sizeof request);
    request.Type = MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET | MFX_MEMTYPE_EXTERNAL_FRAME | 0x2000;
    request.Info.FourCC = MFX_FOURCC_NV12;
    request.Info.Width = 256;
    request.Info.Height = 128;
    request.NumFrameSuggested = 2;
    mfxFrameAllocResponse response;
    std::memset(&response, 0, sizeof response);
    QCOMPARE(a.Alloc(&request, &response), MFX_ERR_NONE);
    mfxFrameData d;
    std::memset(&d, 0, sizeof d);
    QCOMPARE(a.Lock(response.mids[0], &d), MFX_ERR_NONE);
    // The driver chooses the pitch, so the test asks for at least the width of 256 and not for an
    // exact value.
    QVERIFY(d.Y && d.UV && d.Pitch >= 256);
    // Writing one row of luma shows that the locked pointer really leads to writable memory.
    std::memset(d.Y, 0x80, 256);
    QCOMPARE(a.Unlock(response.mids[0], &d), MFX_ERR_NONE);
    // Unlike a system memory frame, a video frame has a handle, which is the surface the encoder
    // works on.
    mfxHDL surface = nullptr;
    QCOMPARE(a.GetHDL(response.mids[0], &surface), MFX_ERR_NONE);
    QVERIFY(surface);
    // As with the system memory allocator, a second Free through a copy of the response must
    // succeed without releasing anything twice.
    mfxFrameAllocResponse copy = response;
    QCOMPARE(a.Free(&response), MFX_ERR_NONE);
    QCOMPARE(a.Free(&copy), MFX_ERR_NONE);
}

void TestQsvEncoder::probe_data()
{
    QTest::addColumn<bool>("windows8");
    QTest::addColumn<int>("viaVaapi");
    QTest::addColumn<int>("anyRoute");
    QTest::addColumn<int>("minor");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QList<int>>("tries");
    QTest::addColumn<QString>("logged");
    // The two results a scripted session can give in this table: opened, or MFX_ERR_UNSUPPORTED.
    const int ok = 0, bad = -3;
    const int v = int(kViaVaapi), a = int(kAnyRoute);
    // The expected line names the route that opened the session: dx1 for VA-API, dx3 for the
    // second attempt after VA-API failed, and dx2 for the older system.
    QTest::newRow("VA-API route") << true << ok << bad << 35 << true << QList<int>{v} << "DEBUG dx1: 1.35";
    // A session that opens but reports version 1.25 is logged and then turned down. The other
    // route is not tried, although it would have opened.
    QTest::newRow("VA-API route, 1.25") << true << ok << ok << 25 << false << QList<int>{v} << "DEBUG dx1: 1.25";
    QTest::newRow("second route") << true << bad << ok << 35 << true << QList<int>{v, a} << "DEBUG dx3: 1.35";
    // On the older system the VA-API route is left out even though it is scripted to work.
    QTest::newRow("older system") << false << ok << ok << 35 << true << QList<int>{a} << "DEBUG dx2: 1.35";
    QTest::newRow("older system, 1.17") << false << ok << ok << 17 << false << QList<int>{a} << "DEBUG dx2: 1.17";
    // The older system asks for the same route a second time before it gives up. No session opens,
    // so no version is logged.
    QTest::newRow("older system, retry") << false << ok << bad << 17 << false << QList<int>{a, a} << "";
    QTest::newRow("no hardware") << true << bad << bad << 35 << false << QList<int>{v, a} << "";
}

void TestQsvEncoder::probe()
{
    QFETCH(bool, windows8);
    QFETCH(int, viaVaapi);
    QFETCH(int, anyRoute);
    QFETCH(int, minor);
    QFETCH(bool, usable);
    QFETCH(QList<int>, tries);
    QFETCH(QString, logged);
    platform::OsVersion os;
    // The version is replaced for the older system only; a default OsVersion counts as the newer
    // one in this table.
    if (!windows8) {
        os.major = 6;
        os.minor = 1;
        os.build = 7601;
    }
    platform::setOsVersionForTests(os);
    Script s;
    s.initResults[kViaVaapi] = mfxStatus(viaVaapi);
    s.initResults[kAnyRoute] = mfxStatus(anyRoute);
    s.version.Minor = mfxU16(minor);
    fakemfx::install(s);
    // The capture starts before the object is created, so that a line written by the probe cannot
    // be missed.
    LogCapture log;
    QSVEncoderImpl impl;
    QCOMPARE(impl.isUsable(), usable);
    QList<int> made;
    for (mfxIMPL i : fakemfx::script().initCalls)
        made.append(int(i));
    QCOMPARE(made, tries);
    QCOMPARE(log.lines(), logged.isEmpty() ? QStringList() : QStringList{logged});
    // There is a failure text exactly when the implementation is unusable.
    QCOMPARE(impl.probeFailure().isEmpty(), usable);
    // An empty log means that no session opened, and then the text has to say so. A version that
    // is too old also gives a text, but its wording is not checked here.
    if (!usable && logged.isEmpty())
        QVERIFY(impl.probeFailure().startsWith(QStringLiteral("no hardware session (impl 0x")));
    // Init without a usable implementation opens nothing.
    if (!usable) {
        QSVEncodeParams p;
        int direct = -1;
        QCOMPARE(impl.Init(&p, &direct), MFX_ERR_UNSUPPORTED);
        QCOMPARE(fakemfx::script().deviceCreations, 0);
    }
}

// The free functions keep the answer of the first probe for the whole process. A test that called
// one of them before this one would use up that probe, and the count of one attempt would then
// fail.
void TestQsvEncoder::probeRunsOncePerProcess()
{
    fakemfx::install(workingHardware());
    LogCapture log;
    QCOMPARE(isQuickSyncSupported(), 1);
    QCOMPARE(isQuickSyncSupported(), 1);
    QVERIFY(isQuickSyncAvailable());
    // Three calls so far, but a single attempt to open a session.
    QCOMPARE(fakemfx::script().initCalls.size(), 1);
    QCOMPARE(quickSyncUnavailableReason(), QString());
    // The probe opens no device and leaves no session.
    QCOMPARE(fakemfx::script().deviceCreations, 0);
}

void TestQsvEncoder::colourPaths_data()
{
    QTest::addColumn<QSize>("src");
    QTest::addColumn<QSize>("limit");
    QTest::addColumn<bool>("rejectRgb4");
    QTest::addColumn<int>("direct");
    QTest::addColumn<bool>("vpp");
    QTest::addColumn<uint>("fourcc");
    QTest::addColumn<QSize>("out");
    QTest::addColumn<bool>("switched");
    // The modes are chosen in Init. A direct value of 1 means that the BGRA frame goes to a
    // surface as it is; 0 means that it is converted to I420 first.
    QTest::newRow("1080p taken as BGRA") << QSize(1920, 1080) << QSize(1920, 1080) << false << 1 << false
                                         << uint(MFX_FOURCC_RGB4) << QSize(1920, 1080) << false;
    // At 1080p a refused RGB4 leads to conversion before the upload, so direct drops to 0 and the
    // switch is logged.
    QTest::newRow("1080p, RGB4 refused") << QSize(1920, 1080) << QSize(1920, 1080) << true << 0 << false
                                         << uint(MFX_FOURCC_NV12) << QSize(1920, 1080) << true;
    // At 3840x2160 the VPP converts instead. The frame still goes in as BGRA, so direct stays 1
    // although the encoder itself gets NV12.
    QTest::newRow("4K, RGB4 refused") << QSize(3840, 2160) << QSize(3840, 2160) << true << 1 << true
                                      << uint(MFX_FOURCC_NV12) << QSize(3840, 2160) << true;
    // A picture that has to be scaled uses NV12 from the start, so there is no refusal and no line
    // about a switch.
    QTest::newRow("1440p to 1080p") << QSize(2560, 1440) << QSize(1920, 1080) << false << 0 << false
                                    << uint(MFX_FOURCC_NV12) << QSize(1920, 1080) << false;
}

void TestQsvEncoder::colourPaths()
{
    QFETCH(QSize, src);
    QFETCH(QSize, limit);
    QFETCH(bool, rejectRgb4);
    QFETCH(int, direct);
    QFETCH(bool, vpp);
    QFETCH(uint, fourcc);
    QFETCH(QSize, out);
    QFETCH(bool, switched);
    Script s = workingHardware();
    s.rejectRgb4 = rejectRgb4;
    fakemfx::install(s);
    // Init writes the lines checked below, so the capture has to exist before it.
    LogCapture log;
    QSVEncoder enc;
    QCOMPARE(enc.Init(src.width(), src.height(), 0, 30, 0, limit.width(), limit.height()), 0);
    QCOMPARE(enc.directInputMode(), direct);
    QCOMPARE(enc.impl()->vppUsed(), vpp);
    QCOMPARE(fakemfx::script().vppCreated, vpp);
    QCOMPARE(fakemfx::script().initialised.mfx.FrameInfo.FourCC, mfxU32(fourcc));
    QCOMPARE(QSize(enc.GetOutputWidth(), enc.GetOutputHeight()), out);
    QCOMPARE(QSize(enc.GetSourceWidth(), enc.GetSourceHeight()), src);
    const QStringList lines = log.lines();
    QCOMPARE(lines.contains(QStringLiteral("DEBUG  switch to nv12")), switched);
    QVERIFY(lines.contains(QStringLiteral("DEBUG  Init encoder result: %1").arg(direct)));
    if (vpp) {
        const mfxVideoParam &p = fakemfx::script().vppInitialised;
        // The VPP sits between upload and encoder: it takes RGB4 and hands out the NV12 that the
        // encoder was set up for.
        QCOMPARE(p.vpp.In.FourCC, mfxU32(MFX_FOURCC_RGB4));
        QCOMPARE(p.vpp.Out.FourCC, mfxU32(MFX_FOURCC_NV12));
        QCOMPARE(QSize(p.vpp.Out.CropW, p.vpp.Out.CropH), out);
        QCOMPARE(p.NumExtParam, mfxU16(1));
    }
    // The encoder gets both coding-option buffers.
    QCOMPARE(fakemfx::script().initialised.NumExtParam, mfxU16(2));

    unsigned char header[kScreenEncoderHeaderCapacity];
    int len = 0;
    QCOMPARE(enc.GetHeader(header, &len), 0);
    // The header is the scripted SPS followed directly by the PPS, with nothing added.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(header), len), s.sps + s.pps);
    enc.Close();
}

void TestQsvEncoder::directFramesReachTheSurfaceAndComeBack()
{
    fakemfx::install(workingHardware());
    QSVEncoder enc;
    // The width of 1366 is not a multiple of 16, so the surface is wider than the picture and a
    // copy that ignores the pitch would be noticed.
    QCOMPARE(enc.Init(1366, 768, 0, 25, 4000000, 1920, 1080), 0);
    QCOMPARE(enc.directInputMode(), 1);
    // Init takes bits per second and the library gets kbit/s: 4000000 becomes 4000.
    QCOMPARE(int(fakemfx::script().initialised.mfx.TargetKbps), 4000);
    const std::vector<unsigned char> frame = patternFrame(1366, 768);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    int len = 0;
    QCOMPARE(enc.Encode(frame.data(), out.data(), &len, false), 0);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out.data()), len), fakemfx::script().frame);
    QCOMPARE(fakemfx::script().surfacesSeen.size(), 1);
    // The recorded surface has the size of the input, 1366 * 768 * 4 bytes, so the padding is not
    // part of the comparison.
    QVERIFY(fakemfx::script().surfacesSeen[0]
            == QByteArray(reinterpret_cast<const char *>(frame.data()), int(frame.size())));
    enc.Close();
}

void TestQsvEncoder::i420PathMatchesConversion()
{
    Script s = workingHardware();
    // Refusing RGB4 at this size forces the conversion to I420, which is then interleaved into an
    // NV12 surface.
    s.rejectRgb4 = true;
    fakemfx::install(s);
    QSVEncoder enc;
    QCOMPARE(enc.Init(1366, 768, 0, 25, 0, 1920, 1080), 0);
    QCOMPARE(enc.directInputMode(), 0);
    QCOMPARE(enc.GetOutputWidth(), 1366);
    const mfxFrameInfo &fi = fakemfx::script().initialised.mfx.FrameInfo;
    // Surface and visible width differ by 42 bytes, so the rows have to be written by pitch.
    QCOMPARE(int(fi.Width), 1408);
    QCOMPARE(int(fi.CropW), 1366);
    const std::vector<unsigned char> frame = patternFrame(1366, 768);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    int len = 0;
    QCOMPARE(enc.Encode(frame.data(), out.data(), &len, false), 0);
    // value(0) gives a default if nothing was recorded, so a missing frame makes the check fail
    // and does not index an empty list.
    QCOMPARE(fakemfx::script().fourccsSeen.value(0), mfxU32(MFX_FOURCC_NV12));
    QVERIFY(fakemfx::script().surfacesSeen.value(0) == nv12Of(frame, 1366, 768));
    enc.Close();
}

void TestQsvEncoder::encodeLoopStatuses_data()
{
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QList<bool>>("syncs");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("output");
    QTest::addColumn<int>("calls");
    // Status 2 means that the device is busy: the same frame is submitted again until another
    // status comes, here with the third call.
    QTest::newRow("busy twice, then done") << QList<int>{2, 2, 0} << QList<bool>{false, false, true} << 0
                                           << true << 3;
    // A warning that comes with a sync point counts as success and its output is fetched.
    QTest::newRow("warning with a sync point") << QList<int>{5} << QList<bool>{true} << 0 << true << 1;
    // A request for more data is no failure. Encode returns 0 with no output, and nothing is
    // printed.
    QTest::newRow("more data") << QList<int>{-10} << QList<bool>{false} << 0 << false << 1;
    // Errors are returned unchanged after a single call; they are not retried like the busy
    // status.
    QTest::newRow("device failure") << QList<int>{-17} << QList<bool>{false} << -17 << false << 1;
    QTest::newRow("not enough buffer") << QList<int>{-5} << QList<bool>{false} << -5 << false << 1;
}

void TestQsvEncoder::encodeLoopStatuses()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QList<bool>, syncs);
    QFETCH(int, result);
    QFETCH(bool, output);
    QFETCH(int, calls);
    Script s = workingHardware();
    // A step joins the status with whether a sync point is handed out, so both lists of a row need
    // the same length.
    for (int i = 0; i < statuses.size(); ++i) {
        Step step;
        step.status = mfxStatus(statuses[i]);
        step.sync = syncs[i];
        s.encodeSteps.append(step);
    }
    fakemfx::install(s);
    QSVEncoder enc;
    QCOMPARE(enc.Init(640, 360, 0, 25, 0, 1920, 1080), 0);
    const std::vector<unsigned char> frame = patternFrame(640, 360);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    int len = 0;
    QByteArray printed;
    int r = 0;
    {
        // The capture covers just the Encode call, so anything printed by Init cannot satisfy or
        // spoil the check on the text.
        fake::StdoutCapture capture;
        r = enc.Encode(frame.data(), out.data(), &len, false);
        printed = capture.text();
    }
    QCOMPARE(r, result);
    QCOMPARE(len > 0, output);
    QCOMPARE(fakemfx::script().encodeCalls, calls);
    // A failure prints its text with the file it happened in.
    QCOMPARE(printed.contains("encoder/core/QSVEncoderImpl"), result < 0);
    enc.Close();
}

void TestQsvEncoder::keyFrameRequestOnEveryPath_data()
{
    QTest::addColumn<QSize>("src");
    QTest::addColumn<bool>("rejectRgb4");
    // The sizes lead to the three paths seen in colourPaths(): RGB4 accepted, conversion to I420,
    // and conversion by the VPP.
    QTest::newRow("BGRA") << QSize(1280, 720) << false;
    QTest::newRow("I420") << QSize(1280, 720) << true;
    QTest::newRow("VPP") << QSize(3840, 2160) << true;
}

void TestQsvEncoder::keyFrameRequestOnEveryPath()
{
    QFETCH(QSize, src);
    QFETCH(bool, rejectRgb4);
    Script s = workingHardware();
    s.rejectRgb4 = rejectRgb4;
    fakemfx::install(s);
    QSVEncoder enc;
    QCOMPARE(enc.Init(src.width(), src.height(), 0, 25, 0, 3840, 2160), 0);
    // The size is computed in size_t; a 3840x2160 frame takes 33177600 bytes.
    const std::vector<unsigned char> frame(size_t(src.width()) * src.height() * 4, 0x40);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    int len = 0;
    QCOMPARE(enc.Encode(frame.data(), out.data(), &len, true), 0);
    len = 0;
    QCOMPARE(enc.Encode(frame.data(), out.data(), &len, false), 0);
    QCOMPARE(fakemfx::script().frameTypes, (QList<mfxU16>{mfxU16(MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR), 0}));
    enc.Close();
}

void TestQsvEncoder::frameLargerThanOutputIsDropped_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("delivered");
    // The capacity is 3145728 bytes; a frame of exactly that size is still delivered.
    QTest::newRow("exactly the capacity") << kScreenEncoderOutputCapacity << true;
    QTest::newRow("one byte more") << kScreenEncoderOutputCapacity + 1 << false;
}

void TestQsvEncoder::frameLargerThanOutputIsDropped()
{
    QFETCH(int, size);
    QFETCH(bool, delivered);
    Script s = workingHardware();
    // The bitstream buffer counts 1000 bytes per KB, so it holds 4000000 bytes. That is more than
    // either test frame, which leaves the caller's buffer as the limit under test.
    s.bufferSizeInKB = 4000;
    s.frame = QByteArray(size, '\x01');
    fakemfx::install(s);
    QSVEncoder enc;
    QCOMPARE(enc.Init(640, 360, 0, 25, 0, 1920, 1080), 0);
    QCOMPARE(enc.impl()->bitstreamCapacity(), 4000000);
    const std::vector<unsigned char> frame(640 * 360 * 4, 0);
    std::vector<unsigned char> out(kScreenEncoderOutputCapacity);
    int len = 0;
    LogCapture log;
    // A dropped frame is not an error: Encode returns 0, the length stays 0 and the log names both
    // sizes.
    QCOMPARE(enc.Encode(frame.data(), out.data(), &len, false), 0);
    QCOMPARE(len, delivered ? size : 0);
    QCOMPARE(log.lines().contains(QStringLiteral("ERROR Frame too large for buffer (size: 3145728 needed: %1)")
                                      .arg(size)),
             !delivered);
    enc.Close();
}

void TestQsvEncoder::closeReleasesTheDevice()
{
    fakemfx::install(workingHardware());
    {
        // The inner block makes the destructor run before the last check, which shows that it does
        // not release the device again after Close.
        QSVEncoder enc;
        QCOMPARE(enc.Init(640, 360, 0, 25, 0, 1920, 1080), 0);
        QCOMPARE(fakemfx::script().deviceCreations, 1);
        QCOMPARE(enc.Close(), 0);
        QCOMPARE(fakemfx::script().deviceReleases, 1);
        // Nothing to encode with after Close, and a second Close is harmless.
        std::vector<unsigned char> frame(640 * 360 * 4, 0), out(kScreenEncoderOutputCapacity);
        int len = 0;
        // After Close this encoder reports a negative status, while FFEncoder returns 0 with an
        // empty length in the same situation.
        QVERIFY(enc.Encode(frame.data(), out.data(), &len, false) < 0);
        QCOMPARE(enc.Close(), 0);
    }
    QCOMPARE(fakemfx::script().deviceReleases, 1);
}

// The tests need no GUI application. As the class with Q_OBJECT is defined here and not in a
// header, its moc output is included below.
QTEST_GUILESS_MAIN(TestQsvEncoder)
#include "tst_qsvencoder.moc"
