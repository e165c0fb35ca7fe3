// The reply parser with arbitrary bytes: fed in pieces, and read from a device,
// it must agree with itself, stay within its limit and never overrun.
#include "kits/httpreply.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

// Runs the same bytes through three parsers sharing one size limit: a single feed, successive
// slices, and a QBuffer read. The single feed is the reference that the others must match in bytes
// used, state and body. Any mismatch aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 97;
    const int maxSize = 64 + data[0] * 8;
    const QByteArray input(reinterpret_cast<const char *>(data + 1), int(size - 1));

    HttpReply whole(maxSize);
    const qint64 usedWhole = whole.feed(input);

    HttpReply pieces(maxSize);
    qint64 usedPieces = 0;
    // Slices keep coming after a reply ends, so a finished parser must report 0 used for the
    // totals to match.
    for (int pos = 0; pos < input.size(); pos += int(piece))
        usedPieces += pieces.feed(input.mid(pos, int(piece)));

    QByteArray copy = input;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    HttpReply read(maxSize);
    const qint64 usedRead = read.readFrom(&device);

    if (usedWhole > input.size() || usedWhole != usedPieces || usedWhole != usedRead)
        std::abort();
    if (whole.state() != pieces.state() || whole.state() != read.state())
        std::abort();
    if (whole.body() != pieces.body() || whole.body() != read.body())
        std::abort();
    if (whole.body().size() > maxSize)
        std::abort();
    if (whole.state() == HttpReply::Complete &&
        whole.body().size() != (whole.contentLength() < 0 ? 0 : whole.contentLength()))
        std::abort();
    // Bytes after the reply must stay unread: of 100 with 60 used, 40 remain.
    if (device.bytesAvailable() != input.size() - usedRead)
        std::abort();
    return 0;
}
