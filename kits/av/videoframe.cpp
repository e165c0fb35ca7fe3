/*
 * Wraps FFmpeg frames in shared handles and converts them between pixel formats, sizes and QImage.
 * A handle is filled either by taking a new reference to an existing frame or by allocating a
 * buffer, and own() ties the frame's release to the last copy. Failures come back as an invalid
 * handle or a null image, so callers test the result. Conversion writes into a freshly allocated
 * frame and leaves the source untouched.
 */
#include "kits/av/videoframe.h"

#include <cstring>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace avkit {

namespace {

std::shared_ptr<AVFrame> own(AVFrame *f)
{
    return std::shared_ptr<AVFrame>(f, [](AVFrame *q) { av_frame_free(&q); });
}

// One conversion context per thread, rebuilt only when the sizes or formats change.
struct ScalerCache {
    // Starts null, which sws_getCachedContext takes as a request for a new context;
    // sws_freeContext also accepts null when the thread ends.
    SwsContext *ctx = nullptr;
    ~ScalerCache() { sws_freeContext(ctx); }
};

} // namespace

VideoFrame VideoFrame::fromAVFrame(const AVFrame *frame)
{
    VideoFrame v;
    if (!frame)
        return v;
    AVFrame *ref = av_frame_alloc();
    if (!ref || av_frame_ref(ref, frame) < 0) {
        av_frame_free(&ref);
        return v;
    }
    v.m_frame = own(ref);
    return v;
}

VideoFrame VideoFrame::allocate(AVPixelFormat format, int width, int height)
{
    VideoFrame v;
    if (width <= 0 || height <= 0)
        return v;
    AVFrame *f = av_frame_alloc();
    if (!f)
        return v;
    // av_frame_get_buffer works out plane sizes from these three fields, so they must be set
    // before it is called.
    f->format = format;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f, 0) < 0) {
        av_frame_free(&f);
        return v;
    }
    v.m_frame = own(f);
    return v;
}

VideoFrame VideoFrame::fromImage(const QImage &image)
{
    // On a little-endian machine RGB32 lies in memory as B, G, R, A, which is why the rows can be
    // copied unchanged into a BGRA frame. A null image gives size 0, which allocate() refuses.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    VideoFrame v = allocate(AV_PIX_FMT_BGRA, rgb.width(), rgb.height());
    if (!v.isValid())
        return v;
    // Rows are copied one by one because the frame's lines may be padded: a width of 3 fills 12
    // bytes, while bytesPerLine(0) can be larger.
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(v.bits(0) + y * v.bytesPerLine(0), rgb.constScanLine(y), size_t(rgb.width()) * 4);
    return v;
}

bool VideoFrame::isValid() const { return m_frame && m_frame->width > 0 && m_frame->height > 0 && m_frame->data[0]; }
int VideoFrame::width() const { return m_frame ? m_frame->width : 0; }
int VideoFrame::height() const { return m_frame ? m_frame->height : 0; }
AVPixelFormat VideoFrame::pixelFormat() const { return m_frame ? AVPixelFormat(m_frame->format) : AV_PIX_FMT_NONE; }

int VideoFrame::planeCount() const
{
    return m_frame ? av_pix_fmt_count_planes(AVPixelFormat(m_frame->format)) : 0;
}

const uchar *VideoFrame::constBits(int plane) const
{
    return m_frame && plane >= 0 && plane < AV_NUM_DATA_POINTERS ? m_frame->data[plane] : nullptr;
}

uchar *VideoFrame::bits(int plane)
{
    // There is no copy on write: bytes written here show in every handle and image sharing the
    // frame.
    return m_frame && plane >= 0 && plane < AV_NUM_DATA_POINTERS ? m_frame->data[plane] : nullptr;
}

int VideoFrame::bytesPerLine(int plane) const
{
    return m_frame && plane >= 0 && plane < AV_NUM_DATA_POINTERS ? m_frame->linesize[plane] : 0;
}

VideoFrame VideoFrame::to(AVPixelFormat format, int width, int height) const
{
    if (!isValid() || width <= 0 || height <= 0)
        return VideoFrame();
    VideoFrame out = allocate(format, width, height);
    if (!out.isValid())
        return VideoFrame();
    thread_local ScalerCache cache;
    // Returns the old context if the parameters match, otherwise frees it and makes another, so
    // the result must replace cache.ctx even when it is null.
    cache.ctx = sws_getCachedContext(cache.ctx, m_frame->width, m_frame->height, AVPixelFormat(m_frame->format),
                                     width, height, format, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!cache.ctx)
        return VideoFrame();
    const int rows = sws_scale(cache.ctx, m_frame->data, m_frame->linesize, 0, m_frame->height, out.m_frame->data,
                               out.m_frame->linesize);
    return rows > 0 ? out : VideoFrame();
}

QImage VideoFrame::toImage() const
{
    const AVPixelFormat f = pixelFormat();
    if (!isValid() || (f != AV_PIX_FMT_BGRA && f != AV_PIX_FMT_BGR0))
        return QImage();
    // The image keeps a reference to the frame for as long as it lives.
    auto *keep = new std::shared_ptr<AVFrame>(m_frame);
    // QImage does not own this memory; it calls the cleanup function when its last copy goes, and
    // that deletes the extra reference held in keep.
    return QImage(m_frame->data[0], m_frame->width, m_frame->height, m_frame->linesize[0], QImage::Format_RGB32,
                  [](void *p) { delete static_cast<std::shared_ptr<AVFrame> *>(p); }, keep);
}

void VideoFrame::registerMetaType() { qRegisterMetaType<VideoFrame>("avkit::VideoFrame"); }

} // namespace avkit
