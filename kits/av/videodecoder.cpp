/*
 * Runs an FFmpeg decoder on a context the caller has filled in: setCodecContext() takes it over,
 * open() must succeed before decode() accepts packets, and close() frees it, so opening again
 * needs a new context. Decoded pictures pass through one reused scratch frame into m_frame, which
 * outlives the context.
 */
#include "kits/av/videodecoder.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace avkit {

std::unique_ptr<VideoDecoder> VideoDecoder::create(const char *name)
{
    if (!name || std::strcmp(name, "FFmpeg") != 0)
        return nullptr;
    return std::unique_ptr<VideoDecoder>(new VideoDecoder);
}

VideoDecoder::VideoDecoder() : m_scratch(av_frame_alloc()) {}

VideoDecoder::~VideoDecoder()
{
    close();
    av_frame_free(&m_scratch);
}

void VideoDecoder::setCodecContext(AVCodecContext *context)
{
    close();
    m_context = context;
}

bool VideoDecoder::open()
{
    if (!m_context || !m_scratch)
        return false;
    if (m_open)
        return true;
    const AVCodec *codec = avcodec_find_decoder(m_context->codec_id);
    if (!codec)
        return false;
    m_open = avcodec_open2(m_context, codec, nullptr) == 0;
    return m_open;
}

void VideoDecoder::close()
{
    m_open = false;
    // Frees the extradata too.
    avcodec_free_context(&m_context);
}

bool VideoDecoder::decode(const Packet &packet)
{
    if (!m_open || !packet.isValid())
        return false;
    if (avcodec_send_packet(m_context, packet.avpacket()) < 0)
        return false;
    bool got = false;
    // Draining until nothing is left keeps the next send from being turned away because of unread
    // output.
    while (avcodec_receive_frame(m_context, m_scratch) == 0) {
        m_frame = VideoFrame::fromAVFrame(m_scratch);
        // m_frame holds its own reference, so releasing the scratch frame leaves the picture
        // intact.
        av_frame_unref(m_scratch);
        got = m_frame.isValid() || got;
    }
    return got;
}

} // namespace avkit
