/*
 * Frames encoded video for a TCP stream and recognises H.264 units in it. sendStreamPacket builds
 * a header, then passes header and payload piece by piece to writePiece, which returns only when a
 * piece is fully written, the socket fails or a stop is seen. After -1 or -2 a packet may be cut
 * off midway, so another header on that connection would be read as payload.
 */
#include "mirror/stream/streampacket.h"

#include "platform/socketwrite.h"

#include <cstring>

namespace {

constexpr int kWriteStepMs = 50;

// One piece, all of it.
int writePiece(qintptr fd, const unsigned char *data, int length, const std::atomic<int> *stop)
{
    // A write may take only part of the piece, or nothing; the rest is retried once the socket is
    // writable. stop is looked at before each wait, never after a write that finishes the piece.
    int sent = 0;
    for (;;) {
        const qint64 n = platform::socketWriteSome(fd, data + sent, length - sent);
        if (n < 0)
            return -1;
        sent += int(n);
        if (sent == length)
            return 0;
        // Short steps, so that a stop is not held up by a stalled receiver.
        int r = 0;
        while (r == 0) {
            if (stop && stop->load())
                return -2;
            r = platform::socketWaitWritable(fd, kWriteStepMs);
        }
        if (r < 0)
            return -1;
    }
}

} // namespace

int sendStreamPacket(qintptr descriptor, const unsigned char *data, int length, quint16 type, quint32 ticks,
                     const std::atomic<int> *stop)
{
    StreamPacketHeader header;
    header.length = quint32(length);
    header.type = type;
    header.timestamp = StreamPacketHeader::timestampFromTicks(ticks);
    unsigned char raw[StreamPacketHeader::kSize];
    header.write(raw);
    int r = writePiece(descriptor, raw, int(sizeof raw), stop);
    // 1500 bytes go out as 600, 600 and 300; a length of 0 sends the header alone.
    for (int sent = 0; r == 0 && sent < length; sent += kStreamPieceBytes) {
        // Needed because a piece that is written without waiting never looks at stop.
        if (stop && stop->load())
            return -2;
        r = writePiece(descriptor, data + sent, qMin(kStreamPieceBytes, length - sent), stop);
    }
    return r;
}

void StreamPacketHeader::write(unsigned char *out) const
{
    // Clears offsets 6, 7 and 16 onwards, which nothing below writes.
    std::memset(out, 0, kSize);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(length >> (8 * i));
    out[4] = static_cast<unsigned char>(type);
    out[5] = static_cast<unsigned char>(type >> 8);
    for (int i = 0; i < 8; ++i)
        out[8 + i] = static_cast<unsigned char>(timestamp >> (8 * i));
}

StreamPacketHeader StreamPacketHeader::read(const unsigned char *in)
{
    StreamPacketHeader h;
    for (int i = 0; i < 4; ++i)
        h.length |= quint32(in[i]) << (8 * i);
    h.type = quint16(in[4] | (in[5] << 8));
    for (int i = 0; i < 8; ++i)
        h.timestamp |= quint64(in[8 + i]) << (8 * i);
    return h;
}

quint64 StreamPacketHeader::timestampFromTicks(quint32 ticks)
{
    const quint64 seconds = ticks / 1000;
    const double micros = double((ticks % 1000) * 1000);
    // 1500 ticks give 1 second and 500000 microseconds, about half of 2^32. At most 999000
    // microseconds get here, so the fraction stays below 2^32.
    const quint32 fraction = static_cast<quint32>(micros * 4294967296.0 * 1e-6);
    return (seconds << 32) | fraction;
}

int findStartCode(const unsigned char *data, int length)
{
    if (!data)
        return -1;
    for (int i = 0; i <= length - 5; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 0 && data[i + 3] == 1)
            return i;
    }
    return -1;
}

bool isKeyFrame(const unsigned char *data, int length)
{
    // The low five bits hold the NAL type: 0x65 gives 5, while 0x67 gives 7 and is refused. Only
    // the first unit counts.
    return data && length >= 5 && data[0] == 0 && data[1] == 0 && data[2] == 0 && data[3] == 1
        && (data[4] & 0x1f) == 5;
}
