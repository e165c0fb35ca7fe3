/*
 * Collects the bytes of one connection in a growing buffer and passes each packet to the
 * video_payload callback once all of it has arrived. stream_parser_feed appends a piece of the
 * stream, then takePackets works through the whole packets between start and fill, so at most one
 * incomplete packet is left for the next call. Once a header announces too much, the parser is
 * marked broken and refuses every later feed.
 */
#include "preview/airplay/stream_parser.h"

#include <cstdint>
#include <cstring>
#include <vector>

struct stream_parser_s {
    const raop_callbacks_t *callbacks = nullptr;
    std::vector<unsigned char> buffer; // grows with what arrives, up to DATA_MEMORY_LEN
    size_t start = 0; // first byte not yet used
    size_t fill = 0;  // end of the bytes held
    bool broken = false;
};

namespace {
uint32_t readLength(const unsigned char *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Hands on every whole packet; false when a header announced too much.
bool takePackets(stream_parser_t *p, const char *peer)
{
    for (;;) {
        const size_t held = p->fill - p->start;
        // Points into the buffer without a copy. Feeding the same parser from inside the callback
        // could move or reallocate these bytes.
        const unsigned char *head = p->buffer.data() + p->start;
        // Four bytes are enough to judge the length, so an oversized packet is refused before the
        // rest of its header is in.
        if (held < 4)
            return true;
        const uint32_t length = readLength(head);
        if (length > STREAM_MAX_PAYLOAD)
            return false;
        if (held < STREAM_HEADER_LEN + size_t(length))
            return true;
        if (length == 0) {
            p->start += STREAM_HEADER_LEN; // an empty packet is skipped
            continue;
        }
        // Read as a signed 16-bit value: bytes 00 01 give 256, bytes FF FF give -1.
        const int type = int16_t(uint16_t(head[4] | (head[5] << 8)));
        if (p->callbacks && p->callbacks->video_payload)
            p->callbacks->video_payload(peer, head + STREAM_HEADER_LEN, int(length), type);
        p->start += STREAM_HEADER_LEN + length;
        if (p->start == p->fill)
            p->start = p->fill = 0;
    }
}
} // namespace

stream_parser_t *stream_parser_create(const raop_callbacks_t *callbacks)
{
    auto *p = new stream_parser_t;
    p->callbacks = callbacks;
    p->buffer.resize(64 * 1024);
    return p;
}

void stream_parser_destroy(stream_parser_t *parser) { delete parser; }

int stream_parser_feed(stream_parser_t *parser, const char *peer, const unsigned char *bytes, int count)
{
    if (!parser || !peer || !*peer || parser->broken)
        return -1;
    if (!bytes || count <= 0)
        return 0;
    size_t left = size_t(count);
    while (left > 0) {
        // With 65536 bytes of buffer, start 60000, fill 65000 and 1024 new bytes, the 5000 held
        // bytes move down and nothing has to grow.
        if (parser->start > 0 && parser->fill + left > parser->buffer.size()) {
            // Move what is held to the front before growing the buffer.
            std::memmove(parser->buffer.data(), parser->buffer.data() + parser->start, parser->fill - parser->start);
            parser->fill -= parser->start;
            parser->start = 0;
        }
        // Measured against the limit, not the present size; input beyond it is taken in further
        // rounds, after takePackets has made room.
        const size_t room = DATA_MEMORY_LEN - parser->fill;
        const size_t take = left < room ? left : room;
        if (take == 0) { // cannot happen: a full buffer always holds a whole packet
            parser->broken = true;
            return -1;
        }
        if (parser->fill + take > parser->buffer.size()) {
            size_t grown = parser->buffer.size();
            // Five doublings take the first 65536 bytes to 2097152, which is DATA_MEMORY_LEN.
            while (grown < parser->fill + take)
                grown *= 2;
            parser->buffer.resize(grown < DATA_MEMORY_LEN ? grown : DATA_MEMORY_LEN);
        }
        std::memcpy(parser->buffer.data() + parser->fill, bytes, take);
        parser->fill += take;
        bytes += take;
        left -= take;
        if (!takePackets(parser, peer)) {
            parser->broken = true;
            return -1;
        }
    }
    return 0;
}
