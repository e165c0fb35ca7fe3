/*
 * Records audio datagrams as they arrive on a UDP socket, then turns their AAC payloads into float
 * samples and measures those. The socket side only stores whole datagrams with sender and time;
 * decoding happens later, on the records a test hands over. One decoder context lives across a
 * stream and appends to a DecodedAudio, whose left and right vectors feed the frequency and level
 * functions.
 */
#include "tests/support/fake_audiosink.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace fake {

AudioSink::AudioSink(FakeReceiver *rx, quint16 port) : m_rx(rx)
{
    m_socket.bind(QHostAddress(rx->address()), port);
    m_port = m_socket.localPort();
    connect(&m_socket, &QUdpSocket::readyRead, this, &AudioSink::readPending);
}

void AudioSink::readPending()
{
    // One readyRead may stand for several datagrams, so the loop empties the socket each time.
    while (m_socket.hasPendingDatagrams()) {
        QByteArray d(int(m_socket.pendingDatagramSize()), 0);
        QHostAddress from;
        quint16 fromPort = 0;
        m_socket.readDatagram(d.data(), d.size(), &from, &fromPort);
        datagrams.add({QStringLiteral("audio"), d, from.toString(), fromPort, m_rx->elapsedMs()});
    }
}

void AudioSink::drain()
{
    // The read is passed to the receiver's thread through runOnThread, so the socket is not read
    // from the caller's thread.
    m_rx->runOnThread([this] { readPending(); });
}

QByteArray aacLcStereo44100Config()
{
    // object type 2 (LC), frequency index 4 (44100), channel configuration 2
    return QByteArray::fromHex("1210");
}

// If the decoder cannot be opened m_ctx stays null, and decode() then returns without counting
// anything: units and failed both stay 0.
AudioStreamDecoder::AudioStreamDecoder(const QByteArray &config)
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx)
        return;
    // The context takes ownership of extradata and frees it, so it must come from FFmpeg's
    // allocator. The zeroed padding is required because bitstream readers may read past the end.
    ctx->extradata = static_cast<uint8_t *>(av_mallocz(size_t(config.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, config.constData(), size_t(config.size()));
    ctx->extradata_size = config.size();
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        avcodec_free_context(&ctx);
        return;
    }
    m_ctx = ctx;
    m_pkt = av_packet_alloc();
    m_frame = av_frame_alloc();
}

AudioStreamDecoder::~AudioStreamDecoder()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_pkt);
    avcodec_free_context(&m_ctx);
}

void AudioStreamDecoder::decode(const QByteArray &datagram, DecodedAudio &out)
{
    // A datagram with a header and no payload is skipped, not counted as failed.
    if (!m_ctx || datagram.size() <= 12)
        return;
    const int n = datagram.size() - 12;
    if (av_new_packet(m_pkt, n) < 0) {
        ++out.failed;
        return;
    }
    std::memcpy(m_pkt->data, datagram.constData() + 12, size_t(n));
    const int sent = avcodec_send_packet(m_ctx, m_pkt);
    // The decoder holds its own reference to what it was sent, so the packet can be emptied at
    // once and reused.
    av_packet_unref(m_pkt);
    if (sent < 0) {
        ++out.failed;
        return;
    }
    // All finished frames are taken out before the next packet goes in, since a decoder with
    // output pending may refuse input.
    while (avcodec_receive_frame(m_ctx, m_frame) == 0) {
        ++out.units;
        out.sampleRate = m_frame->sample_rate;
        out.channels = m_frame->ch_layout.nb_channels;
        // Planar formats keep each channel in its own data plane; interleaved ones alternate in
        // plane 0. For interleaved stereo, i = 3 reads left at 6 and right at 7. Mono puts the
        // same sample on both sides. Dividing by 32768 maps -32768 to exactly -1.0.
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(m_frame->format));
        for (int i = 0; i < m_frame->nb_samples; ++i) {
            float l = 0, rr = 0;
            if (m_frame->format == AV_SAMPLE_FMT_FLTP) {
                l = reinterpret_cast<float *>(m_frame->data[0])[i];
                rr = out.channels > 1 ? reinterpret_cast<float *>(m_frame->data[1])[i] : l;
            } else if (m_frame->format == AV_SAMPLE_FMT_S16P || m_frame->format == AV_SAMPLE_FMT_S16) {
                const auto *p0 = reinterpret_cast<int16_t *>(m_frame->data[0]);
                const auto *p1 = planar && out.channels > 1 ? reinterpret_cast<int16_t *>(m_frame->data[1]) : p0;
                l = planar ? p0[i] / 32768.f : p0[i * out.channels] / 32768.f;
                rr = planar ? p1[i] / 32768.f : p0[i * out.channels + (out.channels > 1)] / 32768.f;
            }
            out.left.push_back(l);
            out.right.push_back(rr);
        }
        av_frame_unref(m_frame);
    }
}

DecodedAudio decodeAudioDatagrams(const QList<Record> &datagrams, const QByteArray &config)
{
    DecodedAudio out;
    AudioStreamDecoder decoder(config);
    for (const Record &r : datagrams)
        decoder.decode(r.bytes, out);
    return out;
}

// Runs one full pass over the samples for each of 1591 candidate frequencies, so long inputs are
// slow. The strict comparison keeps the lowest frequency on a tie: pure silence therefore gives
// 50, while empty input gives 0.
double dominantFrequency(const std::vector<float> &x, int rate)
{
    if (x.empty() || rate <= 0)
        return 0;
    double best = 0, bestPower = -1;
    for (int f = 50; f <= 8000; f += 5) {
        const double w = 2.0 * M_PI * f / rate;
        const double c = 2.0 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (float v : x) {
            const double s0 = v + c * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = f;
        }
    }
    return best;
}

double rmsLevel(const std::vector<float> &x, size_t from, size_t to)
{
    // Clamping lets the default end of size_t(-1) mean "to the last sample". An empty range gives
    // 0, which also avoids dividing by zero.
    to = std::min(to, x.size());
    if (from >= to)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

double peakLevel(const std::vector<float> &x)
{
    double peak = 0;
    for (float v : x)
        peak = std::max(peak, double(std::fabs(v)));
    return peak;
}

double dbfs(double level)
{
    // Half of full scale gives about -6.02 dB. Zero is handled apart because it has no logarithm.
    return level > 0 ? 20.0 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

} // namespace fake
