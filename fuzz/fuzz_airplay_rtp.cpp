// A sequence of datagrams through the audio reorder buffer, as the receiver
// thread handles them: data packets, resent packets from the control socket
// (queued from byte 4), flushes, and draining in both resend modes.
#include "preview/airplay/raop_buffer.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    static const int formats[] = {4, 1, 2};
    raop_buffer_t *buffer = raop_buffer_create(formats[data[0] % 3]);
    const int noResend = (data[0] >> 2) & 1;
    size_t at = 1;
    // Each record: a kind byte, a 16-bit length, then that many bytes.
    while (at + 3 <= size) {
        const uint8_t kind = data[at];
        size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        const unsigned char *packet = data + at;
        at += length;
        switch (kind % 4) {
        case 0:
            raop_buffer_queue(buffer, packet, int(length), 1);
            break;
        case 1:
            if (length >= 4)
                raop_buffer_queue(buffer, packet + 4, int(length - 4), 1);
            break;
        case 2:
            raop_buffer_flush(buffer, length >= 2 ? (packet[0] << 8 | packet[1]) - (kind & 0x80 ? 0x10000 : 0) : -1);
            break;
        default:
            raop_buffer_handle_resends(buffer, [](void *, unsigned short, unsigned short count) {
                if (count == 0)
                    abort();
                return 0;
            }, nullptr);
            break;
        }
        for (;;) {
            int n = -1;
            const unsigned char *p = raop_buffer_dequeue(buffer, &n, noResend);
            if (!p)
                break;
            if (n < 0 || n > RAOP_PACKET_MAX - RAOP_PACKET_MIN)
                abort();
            volatile unsigned char touch = n ? p[n - 1] : 0;
            (void)touch;
        }
    }
    raop_buffer_free(buffer);
    return 0;
}
