#pragma once
// What the update service says and how its answer is checked, as plain
// functions: no network, no files but the one digested, no state.

#include <QByteArray>
#include <QString>
#include <QUrl>

// The fields of a check's reply body that the update reads.
struct UpdateManifest {
    enum Status {
        NotJson,   // not a JSON document (an empty body included)
        NotObject, // JSON, but not an object
        Refused,   // "code" other than 0: the service did not accept the request
        Ok,
    };
    Status status = NotJson;
    qint64 code = 0;          // a missing or non-numeric "code" reads as 0
    bool needUpdate = false;  // missing reads as false
    qint64 versionCode = 0;   // a number or a numeric text; 0 when missing or unreadable
    QString packageUrl;       // trimmed
    QString md5Code;
    QString updateInfo;       // the release text as sent (percent escapes undecoded)
    bool forceUpdate = false;
};

// Bodies larger than this are not read as a reply.
constexpr int kMaxManifestBytes = 1024 * 1024;

UpdateManifest parseUpdateManifest(const QByteArray &body);

// An address the update may talk to: https with a host, or plain http only to
// this machine (127.0.0.0/8, ::1, "localhost").
bool isAllowedUpdateUrl(const QUrl &url);

// The check's form body: app_key, version_code and mac_address, fully
// percent-encoded. mac is the machine's address as HardInfoManager gives it.
QByteArray buildCheckBody(const QString &appKey, const QString &versionCode, const QString &mac);
// The form's mac_address: upper case, every ':' removed.
QString macFormField(const QString &mac);

// The release text to show: its UTF-8 bytes with every "%xx" escape decoded.
QString releaseText(const QString &updateInfo);

// 32 hexadecimal digits, either case.
bool isDigestText(const QString &text);
// Whether md5Hex (the digest as hexadecimal text) equals expected, letter case
// ignored. An expected value that is not a digest never matches.
bool digestMatches(const QByteArray &md5Hex, const QString &expected);
// The MD5 of a file's bytes as 32 lower-case hexadecimal digits; empty when
// the file cannot be read.
QByteArray fileMd5Hex(const QString &path);
