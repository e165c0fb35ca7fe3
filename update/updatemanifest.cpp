/*
 * Holds the rules for dealing with the update service: what a check sends, how the JSON reply is
 * read, which addresses may be used and when a digest matches. The functions keep no state, and
 * bad input comes back as a status, a false or an empty value. parseUpdateManifest only reads
 * fields; whether an offer is usable is decided by its caller, which has to look at status first.
 */
#include "update/updatemanifest.h"

#include "kits/jsonreader.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrlQuery>

#include <cctype>
#include <cmath>

namespace {

// A JSON number with an integral value, or a text holding a decimal integer.
bool readInteger(const QJsonValue &value, qint64 *out)
{
    if (value.isDouble()) {
        // The limit lies below 2^53, up to which a double holds every integer exactly, so the cast
        // loses nothing. 42.0 is read as 42, while 1.5 is refused.
        const double d = value.toDouble();
        if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9.0e15)
            return false;
        *out = qint64(d);
        return true;
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 v = value.toString().toLongLong(&ok, 10);
        if (ok)
            *out = v;
        return ok;
    }
    return false;
}

} // namespace

// A body that is too large or does not parse returns the manifest as constructed. Once the body is
// an object, a missing or mistyped field gets a default and does not fail the parse.
UpdateManifest parseUpdateManifest(const QByteArray &body)
{
    UpdateManifest m;
    if (body.size() > kMaxManifestBytes)
        return m;
    nvjson::ParseError error;
    const QJsonDocument doc = nvjson::parse(body, &error);
    if (error.error != nvjson::Error::None)
        return m;
    if (!doc.isObject()) {
        m.status = UpdateManifest::NotObject;
        return m;
    }
    const QJsonObject o = doc.object();
    if (!readInteger(o.value(QLatin1String("code")), &m.code))
        m.code = 0;
    // Only a JSON true counts; the text "true" or the number 1 gives false.
    m.needUpdate = o.value(QLatin1String("needUpdate")).toBool(false);
    if (!readInteger(o.value(QLatin1String("versionCode")), &m.versionCode))
        m.versionCode = 0;
    m.packageUrl = o.value(QLatin1String("packageUrl")).toString().trimmed();
    m.md5Code = o.value(QLatin1String("md5Code")).toString();
    m.updateInfo = o.value(QLatin1String("updateInfo")).toString();
    m.forceUpdate = o.value(QLatin1String("force_update")).toBool(false);
    m.status = m.code == 0 ? UpdateManifest::Ok : UpdateManifest::Refused;
    return m;
}

// For plain http the host must be localhost or a numeric loopback address. QHostAddress only
// parses the text and looks up no names, so any other host name gives a null address and is
// refused.
bool isAllowedUpdateUrl(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// "aa:bb:0c" becomes "AABB0C"; separators other than colons stay.
QString macFormField(const QString &mac)
{
    return mac.toUpper().remove(QLatin1Char(':'));
}

QByteArray buildCheckBody(const QString &appKey, const QString &versionCode, const QString &mac)
{
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("app_key"), appKey);
    query.addQueryItem(QStringLiteral("version_code"), versionCode);
    query.addQueryItem(QStringLiteral("mac_address"), macFormField(mac));
    // Full encoding leaves only ASCII characters, so toLatin1 loses nothing.
    return query.toString(QUrl::FullyEncoded).toLatin1();
}

// Decodes bytes and not characters, so a letter whose UTF-8 form is spread over several escapes,
// such as %C3%A9, comes out whole. It makes a single pass: "%2541" becomes "%41" and is not
// decoded again.
QString releaseText(const QString &updateInfo)
{
    // Only a percent sign with two hexadecimal digits is an escape; any other stays as it is.
    const QByteArray in = updateInfo.toUtf8();
    QByteArray out;
    out.reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
        // The length test comes before the two reads, so a percent sign at the very end, as in
        // "100%", is copied. isxdigit needs the uchar cast for bytes above 127.
        if (in[i] == '%' && i + 2 < in.size() && isxdigit(uchar(in[i + 1])) && isxdigit(uchar(in[i + 2]))) {
            out += char(QByteArray(in.constData() + i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            out += in[i];
        }
    }
    return QString::fromUtf8(out);
}

bool isDigestText(const QString &text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        // Compared by code value, because QChar's own digit test also accepts digits of other
        // scripts.
        const ushort u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F')))
            return false;
    }
    return true;
}

// Both sides must have 32 characters, so an unreadable file's empty digest does not match an empty
// expected text.
bool digestMatches(const QByteArray &md5Hex, const QString &expected)
{
    if (!isDigestText(expected) || md5Hex.size() != 32)
        return false;
    return QString::fromLatin1(md5Hex).compare(expected, Qt::CaseInsensitive) == 0;
}

// Empty when the file cannot be opened or read. A file of zero bytes still has a digest of 32
// digits, so the two cases stay apart.
QByteArray fileMd5Hex(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}
