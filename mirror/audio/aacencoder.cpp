/*
 * Turns captured PCM into AAC access units. encodeAac() converts the input piece by piece to 44100
 * Hz stereo and adds it to a fifo, from which encodeFrames() cuts full frames, applies the volume
 * and collects the packets. Samples short of a full frame stay in the state for the next call, so
 * one state must serve one continuous stream. The functions take no lock, so a state may be used
 * by one thread at a time.
 */
#include "mirror/audio/aacencoder.h"

#include "app/settings.h"
#include "kits/logger.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

using platform::audio::SampleFormat;

namespace {
constexpr int kOutRate = 44100;
constexpr int kOutChannels = 2;
constexpr int kBitRate = 192000;
constexpr int kEldFrame = 480;
// Input is resampled in pieces of at most this many samples, so no buffer
// grows with the size of one capture packet.
constexpr int kChunkSamples = 2048;
} // namespace

// Everything one stream carries from call to call. The swr fields record the input the resampler
// was built for, so a change can be noticed.
struct AacEncoderState {
    AVCodecContext *ctx = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    bool eld = false;
    int frameSamples = 0;
    int64_t pts = 0;
    std::vector<int16_t> fifo; // interleaved stereo at 44100 Hz
    size_t fifoStart = 0;      // samples already taken from the front
    std::vector<int16_t> resampled;

    SwrContext *swr = nullptr;
    int swrRate = 0, swrChannels = 0;
    AVSampleFormat swrFormat = AV_SAMPLE_FMT_NONE;
};

// Maps 0 to 100 onto -30 to 0 dB: 100 gives 1.0, and 50 gives -15 dB, about 0.18. At 0 the gain
// drops to -144 dB, a factor so small that every 16-bit sample truncates to 0.
float aacVolumeFactor(int volume)
{
    float gainDb = float(volume) * 30.0f / 100.0f - 30.0f;
    if (gainDb <= -30.0f)
        gainDb = -144.0f;
    return float(std::pow(10.0, double(gainDb) * 0.05));
}

// Returns null on failure, with everything built so far released; otherwise the caller frees the
// state with freeAacEncoder().
AacEncoderState *createAacEncoder()
{
    auto *s = new AacEncoderState;
    const AVCodec *codec = avcodec_find_encoder_by_name("libfdk_aac");
    s->eld = codec != nullptr;
    if (!codec) {
        codec = avcodec_find_encoder_by_name("aac");
        static std::atomic<bool> warned{false};
        if (!warned.exchange(true)) {
            LOG_WARN() << "AAC-ELD needs FFmpeg's libfdk_aac, which is missing: the audio stream is AAC-LC";
        }
    }
    if (!codec) {
        freeAacEncoder(s);
        return nullptr;
    }
    s->ctx = avcodec_alloc_context3(codec);
    s->ctx->bit_rate = kBitRate;
    s->ctx->sample_rate = kOutRate;
    av_channel_layout_default(&s->ctx->ch_layout, kOutChannels);
    // Makes the encoder put its configuration into extradata, where aacEncoderConfig() reads it.
    s->ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One tick is one sample, so pts can simply grow by the samples of each frame.
    s->ctx->time_base = AVRational{1, kOutRate};
    AVDictionary *opts = nullptr;
    if (s->eld) {
        s->ctx->sample_fmt = AV_SAMPLE_FMT_S16;
        s->ctx->frame_size = kEldFrame;
        s->ctx->profile = FF_PROFILE_AAC_ELD;
        av_dict_set_int(&opts, "frame_length", kEldFrame, 0);
    } else {
        s->ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
        s->ctx->profile = FF_PROFILE_AAC_LOW;
    }
    const int rc = avcodec_open2(s->ctx, codec, &opts);
    // avcodec_open2 leaves options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    av_dict_free(&opts);
    if (rc < 0) {
        LOG_ERROR() << "AAC encoder cannot be opened:" << rc;
        freeAacEncoder(s);
        return nullptr;
    }
    // Read after opening, because the encoder may set its own frame size then; the constants are
    // only a fallback.
    s->frameSamples = s->ctx->frame_size > 0 ? s->ctx->frame_size : (s->eld ? kEldFrame : 1024);
    s->frame = av_frame_alloc();
    s->packet = av_packet_alloc();
    if (s->frame) {
        s->frame->nb_samples = s->frameSamples;
        s->frame->format = s->ctx->sample_fmt;
        av_channel_layout_copy(&s->frame->ch_layout, &s->ctx->ch_layout);
    }
    if (!s->frame || !s->packet || av_frame_get_buffer(s->frame, 0) < 0) {
        std::printf("failed fill audio frame\n");
        freeAacEncoder(s);
        return nullptr;
    }
    s->fifo.reserve(size_t(s->frameSamples) * kOutChannels * 2);
    return s;
}

