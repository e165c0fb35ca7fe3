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
    resetScan();
}

void JsonLineReader::resetScan()
{
    m_scanned = 0;
    m_depth = 0;
    m_inString = false;
    m_escaped = false;
    m_settled = false;
}

bool JsonLineReader::restMayBeWhole()
{
    while (!m_settled && m_scanned < m_pending.size()) {
        const char c = m_pending.at(m_scanned++);
        if (c == '\0') {
            // The text ends here, whatever follows: it is what it is now.
            m_settled = true;
            return true;
        }
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (m_depth == 0) {
            if (c == ' ' || c == '\t' || c == '\r')
                continue;
            if (c != '{') {
                m_settled = true; // not an object: it waits for its line feed
                return false;
            }
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '{' || c == '[') {
            ++m_depth;
        } else if (c == '}' || c == ']') {
            if (--m_depth == 0) {
                // Only white space may follow a whole object; anything else
                // makes it a line that waits for its line feed.
                m_settled = true;
                for (int i = m_scanned; i < m_pending.size(); ++i) {
                    const char t = m_pending.at(i);
                    if (t == '\0')
                        break;
                    if (t != ' ' && t != '\t' && t != '\r')
                        return false;
                }
                return true;
            }
        }
    }
    return false;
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
            resetScan();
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
        resetScan();
        pos = nl + 1;
    }
    // The peer may leave out the final line feed: a rest that already is a
    // whole object will not grow into anything else.
    if (!m_pending.isEmpty() && restMayBeWhole()) {
        QByteArray rest = m_pending;
        const int nul = rest.indexOf('\0');
        if (nul >= 0)
            rest.truncate(nul);
        if (nvjson::parse(rest).isObject()) {
            out.append(rest);
            m_pending.clear();
            resetScan();
            // Anything up to the next line feed belongs to this line.
            m_skipping = nul >= 0;
        }
    }
    return out;
}
