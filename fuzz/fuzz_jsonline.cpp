// The JSON line reader with arbitrary bytes in arbitrary pieces, and the
// value conversions applied to whatever the lines hold.
#include "connection/jsonline.h"
#include "kits/jsonreader.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first bytes choose the line limit and the piece size.
    const int maxLine = 16 + data[0] * 4;
    const size_t piece = 1 + data[1] % 64;
    data += 2;
    size -= 2;

    JsonLineReader reader(maxLine);
    for (size_t pos = 0; pos < size; pos += piece) {
        const size_t n = size - pos < piece ? size - pos : piece;
        const QList<QByteArray> lines =
            reader.append(QByteArray(reinterpret_cast<const char *>(data + pos), int(n)));
        if (reader.pendingBytes() > maxLine)
            std::abort();
        for (const QByteArray &line : lines) {
            if (line.contains('\n') || line.contains('\0') || line.size() > maxLine)
                std::abort();
            const QJsonObject o = nvjson::parse(line).object();
            for (auto it = o.begin(); it != o.end(); ++it) {
                (void)static_cast<short>(jsonValueToInt(it.value()));
                (void)it.value().toVariant().toString();
            }
            // Whatever was read can be written back as one line.
            if (toJsonLine(o).count('\n') != 1)
                std::abort();
        }
    }
    return 0;
}
