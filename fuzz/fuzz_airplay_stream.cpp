// Any bytes on a framed stream connection, cut into pieces as the server's
// reads may cut them.
#include "preview/airplay/stream_parser.h"

#include <cstdint>
#include <cstdlib>

namespace {
void onPayload(const char *peer, const unsigned char *data, int length, int type)
{
    if (!peer || !data || length <= 0 || length > STREAM_MAX_PAYLOAD || type < -32768 || type > 32767)
        abort();
    // Touch both ends of the payload so a bad pointer shows.
    volatile unsigned char first = data[0], last = data[length - 1];
    (void)first;
    (void)last;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    raop_callbacks_t callbacks{};
    callbacks.video_payload = onPayload;
    stream_parser_t *parser = stream_parser_create(&callbacks);
    const int piece = 1 + data[0] % 200;
    if ((data[0] & 0xf0) == 0xf0 && size >= 5) {
        // A packet near the largest (or just over it), its payload made of
        // the input repeated, so the buffer fills and moves.
        const uint32_t length = 2096000u + (uint32_t(data[1]) << 4 | data[2] >> 4);
        unsigned char header[STREAM_HEADER_LEN] = {};
        header[0] = uint8_t(length);
        header[1] = uint8_t(length >> 8);
        header[2] = uint8_t(length >> 16);
        header[3] = uint8_t(length >> 24);
        header[4] = data[3];
        header[5] = data[4];
        unsigned char piece[4096];
        for (size_t i = 0; i < sizeof piece; ++i)
            piece[i] = data[1 + i % (size - 1)];
        int ok = stream_parser_feed(parser, "192.0.2.2", header, sizeof header);
        for (uint32_t fed = 0; ok == 0 && fed < length + 8192; fed += sizeof piece)
            ok = stream_parser_feed(parser, "192.0.2.2", piece, sizeof piece);
    }
    for (size_t at = 1; at < size; at += size_t(piece)) {
        const size_t n = size - at < size_t(piece) ? size - at : size_t(piece);
        if (stream_parser_feed(parser, "192.0.2.2", data + at, int(n)) < 0)
            break;
    }
    stream_parser_destroy(parser);
    return 0;
}
