// The microphone resampler over payloads of any length (split by the first
// byte of each record): its output never outgrows the fixed buffer.
#include "preview/micresampler.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    MicResampler resampler;
    size_t at = 0;
    while (at < size) {
        // Lengths up to 64 KiB: beyond what a datagram can carry.
        size_t length = size_t(data[at]) * 257;
        ++at;
        if (length > size - at)
            length = size - at;
        resampler.convert(reinterpret_cast<const char *>(data + at), int(length), [](const char *, int bytes) {
            if (bytes < 0 || bytes > MicResampler::kBufferBytes || bytes % 4 != 0)
                std::abort();
        });
        at += length;
    }
    return 0;
}
