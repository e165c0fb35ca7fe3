#include "tests/support/fake_audiosink.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>

namespace fake {

AudioSink::AudioSink(FakeReceiver *rx, quint16 port) : m_rx(rx)
{
    m_socket.bind(QHostAddress(rx->address()), port);
    m_port = m_socket.localPort();
    connect(&m_socket, &QUdpSocket::readyRead, this, &AudioSink::readPending);
}

void AudioSink::readPending()
{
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
    m_rx->runOnThread([this] { readPending(); });
}

QByteArray aacLcStereo44100Config()
{
    // object type 2 (LC), frequency index 4 (44100), channel configuration 2
    return QByteArray::fromHex("1210");
}

DecodedAudio decodeAudioDatagrams(const QList<Record> &datagrams, const QByteArray &config)
{
    DecodedAudio out;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    AVCodecContext *ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx)
        return out;
    ctx->extradata = static_cast<uint8_t *>(av_mallocz(size_t(config.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(ctx->extradata, config.constData(), size_t(config.size()));
    ctx->extradata_size = config.size();
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) < 0) {
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&ctx);
        return out;
    }
    for (const Record &r : datagrams) {
        if (r.bytes.size() <= 12)
            continue;
        const int n = r.bytes.size() - 12;
        if (av_new_packet(pkt, n) < 0)
            break;
        std::memcpy(pkt->data, r.bytes.constData() + 12, size_t(n));
        if (avcodec_send_packet(ctx, pkt) < 0) {
            ++out.failed;
            av_packet_unref(pkt);
            continue;
        }
        av_packet_unref(pkt);
        while (avcodec_receive_frame(ctx, frame) == 0) {
            ++out.units;
            out.sampleRate = frame->sample_rate;
            out.channels = frame->ch_layout.nb_channels;
            const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
            for (int i = 0; i < frame->nb_samples; ++i) {
                float l = 0, rr = 0;
                if (frame->format == AV_SAMPLE_FMT_FLTP) {
                    l = reinterpret_cast<float *>(frame->data[0])[i];
                    rr = out.channels > 1 ? reinterpret_cast<float *>(frame->data[1])[i] : l;
                } else if (frame->format == AV_SAMPLE_FMT_S16P || frame->format == AV_SAMPLE_FMT_S16) {
                    const auto *p0 = reinterpret_cast<int16_t *>(frame->data[0]);
                    const auto *p1 = planar && out.channels > 1 ? reinterpret_cast<int16_t *>(frame->data[1]) : p0;
                    l = planar ? p0[i] / 32768.f : p0[i * out.channels] / 32768.f;
                    rr = planar ? p1[i] / 32768.f : p0[i * out.channels + (out.channels > 1)] / 32768.f;
                }
                out.left.push_back(l);
                out.right.push_back(rr);
            }
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return out;
}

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
    to = std::min(to, x.size());
    if (from >= to)
        return 0;
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(to - from));
}

} // namespace fake
