#pragma once
// What one line of the local control API says: one JSON object naming any of
// the API's commands (run in the order of apiCommandNames, whatever the order
// of the keys), with the parameters those commands read from the same object.

#include "kits/jsonreader.h"

#include <QByteArray>
#include <QJsonObject>
#include <QStringList>

#include <initializer_list>
#include <utility>

// The 23 command names, in the order they run.
const QStringList &apiCommandNames();

// A key counts as given when the object holds it with a value other than null.
bool hasApiValue(const QJsonObject &request, const QString &key);
// Parameter values by the framework's variant conversions; "" / 0 / false when not given.
QString apiText(const QJsonObject &request, const QString &key);
int apiInteger(const QJsonObject &request, const QString &key, int absent = 0);
bool apiBool(const QJsonObject &request, const QString &key);

// What a parameter is read as.
enum class ApiKind { Text, Integer, Bool };
// A given parameter whose conversion would fail or change what it says: any
// array or object; for an integer a boolean, a text that is not a whole
// number, or a number with a fraction or outside the int range; for a
// boolean a text other than "true" or "false", or a number other than 0 and
// 1; for a text a number with a fraction or beyond 2^53. An absent key is
// not malformed.
bool isMalformedApiValue(const QJsonObject &request, const QString &key, ApiKind kind);
// The first of the keys that is malformed as its kind, or empty.
QString malformedApiParameter(const QJsonObject &request, std::initializer_list<std::pair<const char *, ApiKind>> keys);

struct ApiRequestLine {
    enum Kind {
        Request,     // a JSON object (it may name no command)
        NotJson,     // the parser refused it (error holds why)
        NotObject,   // JSON, but not an object
        HttpRequest, // the first line of an HTTP request, e.g. a web page posting to the port
    };
    Kind kind = NotJson;
    QJsonObject object;
    nvjson::ParseError error;
    QStringList commands; // the commands it names, in run order
};

// Reads one line (without its line feed).
ApiRequestLine readApiRequestLine(const QByteArray &line);

// A line for the log: the values of "password" and "pincode" are masked, and
// a line that could spell those keys in escapes is not shown at all.
QString apiLineForLog(const QByteArray &line);
