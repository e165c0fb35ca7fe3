#include "tests/support/fake_reversertsp.h"

namespace fake {

QByteArray RtspResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second.isNull() ? QByteArray("") : h.second;
    return QByteArray();
}

QByteArray ReverseRtspSide::request(const QByteArray &method, const QByteArray &url,
                                    const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body)
{
    QByteArray out = method + ' ' + url + " RTSP/1.0\r\n";
    for (const auto &h : headers)
        out += h.first + ": " + h.second + "\r\n";
    if (!body.isEmpty())
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

QList<RtspResponse> parseRtspResponses(const QByteArray &bytes, QByteArray *rest)
{
    QList<RtspResponse> out;
    int at = 0;
    for (;;) {
        const int end = bytes.indexOf("\r\n\r\n", at);
        if (end < 0)
            break;
        RtspResponse r;
        r.head = bytes.mid(at, end + 4 - at);
        const QList<QByteArray> lines = r.head.left(r.head.size() - 4).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        r.version = first.value(0);
        r.code = first.value(1).toInt();
        r.reason = QString::fromLatin1(lines.value(0).trimmed()).section(QLatin1Char(' '), 2).toLatin1();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const int length = r.header("Content-Length").toInt();
        if (bytes.size() < end + 4 + length)
            break;
        r.body = bytes.mid(end + 4, length);
        at = end + 4 + length;
        out.append(r);
    }
    if (rest)
        *rest = bytes.mid(at);
    return out;
}

QList<RtspResponse> ReverseRtspSide::responses() const { return parseRtspResponses(received()); }

bool ReverseRtspSide::waitForResponses(int count, int timeoutMs) const
{
    return waitForReceived([count](const QByteArray &b) { return parseRtspResponses(b).size() >= count; },
                           timeoutMs);
}

} // namespace fake
