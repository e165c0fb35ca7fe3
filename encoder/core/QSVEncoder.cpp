/*
 * Prepares frames for the Quick Sync implementation and answers whether that hardware can be used.
 * Init works out size and bit rate, sets up an I420 picture with a scaler, and lets QSVEncoderImpl
 * decide which input it takes. Encode then follows directInput: BGRA goes straight through, or is
 * converted and scaled to I420 first. The probe functions at the end share one cached result under
 * a mutex.
 */
#include "encoder/core/QSVEncoder.h"

#include "encoder/core/EncoderSizing.h"
#include "encoder/core/QSVEncoderImpl.h"
#include "kits/logger.h"

#include <QMutex>

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {
// Rows of the I420 picture start 64 bytes apart, as the surfaces do.
constexpr int kPictureAlignment = 64;

// Guards the two values below; g_supported is -1 until the first probe has run.
QMutex g_probeMutex;
int g_supported = -1;
QString g_reason;
} // namespace

QSVEncoder::QSVEncoder() : m_impl(new QSVEncoderImpl) {}

QSVEncoder::~QSVEncoder()
{
    Close();
}

// Up to 30 fps and 1920 x 1080 output, 1280 x 720 gives 921,600 x 5.5 = 5,068,800, and sources
// above 1,296,000 pixels get a flat 5,242,880. Beyond either limit the factor is 8.5 and the flat
// value 10,485,760, so 1280 x 720 at 60 fps gives 7,833,600.
int QSVEncoder::automaticBitrate(int srcWidth, int srcHeight, int outWidth, int outHeight, int fps)
{
    const long long pixels = static_cast<long long>(srcWidth) * srcHeight;
    const long long outPixels = static_cast<long long>(outWidth) * outHeight;
    if (fps > 30 || outPixels > 2073600) {
        if (pixels > 1296000)
            return 10485760;
        return static_cast<int>(static_cast<float>(srcWidth) * 8.5f * static_cast<float>(srcHeight));
    }
    if (pixels > 1296000)
        return 5242880;
    return static_cast<int>(static_cast<float>(srcWidth) * 5.5f * static_cast<float>(srcHeight));
}

int QSVEncoder::Init(int srcWidth_, int srcHeight_, int strictRate, int fps, int bitrate, int maxWidth,
                     int maxHeight)
{
    (void)strictRate;
    // A second Init without Close would overwrite the pointers held from the first.
    if (ready)
        return MFX_ERR_UNDEFINED_BEHAVIOR;
    // Media SDK holds sizes in 16 bits, so anything above 65,535 would be cut off in the casts
    // below.
    if (srcWidth_ <= 0 || srcHeight_ <= 0 || srcWidth_ > 0xffff || srcHeight_ > 0xffff)
        return MFX_ERR_INVALID_VIDEO_PARAM;
    srcWidth = srcWidth_;
    srcHeight = srcHeight_;
    computeOutputSize(srcWidth, srcHeight, maxWidth, maxHeight, false, &outWidth, &outHeight);
    fps = std::clamp(fps, 1, 60);

    // The I420 picture is exactly the output size; only its rows are padded.
    picture = av_frame_alloc();
    header = new unsigned char[kHeaderCapacity];
    headerLength = 0;
    const int size = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, outWidth, outHeight, kPictureAlignment);
    if (!picture || size <= 0) {
        Close();
        return MFX_ERR_MEMORY_ALLOC;
    }
    // The picture only points into this memory and holds no reference to it, so Close has to free
    // both.
    pictureBuffer = static_cast<unsigned char *>(av_malloc(size_t(size)));
    if (!pictureBuffer) {
        Close();
        return MFX_ERR_MEMORY_ALLOC;
    }
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = outWidth;
    picture->height = outHeight;
    picture->pts = 0;
    av_image_fill_arrays(picture->data, picture->linesize, pictureBuffer, AV_PIX_FMT_YUV420P, outWidth,
                         outHeight, kPictureAlignment);
    scaler = sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_BGRA, outWidth, outHeight, AV_PIX_FMT_YUV420P,
                            SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
        Close();
        return MFX_ERR_MEMORY_ALLOC;
    }

    if (bitrate <= 0)
        bitrate = automaticBitrate(srcWidth, srcHeight, outWidth, outHeight, fps);

    // This is the wish passed to the implementation, which may overwrite it: 0 if the hardware
    // refuses BGRA, 1 if its VPP does the scaling.
    directInput = (outWidth == srcWidth && outHeight == srcHeight) ? 1 : 0;
    QSVEncodeParams params;
    params.width = mfxU16(outWidth);
    params.height = mfxU16(outHeight);
    params.srcWidth = mfxU16(srcWidth);
    params.srcHeight = mfxU16(srcHeight);
    // Converted to kbit/s and capped before narrowing to 16 bits: 5,242,880 becomes 5242.
    params.targetKbps = mfxU16(std::min(bitrate / 1000, 0xffff));
    params.frameRateN = mfxU16(fps);
    params.frameRateD = 1;
    params.targetUsage = MFX_TARGETUSAGE_BEST_SPEED;
    params.fourCC = directInput ? MFX_FOURCC_RGB4 : MFX_FOURCC_NV12;
    params.header = header;
    params.headerLength = &headerLength;

    const mfxStatus st = m_impl->Init(&params, &directInput);
    // What was allocated so far stays in place after a failure here, and ready stays false; Close
    // or the destructor releases it.
    if (st != MFX_ERR_NONE) {
        LOG_DEBUG().noquote() << QStringLiteral(" Init encoder failed. %1").arg(int(st));
        return st;
    }
    LOG_DEBUG().noquote() << QStringLiteral(" Init encoder result: %1").arg(directInput);
    ready = true;
    return MFX_ERR_NONE;
}

