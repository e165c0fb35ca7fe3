#pragma once
// The framed TCP video stream: a 128-byte header before every payload.
//
//   offset 0  u32 LE  payload length (header not counted)
//   offset 4  u16 LE  packet type (StreamPacketType)
//   offset 6  u16     0
//   offset 8  u64 LE  timestamp: high 32 bits seconds, low 32 bits fraction (2^-32 s)
//   offset 16 ..127   0

#include <QtGlobal>

#include <atomic>

enum StreamPacketType : quint16 {
    kScreenCodecConfig = 0x100,
    kScreenFrame = 0x101,
    kCameraCodecConfig = 0x200,
    kCameraFrame = 0x201,
};

struct StreamPacketHeader {
    static constexpr int kSize = 128;

    quint32 length = 0;
    quint16 type = 0;
    quint64 timestamp = 0;

    void write(unsigned char *out) const; // kSize bytes
    static StreamPacketHeader read(const unsigned char *in);

    // 32.32 fixed point seconds from a millisecond tick count.
    static quint64 timestampFromTicks(quint32 ticks);
};

// H.264 in Annex B form, as the encoders hand it out.
// Offset of the first 00 00 00 01 among offsets 0 .. length - 5, or -1.
int findStartCode(const unsigned char *data, int length);
// Starts with 00 00 00 01 and the NAL unit is an IDR slice.
bool isKeyFrame(const unsigned char *data, int length);

// Sends one packet straight to a connected socket's descriptor (no write
// buffer of the framework's, so nothing is allocated): the header stamped
// with ticks, then the payload in pieces of kStreamPieceBytes, each handed
// over whole before the next, waiting in short steps while the socket's
// buffer is full. With a small send buffer a slow receiver thus slows the
// sender instead of letting frames pile up.
// 0 sent, -1 the connection broke, -2 *stop was set meanwhile.
constexpr int kStreamPieceBytes = 600;
int sendStreamPacket(qintptr descriptor, const unsigned char *data, int length, quint16 type, quint32 ticks,
                     const std::atomic<int> *stop);
