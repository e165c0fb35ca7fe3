/*
 * Turns BGRA frames into H.264 packets with libx264, run for low delay on slice threads. Init
 * fixes the output size, opens the codec, allocates one reusable picture and picks one of two
 * conversion paths: the I420 converter at equal size, the libswscale scaler otherwise. Each Encode
 * converts into that picture, sends it and drains the packets through deliverPacket into the
 * caller's buffer. Between frames the object carries the converted picture, the set of changed
 * rows and one packet buffer. Init must succeed before Encode or GetHeader yields data, and Close
 * must run before the object is deleted.
 */
#include "encoder/core/FFEncoder.h"

#include "encoder/core/EncoderSizing.h"
#include "kits/logger.h"
#include "platform/cpus.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

FFEncoder::FFEncoder() = default;

int FFEncoder::Init(int srcWidth_, int srcHeight_, int strictRate, int fps, int bitrate,
                    int maxWidth, int maxHeight)
{
    srcWidth = srcWidth_;
    srcHeight = srcHeight_;
    // Even sizes are asked for because 4:2:0 chroma has one sample for each 2 x 2 block of pixels.
    computeOutputSize(srcWidth, srcHeight, maxWidth, maxHeight, true, &outWidth, &outHeight);
    if (srcWidth <= 0 || srcHeight <= 0) {
        LOG_ERROR() << "FFEncoder: no source size" << srcWidth << srcHeight;
        return -1;
    }

    av_log_set_level(AV_LOG_QUIET);

    codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        LOG_ERROR() << "FFEncoder: encoder libx264 not found";
        return -1;
    }
    context = avcodec_alloc_context3(codec);
    if (!context)
        return -1;

    context->width = outWidth;
    context->height = outHeight;
    context->flags2 |= AV_CODEC_FLAG2_FAST;
    // One slice thread for each core this process may use: more than that
    // (as under an affinity mask) only take turns on the same cores.
    context->thread_count = platform::usableCpuCount();
    context->thread_type = FF_THREAD_SLICE;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;

    // The rate ends up between 1 and 20, so the time base and key-frame settings below never see
    // zero.
    if (fps > 20)
        fps = 20;
    if (fps < 1)
        fps = 1;
    if (bitrate <= 0)
        bitrate = automaticBitrate(srcWidth, srcHeight);

    context->bit_rate = bitrate;
    // One tick is one frame, which is why Encode raises pts by exactly 1 each time.
    context->time_base = AVRational{1, fps};
    // At 20 fps this is 864,000 frames, or 12 hours, so in practice key frames after the first
    // come from requestKeyFrame.
    context->gop_size = fps * 43200;
    context->keyint_min = fps;
    context->max_b_frames = 0;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Puts SPS and PPS into extradata, where GetHeader reads them, instead of in front of each key
    // frame.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    context->refs = 1;
    context->qblur = 0.5f;
    // For a bitrate of 1,000,000, strict mode sets both peak rate and buffer to 1,000,000; the
    // other mode sets 700,000 and 500,000.
    if (strictRate) {
        context->qcompress = 1.0f;
        context->rc_max_rate = static_cast<int>(bitrate * 1.0);
        context->rc_buffer_size = static_cast<int>(bitrate * 1.0);
    } else {
        context->qcompress = 0.5f;
        context->rc_max_rate = static_cast<int>(bitrate * 0.7);
        context->rc_buffer_size = static_cast<int>(bitrate * 0.5);
    }

    // The callback is static, so opaque carries the object whose packetBuffer it reuses. The
    // capability flag tells that the codec accepts buffers supplied by the caller.
    if (codec->capabilities & AV_CODEC_CAP_DR1) {
        context->opaque = this;
        context->get_encode_buffer = keptPacketBuffer;
    }

    AVDictionary *options = nullptr;
    av_dict_set(&options, "preset", "superfast", 0);
    av_dict_set(&options, "tune", "zerolatency", 0);
    // A requested key frame must be an IDR so the receiver can start on it.
    av_dict_set(&options, "forced-idr", "1", 0);
    const int opened = avcodec_open2(context, codec, &options);
    // avcodec_open2 leaves options it did not use in the dictionary, so it is freed whether
    // opening worked or not.
    av_dict_free(&options);
    if (opened < 0) {
        LOG_ERROR() << "FFEncoder: cannot open libx264:" << opened;
        Close();
        return -1;
    }

    picture = av_frame_alloc();
    packet = av_packet_alloc();
    if (!picture || !packet) {
        Close();
        return -1;
    }
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = outWidth;
    picture->height = outHeight;
    picture->pts = 0;
    if (av_frame_get_buffer(picture, 32) < 0) {
        Close();
        return -1;
    }
    // Nothing has been converted yet, so the first Encode must fill every row whatever
    // SetChangedRows says.
    pictureHeld = false;
    changedRows.setAll();

    // A frame of the output's size only needs its colours converted, which
    // the SIMD converter does several times faster than the scaler.
    convertDirectly = srcWidth == outWidth && srcHeight == outHeight;
    if (convertDirectly) {
        // More than a few threads gain nothing on one frame's rows.
        converter.reset(new I420Converter(std::min(platform::usableCpuCount(), 4)));
        return 0;
    }
    scaler = sws_getContext(srcWidth, srcHeight, AV_PIX_FMT_BGRA, outWidth, outHeight,
                            AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
        LOG_ERROR() << "FFEncoder: no colour conversion for" << srcWidth << srcHeight;
        Close();
        return -1;
    }
    return 0;
}

