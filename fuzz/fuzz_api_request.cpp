// The local control API's request reader with arbitrary bytes in arbitrary
// pieces: lines stay bounded, each line reads as one kind, the commands are
// names of the list in its order, and the parameter readers and the log
// masking cope with whatever the object holds; a number that passes as a
// well-formed integer or boolean reads as that number.
#include "connection/jsonline.h"
#include "localapi/apirequest.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 97;
    data += 1;
    size -= 1;

    static const QStringList parameters{"IP", "pincode", "password", "touchAble", "extendScreen",
                                        "title", "icon", "type", "volume", "name"};
    JsonLineReader reader(4096);
    for (size_t pos = 0; pos < size; pos += piece) {
        const size_t n = size - pos < piece ? size - pos : piece;
        const QList<QByteArray> lines = reader.append(QByteArray(reinterpret_cast<const char *>(data + pos), int(n)));
        for (const QByteArray &line : lines) {
            if (line.contains('\n') || line.contains('\0') || line.size() > 4096)
                std::abort();
            const ApiRequestLine r = readApiRequestLine(line);
            int last = -1;
            for (const QString &c : r.commands) {
                const int at = apiCommandNames().indexOf(c);
                if (at <= last || !hasApiValue(r.object, c))
                    std::abort();
                last = at;
            }
            if (r.kind != ApiRequestLine::Request && !r.commands.isEmpty())
                std::abort();
            for (const QString &p : parameters) {
                (void)apiText(r.object, p);
                const int integer = apiInteger(r.object, p, -1);
                const bool flag = apiBool(r.object, p);
                // A number that passes as well-formed reads as itself.
                const QJsonValue v = r.object.value(p);
                if (v.isDouble() && !isMalformedApiValue(r.object, p, ApiKind::Integer) && double(integer) != v.toDouble())
                    std::abort();
                if (v.isDouble() && !isMalformedApiValue(r.object, p, ApiKind::Bool) && (flag ? 1.0 : 0.0) != v.toDouble())
                    std::abort();
                if (v.isBool() && !isMalformedApiValue(r.object, p, ApiKind::Integer))
                    std::abort();
            }
            const QString logged = apiLineForLog(line);
            (void)logged;
        }
    }
    return 0;
}
