/*
 * Turns one line of request text into a classified request and gives typed access to its fields.
 * readApiRequestLine sorts the line into HTTP, bad JSON, non-object or request, and collects the
 * commands it names. The apiText, apiInteger and apiBool readers convert leniently, so
 * malformedApiParameter is the check to make before relying on their results. Presence is decided
 * by hasApiValue throughout. apiLineForLog prepares a line for logging with its secrets masked.
 */
#include "localapi/apirequest.h"

#include "connection/jsonline.h"

#include <QJsonValue>
#include <QRegularExpression>
#include <QVariant>

#include <cmath>
#include <limits>

const QStringList &apiCommandNames()
{
    static const QStringList names{
        QStringLiteral("startShareScreen"),
        QStringLiteral("stopShareScreen"),
        QStringLiteral("startTVMirror"),
        QStringLiteral("stopTVMirror"),
        QStringLiteral("stopRunning"),
        QStringLiteral("getShareScreenState"),
        QStringLiteral("setShareScreenTouchable"),
        QStringLiteral("setTVMirrorTitle"),
        QStringLiteral("setTVMirrorIcon"),
        QStringLiteral("getDeviceList"),
        QStringLiteral("connectDevice"),
        QStringLiteral("disconnectDevice"),
        QStringLiteral("checkPassword"),
        QStringLiteral("startControlServer"),
        QStringLiteral("stopControlServer"),
        QStringLiteral("controlServerRequestCast"),
        QStringLiteral("setShareScreenVolume"),
        QStringLiteral("pauseShareScreen"),
        QStringLiteral("resumeShareScreen"),
        QStringLiteral("setClientName"),
        QStringLiteral("getClientName"),
        QStringLiteral("controlServerCancelFullScreen"),
        QStringLiteral("getExtraInfo"),
    };
    return names;
}

// Null counts as absent, so {"stopRunning":null} names no command, while false, 0 and an empty
// string count as present.
bool hasApiValue(const QJsonObject &request, const QString &key)
{
    const QJsonValue v = request.value(key);
    return !v.isUndefined() && !v.isNull();
}

QString apiText(const QJsonObject &request, const QString &key)
{
    return hasApiValue(request, key) ? request.value(key).toVariant().toString() : QString();
}

int apiInteger(const QJsonObject &request, const QString &key, int absent)
{
    return hasApiValue(request, key) ? jsonValueToInt(request.value(key)) : absent;
}

bool apiBool(const QJsonObject &request, const QString &key)
{
    return hasApiValue(request, key) && request.value(key).toVariant().toBool();
}

bool isMalformedApiValue(const QJsonObject &request, const QString &key, ApiKind kind)
{
    if (!hasApiValue(request, key))
        return false;
    const QJsonValue v = request.value(key);
    // No reader has a scalar meaning for a list or an object, so these are malformed whatever the
    // kind.
    if (v.isArray() || v.isObject())
        return true;
    switch (kind) {
    case ApiKind::Text:
        // A number reads as its shortest form: 1.10 would become "1.1", and
        // beyond 2^53 the digits are not those sent.
        if (v.isDouble()) {
            const double d = v.toDouble();
            // 1234 passes and 1.5 fails; 2^53 itself is the largest magnitude accepted.
            return d != std::trunc(d) || std::fabs(d) > 9007199254740992.0;
        }
        return false;
    case ApiKind::Integer:
        // true would read as 1, 80.5 as 81.
        if (v.isBool())
            return true;
        if (v.isString()) {
            bool ok = false;
            // "80" passes; "80.5" and the empty string do not convert and are malformed.
            QVariant(v.toString()).toInt(&ok);
            return !ok;
        }
        if (v.isDouble()) {
            const double d = v.toDouble();
            // Both int limits are exact as doubles, so 2147483647 passes and 2147483648 is refused
            // before a conversion could go out of range.
            return d != std::trunc(d) || d < double(std::numeric_limits<int>::min())
                || d > double(std::numeric_limits<int>::max());
        }
        return false;
    case ApiKind::Bool:
        // Only 0 and 1 are booleans as numbers: 2 or 0.5 would read as true.
        if (v.isDouble())
            return v.toDouble() != 0.0 && v.toDouble() != 1.0;
        if (v.isString()) {
            const QString t = v.toString();
            // Any case of true or false passes. Other text is refused because a string such as
            // "no" would convert to true; even "1" is refused, unlike the number 1.
            return t.compare(QLatin1String("true"), Qt::CaseInsensitive) != 0
                && t.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
        }
        return false;
    }
    return false;
}

// Returns the first malformed key in the order of the list given, or an empty string when none is;
// absent keys pass, so required ones need their own check.
QString malformedApiParameter(const QJsonObject &request, std::initializer_list<std::pair<const char *, ApiKind>> keys)
{
    for (const auto &k : keys) {
        const QString key = QLatin1String(k.first);
        if (isMalformedApiValue(request, key, k.second))
            return key;
    }
    return QString();
}

namespace {

bool looksLikeHttpRequest(const QByteArray &line)
{
    static const QRegularExpression requestLine(QStringLiteral("^[A-Z]{3,10} \\S+ HTTP/\\d"));
    return requestLine.match(QString::fromLatin1(line.left(512))).hasMatch();
}

} // namespace

ApiRequestLine readApiRequestLine(const QByteArray &line)
{
    ApiRequestLine out;
    // Tested before parsing, since "GET / HTTP/1.1" would otherwise be reported as NotJson. Object
    // and commands stay empty here, as in each early return.
    if (looksLikeHttpRequest(line)) {
        out.kind = ApiRequestLine::HttpRequest;
        return out;
    }
    const QJsonDocument doc = nvjson::parse(line, &out.error);
    if (out.error.error != nvjson::Error::None) {
        out.kind = ApiRequestLine::NotJson;
        return out;
    }
    if (!doc.isObject()) {
        out.kind = ApiRequestLine::NotObject;
        return out;
    }
    out.kind = ApiRequestLine::Request;
    out.object = doc.object();
    // Commands come out in the order of apiCommandNames, not of the request: a line with
    // stopTVMirror before startTVMirror lists startTVMirror first.
    for (const QString &name : apiCommandNames())
        if (hasApiValue(out.object, name))
            out.commands.append(name);
    return out;
}

QString apiLineForLog(const QByteArray &line)
{
    QString text = QString::fromUtf8(line.left(4096));
    // An escaped letter could spell a secret key the mask would not see.
    if (text.contains(QLatin1String("\\u")) || text.contains(QLatin1String("\\U")))
        return QStringLiteral("(%1 bytes, not shown)").arg(line.size());
    // The escape pair keeps \" from ending a value early, the optional closing quote covers a
    // value cut off at 4096 bytes, and the last alternative takes unquoted values.
    // {"pincode":1234,"ip":"x"} becomes {"pincode":"***","ip":"x"}.
    static const QRegularExpression secret(
        QStringLiteral("(\"(?:password|pincode)\"\\s*:\\s*)(\"(?:[^\"\\\\]|\\\\.)*\"?|[^,}]*)"),
        QRegularExpression::CaseInsensitiveOption);
    text.replace(secret, QStringLiteral("\\1\"***\""));
    return text;
}
