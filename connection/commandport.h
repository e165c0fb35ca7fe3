#pragma once
// The receiver's text command port (TCP 8121): a command line, argument
// lines, each ended by CR LF, then an empty line. Replies are read until they
// are whole, since one reply may arrive in several TCP segments.

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTcpSocket;

namespace commandport {

const quint16 kPort = 8121;
// No reply of this port is anywhere near this size; more is refused.
const int kMaxReplyBytes = 64 * 1024;

// False when the text holds CR, LF or NUL, which would break out of its line.
bool isLineSafe(const QString &text);
// The text with every CR, LF and NUL taken out.
QString singleLine(QString text);

// command, then each argument, each with CR LF, then the empty line. Line
// breaks and zero bytes inside a line are removed. Latin-1 bytes (the
// requests are ASCII; anything else becomes '?').
QByteArray request(const QString &command, const QStringList &arguments);

// How a reply is known to be whole.
enum class ReplyKind {
    Keyword, // a short text answer: whole once it holds the keyword or an empty line
    Json,    // one JSON document: whole once it parses
};

// Whether the bytes received so far make a whole reply. A zero byte ends the
// reply; so does an empty line (except inside what looks like JSON that has
// not parsed yet).
bool isReplyComplete(const QByteArray &bytes, ReplyKind kind, const QByteArray &keyword = QByteArray());

// A reply without its end marker ("fail" alone, say) also counts as whole
// once nothing more has come for this long, unless it is JSON still open.
const int kQuietGapMs = 100;
// Whether the bytes received so far may be taken as the whole reply when the
// receiver goes quiet.
bool endsOnQuiet(const QByteArray &bytes, ReplyKind kind);

// The reply's text: its bytes up to the first zero byte, as UTF-8.
QString replyText(const QByteArray &bytes);

struct Reply {
    QByteArray bytes;
    bool tooLong = false;   // more than kMaxReplyBytes came; the reply is refused
    bool closed = false;    // the receiver closed the connection
    bool stopped = false;   // a stop request ended the wait
    QString text() const { return replyText(bytes); }
    // Nothing came in time (a refused reply is not empty).
    bool isEmpty() const { return !tooLong && text().isEmpty(); }
    // The reply holds the keyword and was not refused.
    bool contains(const QString &keyword) const { return !tooLong && text().contains(keyword); }
    // The text for the log, shortened.
    QString logText() const;
};

// Writes the request, flushes, then reads until the reply is whole (or ends
// on a quiet gap), the receiver closes, the limit is passed, timeoutMs has
// gone by or the calling thread is asked to end (QThread::requestInterruption).
// Bytes left over from an earlier reply are dropped first.
Reply exchange(QTcpSocket *socket, const QByteArray &request, int timeoutMs, ReplyKind kind,
               const QByteArray &keyword = QByteArray());

// Every wait of a Link (connect, reply, write) ends as soon as the calling
// thread is asked to end: the owner's stop never waits out a receiver that
// does not answer. Whether that is what ended the last step:
bool stopRequested();
// Tests only: every Link wait lasts ms instead of its caller's time-out
// (0 gives the callers' back).
void setWaitForTests(int ms);

// How a message's text becomes bytes. The texts are ASCII; the forms differ
// only in what a stray character becomes, and each caller keeps its own.
enum class Encoding {
    Latin1, // a character outside Latin-1 becomes '?'
    Locale, // the system locale's encoding
    Utf8,
};
QByteArray encode(const QString &text, Encoding encoding);

// As request() above, in the given encoding.
QByteArray request(const QString &command, const QStringList &arguments, Encoding encoding);

// The password check in the caller's encoding (the local API sends it in the
// locale's).
QByteArray checkPasswordRequest(const QString &code, Encoding encoding);
// The port list as the local API asks for it: no blank before the line end.
QByteArray listenedPortRequestUnspaced();
// The older receivers' keep-alive: "CHECKPASSWORD", the client name, and no
// empty line after it. Latin-1.
QByteArray keepAliveRequest(const QString &clientName);
// Tells the receiver software on this PC to quit; no line end.
QByteArray stopRunningMessage();

// Commands of the receiver-screen preview. Positions are in the receiver's
// frame. Latin-1 unless said otherwise; some end with an empty line, some not.
QByteArray keyEventCommand(int key);     // UTF-8, with the empty line
QByteArray menuKeyCommand(int code);     // no empty line
QByteArray touchCommand(int action, const QPoint &p); // 0 press, 1 release, 2 move
QByteArray longPressCommand(const QPoint &p);
QByteArray paintCommand(int action, const QPoint &p);
QByteArray penStyleCommand(int colour, int width);
QByteArray drawStateCommand(bool on);
QByteArray clearDrawCommand();
// The typed text on one line (line breaks and NULs taken out), its length in
// UTF-16 units before it. UTF-8.
QByteArray inputContentCommand(QString text);
QByteArray tvMirrorStartCommand();
QByteArray tvMirrorStopCommand();

// What the connect procedures and the password checks show of an exchange
// on the framework's debug output (qDebug: beside the log, never in its file).
// "ret: 1" when the wait brought data, "ret: 0" when nothing came.
void printWaitResult(const Reply &reply);
// The reply's text (shortened as logText), after label when one is given.
void printReply(const Reply &reply, const char *label = nullptr);
// A line of the procedures that ask for the receiver information.
const char *const kServerInfoStart = "start get server info...";
// The label of a receiver information or port list reply.
const char *const kReplyLabel = "rect content";

// The words that make an answer mean yes.
const char *const kAccepted = "success";      // to "CHECKPASSWORD"
const char *const kWantsPassword = "password"; // to "GETPASSWORDCONFIG"

// The "extraInfo" of the receiver information, double quotes removed; empty
// when the reply is not a JSON object holding it.
QString parseExtraInfo(const Reply &reply);

// One connection to a receiver's command port, used on one thread. Its
// waits end on the thread's stop request (stopRequested()).
class Link {
public:
    Link();
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // Connects to a numeric IPv4 address (never a name to look up), dropping
    // any connection held before; false when none is made within timeoutMs.
    bool open(const QString &address, int timeoutMs, quint16 port = kPort);
    // exchange() on the open connection.
    Reply ask(const QByteArray &request, int timeoutMs, ReplyKind kind, const QByteArray &keyword = QByteArray());
    // Writes the bytes and waits (up to timeoutMs) until they have left.
    bool send(const QByteArray &bytes, int timeoutMs);
    void close();

private:
    std::unique_ptr<QTcpSocket> m_socket;
};

// One question put to a receiver on a connection of its own.
struct Question {
    QString address;
    QByteArray request;
    ReplyKind kind = ReplyKind::Keyword;
    QByteArray keyword;
    int connectTimeoutMs = 0;
    int replyTimeoutMs = 0;
    // Called once connected, before the request goes (the callers' logs).
    std::function<void()> onConnected;
};
struct Answer {
    bool connected = false;
    Reply reply;
    bool stopped = false; // a stop request ended the connect or the reply's wait
};
// Connects, asks, closes. Blocks; call it from a worker thread, whose stop
// request ends it.
Answer ask(const Question &question);
// Connects, sends the bytes without waiting for an answer, closes. False
// when no connection was made or the bytes did not leave in time.
bool tell(const QString &address, const QByteArray &bytes, int connectTimeoutMs, int writeTimeoutMs);

// A receiver's address as the bytes handed to the constructors that take a
// const char* (dotted digits, Latin-1), and back again.
QByteArray addressBytes(const QString &address);
QString addressFromBytes(const char *bytes);

// The receiver information ("getServerInfo"): usable when the text parses as
// one JSON object holding both "name" and "feature"; each is taken as text
// with its double quotes removed.
struct ServerInfo {
    QString name;
    QString feature;
};
bool parseServerInfo(const QString &text, ServerInfo *out);
// As above; a refused (too long) reply is never usable.
bool parseServerInfo(const Reply &reply, ServerInfo *out);

// Request texts.
QByteArray checkPasswordRequest(const QString &code);
QByteArray passwordConfigRequest();
QByteArray serverInfoRequest();
QByteArray listenedPortRequest();

} // namespace commandport

// ---- The goodbye and the file push ----
namespace commandport {

// "sayByebye\r\n<name>\r\n2\r\n\r\n" (UTF-8), the name without CR, LF and NUL:
// a legacy receiver's notice that this client leaves.
QByteArray goodbyeRequest(const QString &clientName);
// The path's UTF-8 bytes, every byte but letters, digits and "-._~" as %XX.
QByteArray encodedFilePath(const QString &path);
// "auth\r\ntest <port> Vimbly \r\n\r\n": the port the file is served on.
QByteArray fileServerAnnouncement(int port);
// "Openfile\r\nOpen /<encoded path> <type> \r\n"
QByteArray openFileRequest(const QString &path, const QString &type);

} // namespace commandport
