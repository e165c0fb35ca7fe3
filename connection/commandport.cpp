#include "connection/commandport.h"

#include "connection/receivername.h"
#include "kits/jsonreader.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTcpSocket>
#include <QVariant>

namespace commandport {

bool isLineSafe(const QString &text)
{
    return !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('\n')) && !text.contains(QChar(0));
}

QString singleLine(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QChar(0));
    return text;
}

QByteArray request(const QString &command, const QStringList &arguments)
{
    QByteArray out = singleLine(command).toLatin1() + "\r\n";
    for (const QString &a : arguments)
        out += singleLine(a).toLatin1() + "\r\n";
    out += "\r\n";
    return out;
}

QByteArray checkPasswordRequest(const QString &code)
{
    return request(QStringLiteral("CHECKPASSWORD"), {code});
}

QByteArray passwordConfigRequest()
{
    return request(QStringLiteral("GETPASSWORDCONFIG"), {QStringLiteral("vimbly")});
}

QByteArray serverInfoRequest()
{
    return request(QStringLiteral("getServerInfo"), {QStringLiteral("1")});
}

QByteArray listenedPortRequest()
{
    // The blank before the line end is what these receivers expect.
    return request(QStringLiteral("getListenedPort "), {QStringLiteral("1")});
}

namespace {
bool hasEmptyLine(const QByteArray &b)
{
    return b.contains("\r\n\r\n") || b.contains("\n\n");
}

bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
} // namespace

bool isReplyComplete(const QByteArray &bytes, ReplyKind kind, const QByteArray &keyword)
{
    if (bytes.contains('\0'))
        return true;
    if (kind == ReplyKind::Keyword)
        return (!keyword.isEmpty() && bytes.contains(keyword)) || hasEmptyLine(bytes);

    int first = 0;
    while (first < bytes.size() && isJsonSpace(bytes.at(first)))
        ++first;
    if (first == bytes.size())
        return false;
    const char open = bytes.at(first);
    if (open != '{' && open != '[')
        return hasEmptyLine(bytes); // a plain-text answer, not JSON
    int last = bytes.size() - 1;
    while (last > first && isJsonSpace(bytes.at(last)))
        --last;
    const char close = bytes.at(last);
    // Parsing only when the text could end here keeps a reply that trickles
    // in byte by byte from costing a parse per byte.
    if (close != '}' && close != ']')
        return false;
    // A repeated key or too deep a nesting will not mend with more bytes.
    nvjson::ParseError error;
    nvjson::parse(bytes, &error);
    return error.error == nvjson::Error::None || error.error == nvjson::Error::DuplicateKey
        || error.error == nvjson::Error::DeepNesting;
}

bool endsOnQuiet(const QByteArray &bytes, ReplyKind kind)
{
    int first = 0;
    while (first < bytes.size() && isJsonSpace(bytes.at(first)))
        ++first;
    if (first == bytes.size())
        return false; // nothing yet: wait for the answer
    if (kind == ReplyKind::Keyword)
        return true;
    // JSON that has not parsed yet may be on its way in further segments.
    const char open = bytes.at(first);
    return open != '{' && open != '[';
}

QString replyText(const QByteArray &bytes)
{
    const int nul = bytes.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? bytes : bytes.left(nul));
}

QString Reply::logText() const
{
    if (tooLong)
        return QStringLiteral("<reply of more than %1 bytes refused>").arg(kMaxReplyBytes);
    const QString t = text();
    return t.size() > 1024 ? t.left(1024) + QStringLiteral("...") : t;
}

Reply exchange(QTcpSocket *socket, const QByteArray &req, int timeoutMs, ReplyKind kind, const QByteArray &keyword)
{
    Reply reply;
    // Whatever is still here belongs to an earlier reply that came late.
    socket->readAll();
    socket->write(req);
    socket->flush();

    QDeadlineTimer deadline(timeoutMs);
    auto take = [&] {
        reply.bytes += socket->readAll();
        if (reply.bytes.size() > kMaxReplyBytes) {
            reply.tooLong = true;
            reply.bytes.truncate(kMaxReplyBytes);
        }
    };
    for (;;) {
        take();
        if (reply.tooLong || isReplyComplete(reply.bytes, kind, keyword))
            break;
        if (socket->state() != QAbstractSocket::ConnectedState) {
            reply.closed = true;
            break;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            break;
        // Once an answer has begun, a short silence may end it; the time-out stays the bound.
        const bool quietEnds = endsOnQuiet(reply.bytes, kind);
        const int wait = quietEnds ? int(qMin<qint64>(left, kQuietGapMs)) : int(left);
        if (!socket->waitForReadyRead(wait)) {
            take();
            reply.closed = socket->state() != QAbstractSocket::ConnectedState;
            break;
        }
    }
    return reply;
}

namespace {
QString valueText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Double:
    case QJsonValue::Bool: return v.toVariant().toString();
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    default: return QString();
    }
}
} // namespace

bool parseServerInfo(const QString &text, ServerInfo *out)
{
    const QJsonDocument doc = nvjson::parse(text.toUtf8());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (!o.contains(QLatin1String("name")) || !o.contains(QLatin1String("feature")))
        return false;
    if (out) {
        out->name = cleanReceiverName(valueText(o.value(QLatin1String("name"))).remove(QLatin1Char('"')));
        out->feature = valueText(o.value(QLatin1String("feature"))).remove(QLatin1Char('"'));
    }
    return true;
}

bool parseServerInfo(const Reply &reply, ServerInfo *out)
{
    return !reply.tooLong && parseServerInfo(reply.text(), out);
}

} // namespace commandport

// ---- The goodbye and the file push ----
namespace commandport {

QByteArray goodbyeRequest(const QString &clientName)
{
    QString name = clientName;
    name.remove(QLatin1Char('\r')).remove(QLatin1Char('\n')).remove(QChar(0));
    return QByteArray("sayByebye\r\n") + name.toUtf8() + "\r\n2\r\n\r\n";
}

QByteArray encodedFilePath(const QString &path)
{
    // Qt leaves exactly letters, digits and "-._~" as they are.
    return path.toUtf8().toPercentEncoding();
}

QByteArray fileServerAnnouncement(int port)
{
    return QByteArray("auth\r\ntest ") + QByteArray::number(port) + " Vimbly \r\n\r\n";
}

QByteArray openFileRequest(const QString &path, const QString &type)
{
    return QByteArray("Openfile\r\nOpen /") + encodedFilePath(path) + ' ' + type.toUtf8() + " \r\n";
}

} // namespace commandport