// Also takes a half-built state: the FFmpeg free functions accept null members.
void freeAacEncoder(AacEncoderState *s)
{
    if (!s)
        return;
    swr_free(&s->swr);
    av_packet_free(&s->packet);
    av_frame_free(&s->frame);
    avcodec_free_context(&s->ctx);
    delete s;
}

// The bytes are copied, so the result outlives the encoder; it is empty when there is no
// configuration.
QByteArray aacEncoderConfig(const AacEncoderState *s)
{
    if (!s || !s->ctx || !s->ctx->extradata)
        return {};
    return QByteArray(reinterpret_cast<const char *>(s->ctx->extradata), s->ctx->extradata_size);
}

bool aacEncoderIsEld(const AacEncoderState *s) { return s && s->eld; }
int aacFrameSamples(const AacEncoderState *s) { return s ? s->frameSamples : 0; }

namespace {

bool avFormatOf(SampleFormat f, AVSampleFormat *out)
{
    switch (f) {
    case SampleFormat::S16: *out = AV_SAMPLE_FMT_S16; return true;
    case SampleFormat::S32: *out = AV_SAMPLE_FMT_S32; return true;
    case SampleFormat::Float32: *out = AV_SAMPLE_FMT_FLT; return true;
    default: return false;
    }
}

// Keeps the resampler while rate, channels and format stay the same, since it holds samples
// between calls. After a failure swr is null, so the next call tries again.
bool ensureResampler(AacEncoderState *s, int rate, int channels, AVSampleFormat fmt)
{
    if (s->swr && s->swrRate == rate && s->swrChannels == channels && s->swrFormat == fmt)
        return true;
    // A changed input is resampled with its own parameters, never read as the old ones.
    swr_free(&s->swr);
    AVChannelLayout out, in;
    av_channel_layout_default(&out, kOutChannels);
    av_channel_layout_default(&in, channels);
    int rc = swr_alloc_set_opts2(&s->swr, &out, AV_SAMPLE_FMT_S16, kOutRate, &in, fmt, rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (rc < 0 || !s->swr)
        return false;
    // These options take effect only when set before swr_init.
    av_opt_set_int(s->swr, "filter_size", 16, 0);
    av_opt_set_int(s->swr, "phase_shift", 10, 0);
    av_opt_set_int(s->swr, "linear_interp", 0, 0);
    av_opt_set_double(s->swr, "cutoff", 0.8, 0);
    if (swr_init(s->swr) < 0) {
        swr_free(&s->swr);
        return false;
    }
    s->swrRate = rate;
    s->swrChannels = channels;
    s->swrFormat = fmt;
    return true;
}

void fillFrame(AacEncoderState *s, const int16_t *in, float factor)
{
    const int n = s->frameSamples;
    // Clamping comes before the cast, because converting a float outside the int16_t range is
    // undefined in C++.
    auto scaled = [factor](int16_t v) {
        const float p = float(v) * factor;
        // Truncated towards zero; kept in range when the gain is above 0 dB.
        if (p >= 32767.0f)
            return int16_t(32767);
        if (p <= -32768.0f)
            return int16_t(-32768);
        return int16_t(p);
    };
    if (s->ctx->sample_fmt == AV_SAMPLE_FMT_S16) {
        auto *dst = reinterpret_cast<int16_t *>(s->frame->data[0]);
        for (int i = 0; i < n * kOutChannels; ++i)
            dst[i] = scaled(in[i]);
    } else {
        // The planar float format has one plane per channel, so the interleaved pairs are split;
        // 16384 becomes 0.5.
        auto *l = reinterpret_cast<float *>(s->frame->data[0]);
        auto *r = reinterpret_cast<float *>(s->frame->data[1]);
        for (int i = 0; i < n; ++i) {
            l[i] = float(scaled(in[2 * i])) / 32768.0f;
            r[i] = float(scaled(in[2 * i + 1])) / 32768.0f;
        }
    }
}

void encodeFrames(AacEncoderState *s, uint8_t *output, int capacity, int *length, std::vector<int> *units)
{
    const size_t frameValues = size_t(s->frameSamples) * kOutChannels;
    while (s->fifo.size() - s->fifoStart >= frameValues) {
        // The encoder may still hold a reference to the last frame's buffer, so it must not be
        // overwritten in place.
        if (av_frame_make_writable(s->frame) < 0)
            return;
        // The setting is read for every frame, so a new volume applies from the next frame on,
        // even within one call.
        fillFrame(s, s->fifo.data() + s->fifoStart, aacVolumeFactor(readVolumeSetting()));
        s->fifoStart += frameValues;
        s->frame->pts = s->pts;
        s->pts += s->frameSamples;
        if (avcodec_send_frame(s->ctx, s->frame) < 0)
            continue;
        // One frame in does not mean one packet out: the encoder may hold sound back, so it is
        // read until it has nothing ready.
        while (avcodec_receive_packet(s->ctx, s->packet) == 0) {
            // A dropped unit adds neither bytes nor a size, so output and unit list still match.
            if (*length + s->packet->size <= capacity) {
                std::memcpy(output + *length, s->packet->data, size_t(s->packet->size));
                *length += s->packet->size;
                if (units)
                    units->push_back(s->packet->size);
            } else {
                LOG_WARN() << "AAC output buffer full: access unit of" << s->packet->size << "bytes dropped";
            }
            av_packet_unref(s->packet);
        }
    }
    // Keep the undelivered remainder at the front.
    if (s->fifoStart > 0) {
        // Done once after the loop instead of per frame. With 480-sample frames and 2500 values
        // queued, two frames take 1920 and 580 move to the front.
        s->fifo.erase(s->fifo.begin(), s->fifo.begin() + long(s->fifoStart));
        s->fifoStart = 0;
    }
}

} // namespace

// Sizes are appended to unitSizes without clearing it, so a caller that reuses the list must empty
// it first.
int encodeAac(AacEncoderState *s, const uint8_t *pcm, int byteCount, uint8_t *output, int outputCapacity,
              int *outputLength, int sampleRate, int channels, SampleFormat format, std::vector<int> *unitSizes)
{
    *outputLength = 0;
    if (!s || !s->ctx)
        return -1;
    AVSampleFormat fmt;
    if (!avFormatOf(format, &fmt) || channels <= 0 || channels > 64 || sampleRate <= 0 || sampleRate > 768000) {
        LOG_WARN() << "audio encoder refuses the capture format: sample format" << int(format)
                   << "channels" << channels << "rate" << sampleRate;
        return -1;
    }
    if (!ensureResampler(s, sampleRate, channels, fmt)) {
        LOG_WARN() << "audio resampler cannot take" << sampleRate << "Hz," << channels << "channels";
        return -1;
    }
    const int frameBytes = channels * av_get_bytes_per_sample(fmt);
    // Bytes after the last whole frame are ignored.
    const int samples = byteCount / frameBytes;
    for (int done = 0; done < samples;) {
        // 4800 samples are taken as 2048, 2048 and 704.
        const int n = qMin(kChunkSamples, samples - done);
        // An upper bound that includes samples the resampler still holds; the real count is the
        // return value of swr_convert.
        const int room = swr_get_out_samples(s->swr, n);
        if (room <= 0)
            break;
        s->resampled.resize(size_t(room) * kOutChannels);
        const uint8_t *in = pcm + size_t(done) * size_t(frameBytes);
        uint8_t *out = reinterpret_cast<uint8_t *>(s->resampled.data());
        const int got = swr_convert(s->swr, &out, room, &in, n);
        if (got < 0)
            return -1;
        // got counts samples per channel, so it is doubled for the interleaved stereo values.
        s->fifo.insert(s->fifo.end(), s->resampled.begin(), s->resampled.begin() + long(got) * kOutChannels);
        encodeFrames(s, output, outputCapacity, outputLength, unitSizes);
        done += n;
    }
    return 0;
}
