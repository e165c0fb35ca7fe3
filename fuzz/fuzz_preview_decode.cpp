// Payloads as the framed stream delivers them: each record is a type byte
// (even: codec configuration, which reopens the decoder; odd: frame data),
// a 16-bit length and the bytes. Every decoded picture is fitted into the
// virtual camera's picture as the camera thread does.
#include "preview/H264Decoder.h"
#include "preview/i420.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<unsigned char> output(2764800), work(2764800);
    H264Decoder decoder;
    decoder.openWithCodecData(nullptr, 0);
    size_t at = 0;
    int records = 0;
    while (at + 3 <= size && records++ < 64) {
        const uint8_t type = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at)
            length = size - at;
        const char *bytes = reinterpret_cast<const char *>(data + at);
        at += length;
        if ((type & 1) == 0) {
            decoder.openWithCodecData(bytes, int(length));
            continue;
        }
        if (decoder.decodeData(bytes, int(length), 0))
            fitCameraFrame(decoder.frame(), output.data(), work.data(), int(output.size()));
    }
    return 0;
}
