/*
 * Turns H.264 packets into pictures through the kit's decoder. An open builds a fresh codec
 * context, hands it to the decoder and opens it; each successful decode then replaces the stored
 * frame, which readers fetch separately. Opening must come first, since packets are refused until
 * the decoder reports itself open.
 */
#include "preview/H264Decoder.h"

#include "kits/logger.h"

#include <QThread>

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

H264Decoder::H264Decoder() : m_decoder(avkit::VideoDecoder::create("FFmpeg")) {}

H264Decoder::~H264Decoder() { close(); }

bool H264Decoder::openWithCodecData(const char *data, int length)
{
    QMutexLocker lock(&m_mutex);
    if (!m_decoder)
        return false;
    AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
    if (!ctx)
        return false;
    ctx->codec_type = AVMEDIA_TYPE_VIDEO;
    ctx->codec_id = AV_CODEC_ID_H264;
    ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // Starting values only: FFmpeg takes the real size from the stream's parameter sets.
    ctx->width = 1920;
    ctx->height = 1080;
    ctx->flags2 |= AV_CODEC_FLAG2_FAST;
    ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
    ctx->thread_count = QThread::idealThreadCount();
    // FFmpeg leaves frame threading off while the low-delay flag is set, so slice threading is
    // what can take effect.
    ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (data && length > 0) {
        // The decoder's bit reader reads past the end: zeroed padding behind the copy.
        ctx->extradata = static_cast<uint8_t *>(av_mallocz(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE));
        if (ctx->extradata) {
            std::memcpy(ctx->extradata, data, size_t(length));
            ctx->extradata_size = length;
        }
    }
    m_decoder->setCodecContext(ctx);
    const bool ok = m_decoder->open();
    if (ok) {
        LOG_DEBUG() << "**************Video decoder found:" << static_cast<const void *>(m_decoder.get());
    } else {
        LOG_DEBUG() << "decoder open failed";
    }
    return ok;
}

bool H264Decoder::decodePacket(const avkit::Packet &packet)
{
    QMutexLocker lock(&m_mutex);
    if (!m_decoder || !m_decoder->isOpen())
        return false;
    if (!m_decoder->decode(packet))
        return false;
    // Reached only after a successful decode, so a failed packet leaves the previous picture in
    // place.
    m_frame = m_decoder->frame();
    return true;
}

bool H264Decoder::decodeData(const char *data, int length, double pts)
{
    if (!data || length <= 0)
        return false;
    // Called without the lock: decodePacket takes m_mutex itself, and a non-recursive QMutex
    // locked twice by one thread would deadlock.
    return decodePacket(avkit::Packet::fromData(data, length, pts));
}

avkit::VideoFrame H264Decoder::frame() const
{
    QMutexLocker lock(&m_mutex);
    return m_frame;
}

void H264Decoder::close()
{
    QMutexLocker lock(&m_mutex);
    if (m_decoder)
        m_decoder->close();
}