// Gives back the SPS and PPS that the implementation stored during Init. Without them *len is left
// alone, and the result is 0 either way.
int QSVEncoder::GetHeader(unsigned char *buf, int *len)
{
    if (buf && len && headerLength > 0 && header) {
        std::memcpy(buf, header, size_t(headerLength));
        *len = headerLength;
    }
    return 0;
}

int QSVEncoder::Encode(const unsigned char *bgra, unsigned char *out, int *outLen, bool requestKeyFrame)
{
    if (!ready || !bgra)
        return MFX_ERR_NOT_INITIALIZED;
    // The implementation reads BGRA at source size here, even if the output is smaller, because
    // its VPP then scales.
    if (directInput)
        return m_impl->EncodeBGRA(bgra, out, outLen, requestKeyFrame);
    const uint8_t *src[1] = {bgra};
    const int srcStride[1] = {srcWidth * 4};
    // Converts and scales in one pass into the picture's own planes, whose padded strides are
    // passed on below.
    sws_scale(scaler, src, srcStride, 0, srcHeight, picture->data, picture->linesize);
    const mfxU8 *planes[3] = {picture->data[0], picture->data[1], picture->data[2]};
    const int strides[3] = {picture->linesize[0], picture->linesize[1], picture->linesize[2]};
    return m_impl->EncodeI420(planes, strides, out, outLen, requestKeyFrame);
}

// Works after a partial Init and when repeated, since the calls accept null and the pointers are
// cleared. Clearing ready lets Init run again.
int QSVEncoder::Close()
{
    ready = false;
    if (scaler) {
        sws_freeContext(scaler);
        scaler = nullptr;
    }
    av_frame_free(&picture);
    av_free(pictureBuffer);
    pictureBuffer = nullptr;
    delete[] header;
    header = nullptr;
    headerLength = 0;
    if (m_impl)
        m_impl->Close();
    return 0;
}

int isQuickSyncSupported()
{
    // Held during the probe, so threads that ask at the same time wait for one result instead of
    // opening several sessions.
    QMutexLocker lock(&g_probeMutex);
    if (g_supported == -1) {
        QSVEncoderImpl probe;
        g_supported = probe.isUsable() ? 1 : 0;
        g_reason = probe.probeFailure();
        if (!g_supported) {
            LOG_INFO().noquote() << QStringLiteral("Quick Sync unavailable: %1").arg(g_reason);
        }
    }
    return g_supported;
}

bool isQuickSyncAvailable() { return isQuickSyncSupported() == 1; }

QString quickSyncUnavailableReason()
{
    // Does not probe by itself: before the first isQuickSyncSupported call the answer is an empty
    // string.
    QMutexLocker lock(&g_probeMutex);
    return g_supported == 0 ? g_reason : QString();
}
