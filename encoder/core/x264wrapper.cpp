/*
 * Turns BGRA pictures into H.264 packets with libswscale and libx264. createX264Wrapper settles
 * the output size, opens the codec and allocates one frame, one packet and one scaler, which each
 * x264WrapperEncode call then reuses: scale into the frame, send it, fetch a packet, copy it out.
 * Because of this shared state, calls on one wrapper must not overlap. The wrapper owns all of it
 * until freeX264Wrapper, which also cleans up after a failed creation.
 */
#include "encoder/core/x264wrapper.h"

#include "kits/logger.h"

#include <QThread>

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace {
constexpr int kOutputBufferBytes = 1024 * 1024;
constexpr qint64 kMaxPixels = 1920LL * 1080LL;

int evenUp(int v)
{
    // Turns 803 into 804 and keeps 1080; the 4:2:0 format halves the chroma in both directions, so
    // odd sides would not divide.
    return v + (v & 1);
}
} // namespace

void x264WrapperOutputSize(int srcWidth, int srcHeight, int givenWidth, int givenHeight, int *outWidth,
                           int *outHeight)
{
    int w = givenWidth, h = givenHeight;
    // The pixel count decides, not the sides: 2000 x 1000 is 2000000 pixels, under the limit of
    // 2073600, and so gets the given size.
    if (srcWidth > 0 && srcHeight > 0 && qint64(srcWidth) * srcHeight > kMaxPixels) {
        const bool landscape = srcWidth >= srcHeight;
        const qint64 limitW = landscape ? 1920 : 1080;
        const qint64 limitH = landscape ? 1080 : 1920;
        // Whichever side reaches its limit first sets the scale.
        if (srcWidth * limitH >= srcHeight * limitW) {
            // For 3440 x 1440, 3440 * 1080 exceeds 1440 * 1920, so the width becomes 1920 and the
            // height 1440 * 1920 / 3440 = 803, made even below.
            w = int(limitW);
            h = int(srcHeight * limitW / srcWidth);
        } else {
            // For 2560 x 1600 the height is the tighter side: it becomes 1080, and the width 2560
            // * 1080 / 1600 = 1728.
            h = int(limitH);
            w = int(srcWidth * limitH / srcHeight);
        }
    }
    *outWidth = evenUp(w);
    *outHeight = evenUp(h);
}

X264Wrapper *createX264Wrapper(const X264WrapperConfig &config)
{
    if (config.srcWidth <= 0 || config.srcHeight <= 0 || config.frameRate <= 0)
        return nullptr;
    auto *w = new X264Wrapper;
    w->config = config;
    x264WrapperOutputSize(config.srcWidth, config.srcHeight, config.outWidth, config.outHeight, &w->outWidth,
                          &w->outHeight);
    LOG_DEBUG().noquote() << QString::asprintf("encoder video width: %d ,height : %d \n", w->outWidth,
                                               w->outHeight);
    if (w->outWidth <= 0 || w->outHeight <= 0) {
        freeX264Wrapper(w);
        return nullptr;
    }

    // This level applies to the whole process, so other users of the FFmpeg libraries fall silent
    // too.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec || !(w->context = avcodec_alloc_context3(codec))) {
        freeX264Wrapper(w);
        return nullptr;
    }
    AVCodecContext *c = w->context;
    c->bit_rate = config.bitRate;
    c->width = w->outWidth;
    c->height = w->outHeight;
    c->flags2 |= AV_CODEC_FLAG2_FAST;
    c->thread_count = QThread::idealThreadCount();
    // Slice threads split up a single picture; frame threads would hold pictures back and add
    // delay.
    c->thread_type = FF_THREAD_SLICE;
    LOG_DEBUG().noquote() << QString::asprintf("Code name is %s,cpuCount is %d", codec->name, c->thread_count);
    // With the global header flag the parameter sets go to the context's extradata instead of
    // being repeated in the packets.
    c->flags |= AV_CODEC_FLAG_LOW_DELAY | AV_CODEC_FLAG_GLOBAL_HEADER;
    c->time_base = AVRational{1, config.frameRate};
    c->gop_size = config.keyFrameDistance;
    c->max_b_frames = 0;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // A bit rate of 4000000 with factors 1.5 and 0.5 gives a maximum rate of 6000000 and a buffer
    // of 2000000 bits.
    c->rc_max_rate = int64_t(config.bitRate * double(config.maxRateFactor));
    c->rc_buffer_size = int(config.bitRate * double(config.bufferFactor));
    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "superfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    const int opened = avcodec_open2(c, codec, &options);
    // avcodec_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    av_dict_free(&options);
    if (opened < 0) {
        LOG_ERROR() << "x264 wrapper: cannot open libx264:" << opened;
        freeX264Wrapper(w);
        return nullptr;
    }

    w->frame = av_frame_alloc();
    w->packet = av_packet_alloc();
    const int bytes = av_image_get_buffer_size(AV_PIX_FMT_YUV420P, w->outWidth, w->outHeight, 1);
    w->frameBuffer = bytes > 0 ? static_cast<uint8_t *>(av_malloc(size_t(bytes))) : nullptr;
    w->scaler = sws_getContext(config.srcWidth, config.srcHeight, AV_PIX_FMT_BGRA, w->outWidth, w->outHeight,
                               AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    w->outputBuffer = static_cast<uint8_t *>(av_malloc(kOutputBufferBytes));
    if (!w->frame || !w->packet || !w->frameBuffer || !w->scaler || !w->outputBuffer) {
        freeX264Wrapper(w);
        return nullptr;
    }
    w->frame->format = AV_PIX_FMT_YUV420P;
    w->frame->width = w->outWidth;
    w->frame->height = w->outHeight;
    w->frame->pts = 0;
    // Points the frame's planes into frameBuffer without handing over ownership, which is why
    // freeX264Wrapper frees that buffer separately.
    av_image_fill_arrays(w->frame->data, w->frame->linesize, w->frameBuffer, AV_PIX_FMT_YUV420P, w->outWidth,
                         w->outHeight, 1);
    return w;
}

int x264WrapperEncode(X264Wrapper *w, const uint8_t *bgra, uint8_t *out, int *size)
{
    if (!size)
        return 0;
    const int capacity = *size;
    *size = 0;
    if (!w || !w->context || !bgra || !out)
        return 0;
    const uint8_t *planes[1] = {bgra};
    const int strides[1] = {w->config.srcWidth * 4};
    sws_scale(w->scaler, planes, strides, 0, w->config.srcHeight, w->frame->data, w->frame->linesize);
    // One tick of the time base, 1 / frameRate, per call; the encoder needs rising timestamps.
    w->frame->pts += 1;
    if (avcodec_send_frame(w->context, w->frame) < 0)
        return 0;
    // Zero latency: at most one packet per frame.
    if (avcodec_receive_packet(w->context, w->packet) == 0) {
        if (w->packet->size <= capacity) {
            std::memcpy(out, w->packet->data, size_t(w->packet->size));
            *size = w->packet->size;
        } else {
            std::printf("Frame too large for buffer (size: %d needed: %d)\n", capacity, w->packet->size);
            std::fflush(stdout);
        }
        av_packet_unref(w->packet);
    }
    return *size;
}

void freeX264Wrapper(X264Wrapper *w)
{
    if (!w)
        return;
    if (w->scaler)
        sws_freeContext(w->scaler);
    // These calls accept null members, so a half-built wrapper can be freed as well.
    avcodec_free_context(&w->context);
    av_frame_free(&w->frame);
    av_packet_free(&w->packet);
    av_free(w->frameBuffer);
    av_free(w->outputBuffer);
    delete w;
}
