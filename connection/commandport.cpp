/*
 * Builds the receiver's text commands and carries them over TCP, blocking the calling thread while
 * it waits. ask and tell open a Link for one request or one write and close it on return.
 * Link::ask passes its socket to exchange, which gathers bytes until isReplyComplete accepts them,
 * the size bound is passed, the connection ends, a silence or the time-out ends the wait, or a
 * stop is requested. parseServerInfo and parseExtraInfo then read the Reply. The one variable
 * shared between threads here is the waiting time set for tests.
 */
#include "connection/commandport.h"

#include "app/socketwait.h"
#include "connection/receivername.h"
#include "kits/jsonreader.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTcpSocket>
#include <QVariant>

#include <atomic>

namespace commandport {

// Tests for the same three characters that singleLine removes, so cleaned text passes; change both
// together.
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

QByteArray encode(const QString &text, Encoding encoding)
{
    // Latin-1 is also the fallback after the switch. Characters it can't hold are lost, so such
    // text needs one of the other encodings.
    switch (encoding) {
    case Encoding::Locale: return text.toLocal8Bit();
    case Encoding::Utf8: return text.toUtf8();
    case Encoding::Latin1: break;
    }
    return text.toLatin1();
}

QByteArray request(const QString &command, const QStringList &arguments, Encoding encoding)
{
    // Every part gets a line and an empty line ends the request: "getServerInfo" with "1" becomes
    // "getServerInfo\r\n1\r\n\r\n". Cleaning each part keeps an argument from adding lines or
    // ending the request early.
    QByteArray out = encode(singleLine(command), encoding) + "\r\n";
    for (const QString &a : arguments)
        out += encode(singleLine(a), encoding) + "\r\n";
    out += "\r\n";
    return out;
}

QByteArray request(const QString &command, const QStringList &arguments)
{
    return request(command, arguments, Encoding::Latin1);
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

QByteArray checkPasswordRequest(const QString &code, Encoding encoding)
{
    return request(QStringLiteral("CHECKPASSWORD"), {code}, encoding);
}

QByteArray listenedPortRequestUnspaced()
{
    return request(QStringLiteral("getListenedPort"), {QStringLiteral("1")});
}

// Uses the command word of checkPasswordRequest with the client's name in the place of the code,
// and leaves out the closing empty line.
QByteArray keepAliveRequest(const QString &clientName)
{
    return "CHECKPASSWORD\r\n" + singleLine(clientName).toLatin1() + "\r\n";
}

QByteArray stopRunningMessage()
{
    return QByteArrayLiteral("{\"stopRunning\":\"N\"}");
}

namespace {
// Returning a byte array makes + in the commands below join text instead of adding numbers.
QByteArray number(int n)
{
    return QByteArray::number(n);
}
} // namespace

QByteArray keyEventCommand(int key)
{
    return QStringLiteral("KEYEVENT\r\n%1\r\n\r\n").arg(key).toUtf8();
}

// Unlike keyEventCommand, this has no closing empty line: code 4 gives "KEYEVENT\r\n4\r\n".
QByteArray menuKeyCommand(int code)
{
    return "KEYEVENT\r\n" + number(code) + "\r\n";
}

// Action 1 at (10, 20) gives the lines "1" and "{10,20}" after the command word.
QByteArray touchCommand(int action, const QPoint &p)
{
    return "MIRRORTOUCHEVENT\r\n" + number(action) + "\r\n{" + number(p.x()) + ',' + number(p.y()) + "}\r\n";
}

// Two commands in one array: the empty line ends the first, and the second carries the point. Sent
// together, they can't be separated by another write.
QByteArray longPressCommand(const QPoint &p)
{
    return "SWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{" + number(p.x()) + ',' + number(p.y()) + "}\r\n";
}

// Here the three numbers share one line, parted by blanks: action 0 at (5, 9) gives "0 5 9".
QByteArray paintCommand(int action, const QPoint &p)
{
    return "PAINT_MSG\r\n" + number(action) + ' ' + number(p.x()) + ' ' + number(p.y()) + "\r\n\r\n";
}

QByteArray penStyleCommand(int colour, int width)
{
    return "PEN_STYLE\r\n" + number(colour) + "\r\n" + number(width) + "\r\n\r\n";
}

QByteArray drawStateCommand(bool on)
{
    return QByteArray("DRAW\r\n") + (on ? "1" : "0") + "\r\n\r\n";
}

QByteArray clearDrawCommand()
{
    return QByteArrayLiteral("CLEAR\r\ntrue\r\n\r\n");
}

QByteArray inputContentCommand(QString text)
{
    // A line break or NUL would end the command early and let typed text
    // pass for commands of its own.
    text = singleLine(text);
    // The count is taken after the cleaning, so it matches what is sent. It counts UTF-16 units,
    // not bytes: "é" counts 1 but travels as two bytes.
    return "CONTENT\r\n1\r\n" + number(text.length()) + ' ' + text.toUtf8() + "\r\n\r\n";
}

QByteArray tvMirrorStartCommand()
{
    return QByteArrayLiteral("TVMirrorStart\r\n0\r\n");
}

QByteArray tvMirrorStopCommand()
{
    return QByteArrayLiteral("TVMirrorStop\r\n0\r\n");
}

QByteArray addressBytes(const QString &address)
{
    return address.toLatin1();
}

// A null pointer gives an empty string.
QString addressFromBytes(const char *bytes)
{
    return QString::fromLatin1(bytes ? bytes : "");
}

// ---- the connection --------------------------------------------------------

namespace {
// Atomic because a test may set it while worker threads are waiting on connections.
std::atomic<int> g_waitForTests{0};

// A positive test value replaces the caller's time for connecting, asking and sending alike; 0
// leaves the caller's time in force.
int waitMs(int callerMs)
{
    const int forTests = g_waitForTests.load();
    return forTests > 0 ? forTests : callerMs;
}
} // namespace

bool stopRequested()
{
    return socketwait::interrupted();
}

void setWaitForTests(int ms)
{
    g_waitForTests.store(ms > 0 ? ms : 0);
}

Link::Link() = default;

Link::~Link()
{
    close();
}

// The earlier connection is dropped even if the new address is then refused. Only numeric IPv4
// text passes, so no name lookup can block here. The socket belongs to the thread that first opens
// the link, so the link must stay in that thread.
bool Link::open(const QString &address, int timeoutMs, quint16 port)
{
    if (m_socket)
        m_socket->abort(); // every attempt gets a fresh connection
    QHostAddress host;
    if (!host.setAddress(address) || host.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (!m_socket)
        m_socket = std::make_unique<QTcpSocket>();
    if (stopRequested())
        return false;
    m_socket->connectToHost(host, port, QIODevice::ReadWrite);
    return socketwait::connected(m_socket.get(), waitMs(timeoutMs));
}

Reply Link::ask(const QByteArray &req, int timeoutMs, ReplyKind kind, const QByteArray &keyword)
{
    // Without a socket the caller gets the same closed flag as when the receiver hangs up, so it
    // needs no separate case.
    if (!m_socket) {
        Reply none;
        none.closed = true;
        return none;
    }
    return exchange(m_socket.get(), req, waitMs(timeoutMs), kind, keyword);
}

bool Link::send(const QByteArray &bytes, int timeoutMs)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    m_socket->write(bytes);
    m_socket->flush();
    // True speaks of the writing only; no answer is read.
    return socketwait::bytesWritten(m_socket.get(), waitMs(timeoutMs));
}

void Link::close()
{
    if (m_socket)
        m_socket->close();
    // With the socket gone, ask reports closed and send returns false until open creates a new
    // one.
    m_socket.reset();
}

Answer ask(const Question &q)
{
    Answer answer;
    Link link;
    answer.connected = link.open(q.address, q.connectTimeoutMs);
    // Runs in the calling thread, after the connection is up and before the request is written.
    if (answer.connected && q.onConnected)
        q.onConnected();
    if (answer.connected)
        answer.reply = link.ask(q.request, q.replyTimeoutMs, q.kind, q.keyword);
    // open returns just true or false, so after a failed connection the stop request is looked up
    // here; otherwise exchange has already recorded it.
    answer.stopped = answer.reply.stopped || (!answer.connected && stopRequested());
    return answer;
}

bool tell(const QString &address, const QByteArray &bytes, int connectTimeoutMs, int writeTimeoutMs)
{
    Link link;
    return link.open(address, connectTimeoutMs) && link.send(bytes, writeTimeoutMs);
}

QString parseExtraInfo(const Reply &reply)
{
    // An empty result can mean a refused reply, a missing key or an empty value; callers can't
    // tell these apart. Numbers are turned into text, so 7 gives "7".
    if (reply.tooLong || reply.isEmpty())
        return QString();
    const QJsonObject o = nvjson::parse(reply.text().toUtf8()).object();
    if (!o.contains(QLatin1String("extraInfo")))
        return QString();
    return o.value(QLatin1String("extraInfo")).toVariant().toString().remove(QLatin1Char('"'));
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
    // A NUL ends a reply of either kind, ahead of the other tests, and replyText cuts the text at
    // the same place.
    if (bytes.contains('\0'))
        return true;
    // Every byte array contains the empty one, so without the check an empty keyword would end the
    // wait before anything arrived.
    if (kind == ReplyKind::Keyword)
        return (!keyword.isEmpty() && bytes.contains(keyword)) || hasEmptyLine(bytes);

    int first = 0;
    while (first < bytes.size() && isJsonSpace(bytes.at(first)))
        ++first;
    // White space alone is not an answer yet, so leading empty lines don't end a JSON reply.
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
    // A closing bracket may belong to an inner object: {"a":{"b":1} ends in one but does not
    // parse, so the wait goes on.
    nvjson::parse(bytes, &error);
    return error.error == nvjson::Error::None || error.error == nvjson::Error::DuplicateKey
        || error.error == nvjson::Error::DeepNesting;
}

// Tells exchange whether a short silence may end the reply. A plain "OK" without an empty line may
// end that way, while a begun {"name" has to wait for more bytes or the time-out.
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

void printWaitResult(const Reply &reply)
{
    // 1 means that some bytes arrived, not that the reply is complete.
    qDebug("ret: %d", reply.bytes.isEmpty() ? 0 : 1);
}

void printReply(const Reply &reply, const char *label)
{
    if (label)
        qDebug().noquote() << label << reply.logText();
    else
        qDebug().noquote() << reply.logText();
}

QString Reply::logText() const
{
    // The bytes kept from such a reply are a cut-off piece, so the size bound is printed instead
    // of them.
    if (tooLong)
        return QStringLiteral("<reply of more than %1 bytes refused>").arg(kMaxReplyBytes);
    const QString t = text();
    return t.size() > 1024 ? t.left(1024) + QStringLiteral("...") : t;
}

Reply exchange(QTcpSocket *socket, const QByteArray &req, int timeoutMs, ReplyKind kind, const QByteArray &keyword)
{
    Reply reply;
    // A stop seen here means that the request was never written; one seen after a wait comes when
    // it has already gone out.
    if (stopRequested()) {
        reply.stopped = true;
        return reply;
    }
    // Whatever is still here belongs to an earlier reply that came late.
    socket->readAll();
    socket->write(req);
    socket->flush();

    // One deadline covers the whole reply, so a receiver that sends a byte now and then can't
    // prolong the wait.
    QDeadlineTimer deadline(timeoutMs);
    auto take = [&] {
        reply.bytes += socket->readAll();
        if (reply.bytes.size() > kMaxReplyBytes) {
            reply.tooLong = true;
            // The kept bytes never exceed the bound, and the flag makes the parsers refuse them
            // even if the piece would parse.
            reply.bytes.truncate(kMaxReplyBytes);
        }
    };
    for (;;) {
        // Reading and testing come before the look at the connection, so a receiver that answers
        // and hangs up at once still gives a complete reply.
        take();
        if (reply.tooLong || isReplyComplete(reply.bytes, kind, keyword))
            break;
        if (socket->state() != QAbstractSocket::ConnectedState) {
            reply.closed = true;
            break;
        }
        const qint64 left = deadline.remainingTime();
        // On a time-out neither stopped nor closed is set, and the bytes received so far stay in
        // the reply.
        if (left == 0)
            break;
        // Once an answer has begun, a short silence may end it; the time-out stays the bound.
        const bool quietEnds = endsOnQuiet(reply.bytes, kind);
        const int wait = quietEnds ? int(qMin<qint64>(left, kQuietGapMs)) : int(left);
        if (!socketwait::readyRead(socket, wait)) {
            // Bytes may have come in together with the end of the connection, so they are
            // collected before the flags are set.
            take();
            reply.stopped = stopRequested();
            reply.closed = socket->state() != QAbstractSocket::ConnectedState;
            break;
        }
    }
    return reply;
}

namespace {
// Lets a field arrive as a string or a number: 5 and "5" both give 5. Objects and arrays become
// compact JSON; null or a missing value gives an empty string.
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
    // Both keys must be present, though their values may be empty. On failure out is left
    // untouched, and a null out turns the call into a mere test.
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
    // Removes the same characters as singleLine, so the name stays on its one line ahead of the
    // "2".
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
    // The encoded path holds no blank, so the first blank after it marks where the type begins: "a
    // b.mp4" with "video" gives "Open /a%20b.mp4 video ".
    return QByteArray("Openfile\r\nOpen /") + encodedFilePath(path) + ' ' + type.toUtf8() + " \r\n";
}

} // namespace commandport
