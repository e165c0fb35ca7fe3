/*
 * Builds framed packets whose header comes from the zeroed 128-byte block, with the fields written
 * over it and the payload appended.
 */
#include "tests/support/fake_reversestream.h"

#include <QtEndian>

#include <ctime>

namespace fake {

QByteArray ReverseStreamSide::packet(quint16 type, const QByteArray &payload, qint64 announcedLength)
{
    QByteArray header(128, '\0');
    const quint32 length = announcedLength >= 0 ? quint32(announcedLength) : quint32(payload.size());
    qToLittleEndian<quint32>(length, header.data());
    qToLittleEndian<quint16>(type, header.data() + 4);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds become a binary fraction of a second: 500000000 gives 0x80000000 in the low
    // half.
    const quint64 stamp = (quint64(ts.tv_sec) << 32) | ((quint64(ts.tv_nsec) << 32) / 1000000000ull);
    qToLittleEndian<quint64>(stamp, header.data() + 8);
    return header + payload;
}

} // namespace fake
