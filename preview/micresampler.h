#pragma once
// The receiver's microphone as the local audio consumer takes it: 22,050 Hz
// mono 16-bit PCM resampled to 44,100 Hz stereo 16-bit into one fixed
// 8,192-byte buffer (2,048 frames). The output never outgrows that buffer:
// longer payloads are resampled in slices, each handed on by itself.
// Not thread-safe (one audio thread at a time).

#include <functional>

struct SwrContext;

class MicResampler {
public:
    static constexpr int kBufferBytes = 8192;

    MicResampler();
    ~MicResampler();
    MicResampler(const MicResampler &) = delete;
    MicResampler &operator=(const MicResampler &) = delete;

    // Resamples length bytes (an odd last byte is ignored) and calls out with
    // each slice's bytes (also once with 0 bytes when nothing came out).
    // False when the resampler cannot be made.
    bool convert(const char *pcm, int length, const std::function<void(const char *, int)> &out);

private:
    bool ensure();

    SwrContext *m_swr = nullptr;
    unsigned char m_buffer[kBufferBytes];
};
