#include "connection/jsonline.h"

#include "kits/jsonreader.h"

#include <QJsonDocument>
#include <QVariant>

#include <cmath>
#include <limits>

QByteArray toJsonLine(const QByteArray &indented)
{
    QByteArray line = indented;
    line.replace('\n', QByteArray());
    line.append('\n');
    return line;
}

QByteArray toJsonLine(const QJsonObject &object)
{
    return toJsonLine(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

int jsonValueToInt(const QJsonValue &value)
{
    if (value.isDouble()) {
        // Converting an out-of-range double to int is undefined; give 0 instead.
        const double d = std::round(value.toDouble());
        if (!std::isfinite(d) || d < double(std::numeric_limits<int>::min()) ||
            d > double(std::numeric_limits<int>::max()))
            return 0;
        return int(d);
    }
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (value.isString())
        return QVariant(value.toString()).toInt();
    return 0;
}

JsonLineReader::JsonLineReader(int maxLineBytes)
    : m_maxLineBytes(maxLineBytes > 0 ? maxLineBytes : kDefaultMaxLineBytes)
{
}

void JsonLineReader::clear()
{
    m_pending.clear();
    m_skipping = false;
}

void JsonLineReader::finishLine(QByteArray line, QList<QByteArray> &out)
{
    const int nul = line.indexOf('\0');
    if (nul >= 0)
        line.truncate(nul);
    out.append(line);
}

QList<QByteArray> JsonLineReader::append(const QByteArray &bytes)
{
    QList<QByteArray> out;
    int pos = 0;
    while (pos < bytes.size()) {
        const int nl = bytes.indexOf('\n', pos);
        const int end = nl < 0 ? bytes.size() : nl;
        if (m_skipping) {
            if (nl < 0)
                return out;
            m_skipping = false;
            pos = nl + 1;
            continue;
        }
        if (m_pending.size() + (end - pos) > m_maxLineBytes) {
            ++m_dropped;
            m_pending.clear();
            if (nl < 0) {
                m_skipping = true;
                return out;
            }
            pos = nl + 1;
            continue;
        }
        m_pending.append(bytes.constData() + pos, end - pos);
        if (nl < 0)
            break;
        finishLine(m_pending, out);
        m_pending.clear();
        pos = nl + 1;
    }
    // The peer may leave out the final line feed: a rest that already is a
    // whole object will not grow into anything else.
    if (!m_pending.isEmpty()) {
        QByteArray rest = m_pending;
        const int nul = rest.indexOf('\0');
        if (nul >= 0)
            rest.truncate(nul);
        if (nvjson::parse(rest).isObject()) {
            out.append(rest);
            m_pending.clear();
            // Anything up to the next line feed belongs to this line.
            m_skipping = nul >= 0;
        }
    }
    return out;
}
