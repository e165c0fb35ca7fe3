#pragma once
// The screenshot exchange of older receivers on UDP 48689: one 50-byte
// "getScreenCap" request, answered by the pictures of the receiver's screen
// (the bytes of a compressed picture file) cut into numbered fragments, each
// behind a 44-byte header of big-endian 32-bit fields:
//
//   0 kind (1: a screenshot fragment)   16 total picture length
//  20 fragment number                   24 the last fragment's number
//  36 payload length                    44 payload
//
// There is no acknowledgement and no retransmission: a picture with a lost,
// repeated or reordered fragment is dropped and the next one replaces it.
// Plain functions and a plain class, kept apart from the fetcher's thread so
// that they can be tested and fuzzed alone.

#include <QByteArray>
#include <QtGlobal>

namespace screencap {

constexpr quint16 kPort = 48689;
constexpr int kRequestSize = 50;
constexpr int kHeaderSize = 44;
constexpr quint32 kKindScreenshot = 1;
// A receiver screen compresses to far less; a larger picture is refused
// before it is collected.
constexpr int kMaxPictureBytes = 8 * 1024 * 1024;

// The 50-byte request.
QByteArray requestDatagram();

struct Fragment {
    quint32 kind = 0;
    quint32 total = 0;
    quint32 number = 0;
    quint32 finalNumber = 0;
    // Points into the datagram read; valid while it lives.
    const char *payload = nullptr;
    int payloadLength = 0;
};

// False for a datagram shorter than the header or whose payload length runs
// past its end.
bool readFragment(const QByteArray &datagram, Fragment *out);

// Puts the fragments of one picture back together. Only fragments of kind 1
// count; a picture is whole when fragments 0 to its last number arrived in
// order, without repeats, and their payloads add up to its announced total.
// A fault drops the picture; collecting starts again at the next fragment 0.
// Each fetcher has its own, starting clean.
class Assembler {
public:
    // Applies one datagram; true when it completed a picture, which is then
    // moved into *picture.
    bool feed(const QByteArray &datagram, QByteArray *picture);

    // Bytes collected of the current picture, for tests.
    int collected() const { return int(m_buffer.size()); }
    bool collecting() const { return m_collecting; }

private:
    void drop();

    QByteArray m_buffer;
    bool m_collecting = false; // a fragment 0 came and nothing went wrong since
    quint32 m_expected = 0;    // the number the next fragment must carry
};

} // namespace screencap
