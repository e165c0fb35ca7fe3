// Arbitrary bytes through the peer JSON reader. Whatever it accepts holds no
// repeated key, so Qt's own parser may read the same text safely and must
// come to the same document; the leak check covers everything else.
#include "kits/jsonreader.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>

namespace {
// True when no object in v names a key twice (the reader refuses those).
bool keysUnique(const QJsonValue &v)
{
    if (v.isArray()) {
        for (const QJsonValue &e : v.toArray())
            if (!keysUnique(e))
                return false;
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!keysUnique(it.value()))
                return false;
    }
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));
    nvjson::ParseError error;
    const QJsonDocument ours = nvjson::parse(text, &error);
    if (ours.isNull() != (error.error != nvjson::Error::None))
        __builtin_trap();
    if (ours.isNull()) {
        if (error.offset < 0 || error.offset > text.size())
            __builtin_trap();
        return 0;
    }
    if (!keysUnique(ours.isObject() ? QJsonValue(ours.object()) : QJsonValue(ours.array())))
        __builtin_trap();
    // Written out and read back, a document is what it was.
    const QByteArray compact = ours.toJson(QJsonDocument::Compact);
    if (nvjson::parse(compact) != ours)
        __builtin_trap();
    QJsonParseError qtError;
    const QJsonDocument qt = QJsonDocument::fromJson(text, &qtError);
    if (qtError.error != QJsonParseError::NoError)
        __builtin_trap();
    // Filled through the public interface, as ours is (integers past 2^53 become doubles).
    const QJsonDocument qtFilled = QJsonDocument::fromVariant(qt.toVariant());
    if (qtFilled != ours || qtFilled.toJson(QJsonDocument::Compact) != compact)
        __builtin_trap();
    return 0;
}
