/*
 * Converts microphone PCM with one libswresample context, made at the first convert and kept until
 * destruction, so the filter's history runs on from call to call. convert takes the input in
 * slices, writes each into m_buffer and calls the callback before the next slice overwrites it. A
 * callback must therefore use or copy the bytes before it returns.
 */
#include "preview/micresampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {
constexpr int kFrameBytes = 4; // two channels of 16 bits
constexpr int kCapacityFrames = MicResampler::kBufferBytes / kFrameBytes;
} // namespace

MicResampler::MicResampler() = default;

MicResampler::~MicResampler() { swr_free(&m_swr); }

bool MicResampler::ensure()
{
    if (m_swr)
        return true;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    if (swr_alloc_set_opts2(&m_swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &mono, AV_SAMPLE_FMT_S16, 22050, 0, nullptr) < 0)
        return false;
    // Options take effect in swr_init, so they are set before it.
    av_opt_set_int(m_swr, "filter_size", 16, 0);
    av_opt_set_int(m_swr, "phase_shift", 10, 0);
    av_opt_set_int(m_swr, "linear_interp", 0, 0);
    av_opt_set_double(m_swr, "cutoff", 1.0, 0);
    if (swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        return false;
    }
    return true;
}

bool MicResampler::convert(const char *pcm, int length, const std::function<void(const char *, int)> &out)
{
    if (!ensure())
        return false;
    int samples = pcm && length > 0 ? length / 2 : 0;
    const auto *in = reinterpret_cast<const uint8_t *>(pcm);
    bool wrote = false;
    do {
        // The largest slice whose output still fits the buffer.
        int slice = samples;
        // The rate doubles: 2,048 samples would give about 4,096 frames, over the 2,048 that fit,
        // so the slice is halved at least once.
        while (slice > 0 && swr_get_out_samples(m_swr, slice) > kCapacityFrames)
            slice /= 2;
        uint8_t *outPlanes[1] = {m_buffer};
        // Never a null input: that would drain the resampler's history.
        static const uint8_t kNothing[2] = {0, 0};
        const uint8_t *inPlanes[1] = {in ? in : kNothing};
        const int frames = swr_convert(m_swr, outPlanes, kCapacityFrames, inPlanes, slice);
        if (frames < 0)
            return false;
        if (frames > 0 || !wrote) {
            out(reinterpret_cast<const char *>(m_buffer), frames * kFrameBytes);
            wrote = true;
        }
        in += size_t(slice) * 2;
        samples -= slice;
        // A zero slice leaves samples unchanged; without this exit the loop could repeat forever.
        if (slice == 0)
            break;
    } while (samples > 0);
    return true;
}
