/*
 * Parses a Content-Range value strictly: any part that does not fit yields the default range with
 * first at -1, not a half-filled one.
 */
#include "update/httprange.h"

namespace {

// Digits only, so signs are refused. At most 18 of them always fit a qint64, so the conversion
// cannot overflow.
bool readCount(const QByteArray &text, qint64 *out)
{
    const QByteArray t = text.trimmed();
    if (t.isEmpty() || t.size() > 18)
        return false;
    for (char c : t)
        if (c < '0' || c > '9')
            return false;
    *out = t.toLongLong();
    return true;
}

} // namespace

ContentRange parseContentRange(const QByteArray &value)
{
    ContentRange none;
    const QByteArray v = value.trimmed();
    if (!v.toLower().startsWith("bytes "))
        return none;
    const QByteArray spec = v.mid(6);
    const int slash = spec.indexOf('/');
    const int dash = spec.indexOf('-');
    if (slash < 0 || dash < 0 || dash > slash)
        return none;
    // "bytes 0-499/1200" gives first 0, last 499 and total 1200.
    ContentRange r;
    if (!readCount(spec.left(dash), &r.first) || !readCount(spec.mid(dash + 1, slash - dash - 1), &r.last)
        || r.last < r.first)
        return none;
    // last is inclusive, so the total must be greater: after 0-499 a total of 500 is accepted and
    // 499 is refused.
    const QByteArray total = spec.mid(slash + 1).trimmed();
    if (total == "*")
        r.total = -1;
    else if (!readCount(total, &r.total) || r.total <= r.last)
        return none;
    return r;
}
