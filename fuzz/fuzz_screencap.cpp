// Any datagrams the receiver's screenshot port may send: the input is cut
// into datagrams, each a 16-bit length and its bytes, fed in turn to the
// fetcher's reassembly.
#include "preview/screencap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    screencap::Assembler assembler;
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
        at += 2;
        if (length > size - at)
            length = size - at;
        const QByteArray datagram(reinterpret_cast<const char *>(data + at), int(length));
        at += length;
        QByteArray picture;
        const bool whole = assembler.feed(datagram, &picture);
        if (assembler.collected() > screencap::kMaxPictureBytes)
            __builtin_trap();
        if (whole) {
            // A picture is handed over only whole: as long as its last fragment announced.
            screencap::Fragment last;
            if (!screencap::readFragment(datagram, &last) || last.kind != screencap::kKindScreenshot
                || last.number != last.finalNumber || picture.isEmpty() || quint32(picture.size()) != last.total)
                __builtin_trap();
        }
    }
    return 0;
}
