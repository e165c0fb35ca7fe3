/*
 * Copies compressed bytes into an AVPacket that handles share and the last one frees; when the
 * input is empty or allocation fails, the handle stays empty, with null data and size 0.
 */
#include "kits/av/packet.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace avkit {

Packet Packet::fromData(const char *data, int length, double pts)
{
    Packet p;
    if (!data || length <= 0)
        return p;
    AVPacket *pkt = av_packet_alloc();
    // av_new_packet zeroes AV_INPUT_BUFFER_PADDING_SIZE bytes behind the data.
    if (!pkt || av_new_packet(pkt, length) < 0) {
        av_packet_free(&pkt);
        return p;
    }
    std::memcpy(pkt->data, data, size_t(length));
    // The caller's time in seconds stays in m_pts and never reaches the decoder.
    pkt->pts = 0;
    p.m_packet.reset(pkt, [](AVPacket *q) { av_packet_free(&q); });
    p.m_pts = pts;
    return p;
}

const char *Packet::data() const { return m_packet ? reinterpret_cast<const char *>(m_packet->data) : nullptr; }

int Packet::size() const { return m_packet ? m_packet->size : 0; }

} // namespace avkit
