#pragma once
// The receiver's sender of the framed stream toward the PC's stream server
// (TCP 51030 by default): packets behind 128-byte headers (payload length
// u32 and type u16, little-endian, then a 32.32 time stamp), as the receiver
// sends its screen (0x100 configuration, 0x101 frames) and its camera
// (0x200, 0x201).

#include "tests/support/fake_reverseclient.h"

#include <QByteArray>

namespace fake {

class ReverseStreamSide : public ReverseClient {
    Q_OBJECT
public:
    explicit ReverseStreamSide(FakeReceiver *rx) : ReverseClient(rx) {}

    // One packet; announcedLength replaces the payload's length in the header
    // when it is not negative (for headers that lie).
    static QByteArray packet(quint16 type, const QByteArray &payload, qint64 announcedLength = -1);

    void sendPacket(quint16 type, const QByteArray &payload, int pieceBytes = 0, int delayMs = 0)
    {
        write(packet(type, payload), pieceBytes, delayMs);
    }
};

} // namespace fake