// Called by libavcodec for each packet's memory. It hands out a second reference to the kept
// buffer, which becomes writable again once Encode unreferences the packet.
int FFEncoder::keptPacketBuffer(AVCodecContext *context, AVPacket *packet, int flags)
{
    auto *self = static_cast<FFEncoder *>(context->opaque);
    const size_t need = size_t(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE;
    // Not writable means that a packet still refers to the buffer. Our reference is then dropped
    // and a new buffer made, so the older packet keeps its bytes. A need of 10,000 bytes allocates
    // 15,000.
    if (self->packetBuffer && (size_t(self->packetBuffer->size) < need || !av_buffer_is_writable(self->packetBuffer)))
        av_buffer_unref(&self->packetBuffer);
    if (!self->packetBuffer) {
        // Room to grow, so that a larger frame later rarely needs a new one.
        self->packetBuffer = av_buffer_alloc(need + need / 2);
        if (!self->packetBuffer)
            return avcodec_default_get_encode_buffer(context, packet, flags);
    }
    packet->buf = av_buffer_ref(self->packetBuffer);
    if (!packet->buf)
        return AVERROR(ENOMEM);
    packet->data = packet->buf->data;
    // libavcodec requires zeroed padding after the packet's data.
    std::memset(packet->data + packet->size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    return 0;
}

// Returns 0 in every case, so a caller learns of success only from *len, which stays untouched
// when there is no header or it is too large.
int FFEncoder::GetHeader(unsigned char *buf, int *len)
{
    if (!buf || !len)
        return 0;
    if (!context || !context->extradata || context->extradata_size <= 0)
        return 0;
    if (context->extradata_size > kScreenEncoderHeaderCapacity) {
        LOG_ERROR() << "FFEncoder: codec configuration too large:" << context->extradata_size;
        return 0;
    }
    std::memcpy(buf, context->extradata, context->extradata_size);
    *len = context->extradata_size;
    return 0;
}

bool FFEncoder::deliverPacket(const unsigned char *data, int size, unsigned char *out, int *outLen)
{
    const int used = *outLen;
    // Comparing with the room left avoids overflow in a sum. With 3,000,000 of 3,145,728 bytes
    // used, 145,728 remain and a packet of 150,000 is refused.
    if (size > kScreenEncoderOutputCapacity - used) {
        LOG_ERROR() << QString::asprintf("Frame too large for buffer (size: %d needed: %d)\n",
                                         kScreenEncoderOutputCapacity, used + size);
        return false;
    }
    std::memcpy(out + used, data, size);
    *outLen = used + size;
    return true;
}

int FFEncoder::Encode(const unsigned char *bgra, unsigned char *out, int *outLen,
                      bool requestKeyFrame)
{
    if (!context || (!scaler && !convertDirectly) || !bgra || !out || !outLen) {
        // The next frame's changed rows would be relative to this one.
        pictureHeld = false;
        return 0;
    }

    // libx264 copies the picture in, so it is ours again once a frame is
    // sent; should a reference still be held, this copies it, rows and all.
    if (av_frame_make_writable(picture) < 0) {
        LOG_ERROR() << "FFEncoder: picture not writable";
        return 0;
    }
    if (convertDirectly) {
        // Partial conversion is valid only on top of the previous frame; without one, the named
        // rows would leave the others stale.
        if (!pictureHeld)
            changedRows.setAll();
        converter->convert(bgra, srcWidth * 4, srcWidth, srcHeight, picture->data, picture->linesize, changedRows);
        pictureHeld = true;
    } else {
        // The scaler path converts the whole frame each time, so changed rows play no part in it.
        const uint8_t *srcPlanes[1] = {bgra};
        const int srcStride[1] = {srcWidth * 4};
        sws_scale(scaler, srcPlanes, srcStride, 0, srcHeight, picture->data, picture->linesize);
    }
    // A set of rows holds for one frame; without a new SetChangedRows call the next frame is
    // converted in full.
    changedRows.setAll();

    picture->pts += 1;
    av_packet_unref(packet);
    if (requestKeyFrame) {
        picture->pict_type = AV_PICTURE_TYPE_I;
        LOG_DEBUG() << "requestKeyFrame !!!";
    } else {
        // The picture is reused, so the type must be reset or every frame after a request would be
        // a key frame too.
        picture->pict_type = AV_PICTURE_TYPE_NONE;
    }

    int result = avcodec_send_frame(context, picture);
    if (result < 0) {
        LOG_ERROR() << "FFEncoder Encoder Error: " << result;
        return 0;
    }
    // With zero latency one frame gives one packet; take all that are ready.
    int produced = 0;
    // Packets are counted here first, so *outLen changes only when the whole frame has been
    // copied.
    int frameLen = 0;
    bool dropped = false;
    while ((result = avcodec_receive_packet(context, packet)) == 0) {
        ++produced;
        // After one packet does not fit, the rest are still drained but not copied, as the codec
        // must be emptied before the next frame.
        if (!dropped && !deliverPacket(packet->data, packet->size, out, &frameLen))
            dropped = true;
        av_packet_unref(packet);
    }
    // EAGAIN is the normal end of the loop: the codec wants another frame.
    if (result != AVERROR(EAGAIN) && result != AVERROR_EOF) {
        LOG_ERROR() << "FFEncoder Encoder Error: " << result;
        LOG_ERROR() << "success status" << produced;
    }
    if (produced > 0 && !dropped)
        *outLen = frameLen;
    return 0;
}

void FFEncoder::SetChangedRows(const ChangedRows &rows)
{
    changedRows = rows;
}

// Can be called repeatedly and after a partial Init, since each pointer is tested or may be null
// and is cleared once released. Resetting the converter joins its helper threads.
int FFEncoder::Close()
{
    if (scaler) {
        sws_freeContext(scaler);
        scaler = nullptr;
    }
    if (context)
        avcodec_free_context(&context);
    if (picture)
        av_frame_free(&picture);
    if (packet)
        av_packet_free(&packet);
    av_buffer_unref(&packetBuffer);
    codec = nullptr;
    convertDirectly = false;
    converter.reset();
    pictureHeld = false;
    return 0;
}
