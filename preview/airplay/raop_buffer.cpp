#include "preview/airplay/raop_buffer.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <memory>

namespace {

constexpr int kPieceBytes = RAOP_PACKET_MAX - RAOP_PACKET_MIN;

struct Entry {
    bool available = false;
    unsigned char flags = 0;
    unsigned char type = 0;
    uint16_t seqnum = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    int length = 0;
    unsigned char *payload = nullptr;
};

// The decoder step of a format: writes what it makes of a payload into the
// piece and returns its length.
typedef int (*decode_fn)(const unsigned char *in, int length, unsigned char *out, int capacity);

// AAC is not decoded in this program: its packets carry no samples onward.
int decodeNothing(const unsigned char *, int, unsigned char *, int) { return 0; }

inline int16_t diff(uint16_t a, uint16_t b) { return int16_t(uint16_t(a - b)); }

} // namespace

struct raop_buffer_s {
    decode_fn decode = nullptr;
    bool empty = true;
    uint16_t first = 0;
    uint16_t last = 0;
    Entry entries[RAOP_BUFFER_LENGTH];
    std::unique_ptr<unsigned char[]> area; // one piece per entry, left unset until filled
};

raop_buffer_t *raop_buffer_create(int format)
{
    auto *b = new (std::nothrow) raop_buffer_t;
    if (!b)
        return nullptr;
    b->area.reset(new (std::nothrow) unsigned char[size_t(kPieceBytes) * RAOP_BUFFER_LENGTH]);
    if (!b->area) {
        delete b;
        return nullptr;
    }
    for (int i = 0; i < RAOP_BUFFER_LENGTH; ++i)
        b->entries[i].payload = b->area.get() + size_t(i) * kPieceBytes;
    if (format == 2)
        b->decode = decodeNothing;
    return b;
}

void raop_buffer_free(raop_buffer_t *buffer) { delete buffer; }

int raop_buffer_queue(raop_buffer_t *b, const unsigned char *data, int length, int use_seqnum)
{
    if (!b || !data || length < RAOP_PACKET_MIN || length > RAOP_PACKET_MAX)
        return -1;
    const uint16_t s = use_seqnum ? uint16_t((data[2] << 8) | data[3]) : b->first;
    if (!b->empty && diff(s, b->first) < 0)
        return 0;
    if (diff(s, b->first) >= RAOP_BUFFER_LENGTH)
        raop_buffer_flush(b, s);
    Entry &e = b->entries[s % RAOP_BUFFER_LENGTH];
    if (e.available && e.seqnum == s)
        return 0;

    e.flags = data[0];
    e.type = data[1];
    e.seqnum = s;
    e.timestamp = (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) | (uint32_t(data[6]) << 8) | data[7];
    e.ssrc = (uint32_t(data[8]) << 24) | (uint32_t(data[9]) << 16) | (uint32_t(data[10]) << 8) | data[11];
    e.available = true;
    const int payload = length - RAOP_PACKET_MIN;
    if (b->decode) {
        e.length = b->decode(data + RAOP_PACKET_MIN, payload, e.payload, kPieceBytes);
    } else {
        std::memcpy(e.payload, data + RAOP_PACKET_MIN, size_t(payload));
        e.length = payload;
    }

    if (b->empty) {
        b->first = b->last = s;
        b->empty = false;
    } else if (diff(s, b->last) > 0) {
        b->last = s;
    }
    return 1;
}

const unsigned char *raop_buffer_dequeue(raop_buffer_t *b, int *length, int no_resend)
{
    if (length)
        *length = 0;
    if (!b)
        return nullptr;
    // A missing packet is skipped and the next one looked at, so nothing
    // that arrived stays held behind a gap.
    while (!b->empty && diff(b->last, b->first) + 1 > 0) {
        Entry &e = b->entries[b->first % RAOP_BUFFER_LENGTH];
        const bool here = e.available && e.seqnum == b->first;
        if (!no_resend && !here && diff(b->last, b->first) + 1 < RAOP_BUFFER_LENGTH)
            return nullptr; // wait for the resent packet
        ++b->first;
        if (!here)
            continue;
        e.available = false;
        if (length)
            *length = e.length;
        e.length = 0;
        return e.payload;
    }
    return nullptr;
}

void raop_buffer_handle_resends(raop_buffer_t *b, raop_resend_cb_t callback, void *opaque)
{
    if (!b || !callback || b->empty || diff(b->first, b->last) >= 0)
        return;
    uint16_t s = b->first;
    int count = 0;
    while (diff(s, b->last) < 0) {
        const Entry &e = b->entries[s % RAOP_BUFFER_LENGTH];
        if (e.available && e.seqnum == s)
            break;
        ++count;
        ++s;
    }
    if (count > 0)
        callback(opaque, b->first, uint16_t(count));
}

void raop_buffer_flush(raop_buffer_t *b, int next_seq)
{
    if (!b)
        return;
    for (Entry &e : b->entries) {
        e.available = false;
        e.length = 0;
    }
    if (next_seq < 0 || next_seq > 0xFFFF) {
        b->empty = true;
    } else {
        // The flush point holds even for a buffer that had nothing yet:
        // packets before it are dropped as late.
        b->first = uint16_t(next_seq);
        b->last = uint16_t(next_seq - 1);
        b->empty = false;
    }
}
