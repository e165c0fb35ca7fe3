/*
 * Plays the answering end of an RTSP-like session over TCP and lets a test inspect what arrived.
 * Bytes from a client collect in a buffer of its own until a whole request is there; the request
 * is then recorded, parsed again with its body and matched to a scripted reply, which goes out
 * whole or in pieces. The replies are shared between the test and the socket code under one mutex,
 * while work on the sockets is passed to the receiver's thread. The plist helpers turn bodies into
 * comparable text and build SETUP replies.
 */
#include "tests/support/fake_rtspsession.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <plist/plist.h>

namespace fake {

namespace {
// Limits both the body length taken from a header and the bytes kept while no empty line has come.
const int kMaxRequest = 1024 * 1024;

// Quotes, backslashes and bytes outside printable ASCII become \x and two hex digits, so different
// bytes cannot give the same text. A newline comes out as \x0a.
QString quoted(const char *p, uint64_t n)
{
    QString out = QStringLiteral("\"");
    for (uint64_t i = 0; i < n; ++i) {
        const uchar c = uchar(p[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
            out += QLatin1Char(char(c));
        else
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
    }
    return out + QLatin1Char('"');
}

// Calls itself for nested values. The nodes still belong to the tree of the caller, so the
// dictionary keys and the iterator are what gets freed here.
QString describeNode(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QStringList parts;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null value marks the end of the dictionary. The key is then null as well, which
            // free accepts.
            if (!value) {
                free(key);
                break;
            }
            parts << quoted(key, strlen(key)) + QStringLiteral(": ") + describeNode(value);
            free(key);
        }
        free(it);
        return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
    }
    case PLIST_ARRAY: {
        QStringList parts;
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
            parts << describeNode(plist_array_get_item(node, i));
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b ? QStringLiteral("true") : QStringLiteral("false");
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QStringLiteral("uint %1").arg(v);
    }
    case PLIST_STRING: {
        uint64_t n = 0;
        const char *p = plist_get_string_ptr(node, &n);
        return QStringLiteral("string ") + quoted(p, n);
    }
    case PLIST_DATA: {
        uint64_t n = 0;
        const char *p = plist_get_data_ptr(node, &n);
        return QStringLiteral("data ") + quoted(p, n);
    }
    // The number itself is left out, so two different reals give equal text.
    case PLIST_REAL:
        return QStringLiteral("real");
    default:
        return QStringLiteral("other");
    }
}

// The "type" of streams[0], or -1.
int streamType(const QByteArray &body)
{
    plist_t root = nullptr;
    if (!body.isEmpty())
        plist_from_bin(body.constData(), uint32_t(body.size()), &root);
    // Stays -1 unless every step down to an unsigned "type" succeeds, so an empty body, a broken
    // plist and an empty array look alike to answer().
    int type = -1;
    if (root && plist_get_node_type(root) == PLIST_DICT) {
        plist_t streams = plist_dict_get_item(root, "streams");
        if (streams && plist_get_node_type(streams) == PLIST_ARRAY && plist_array_get_size(streams) > 0) {
            plist_t s = plist_array_get_item(streams, 0);
            plist_t t = s && plist_get_node_type(s) == PLIST_DICT ? plist_dict_get_item(s, "type") : nullptr;
            if (t && plist_get_node_type(t) == PLIST_UINT) {
                uint64_t v = 0;
                plist_get_uint_val(t, &v);
                type = int(v);
            }
        }
    }
    // Frees the whole tree, with streams, s and t in it, which is why the number was copied out
    // first.
    if (root)
        plist_free(root);
    return type;
}

// Takes over root and frees it, along with the nodes put into it. A caller must not touch any of
// them afterwards.
QByteArray toBin(plist_t root)
{
    char *bin = nullptr;
    uint32_t n = 0;
    plist_to_bin(root, &bin, &n);
    QByteArray out(bin, int(n));
    plist_to_bin_free(bin);
    plist_free(root);
    return out;
}
} // namespace

// The first header with the name wins, whatever its case. A missing one gives a null array, which
// toInt() reads as 0.
QByteArray RtspRequest::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

// Accepts incomplete input: without an empty line everything counts as head and the body is empty,
// and missing words of the first line stay empty.
RtspRequest parseRtspRequest(const QByteArray &whole)
{
    RtspRequest r;
    const int end = whole.indexOf("\r\n\r\n");
    r.head = end < 0 ? whole : whole.left(end + 4);
    r.body = end < 0 ? QByteArray() : whole.mid(end + 4);
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes off
    // below.
    const QList<QByteArray> lines = whole.left(end < 0 ? whole.size() : end).split('\n');
    if (!lines.isEmpty()) {
        const QList<QByteArray> words = lines.first().trimmed().split(' ');
        r.method = words.value(0);
        r.uri = words.value(1);
        r.version = words.value(2);
    }
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // Lines without a colon, or with nothing before it, are dropped. "CSeq: 3" has its colon
        // at 4 and gives "CSeq" and "3".
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return r;
}

QString describePlist(const QByteArray &bin)
{
    plist_t root = nullptr;
    if (bin.size() >= 8 && bin.startsWith("bplist"))
        plist_from_bin(bin.constData(), uint32_t(bin.size()), &root);
    if (!root)
        return QStringLiteral("invalid");
    const QString out = describeNode(root);
    plist_free(root);
    return out;
}

RtspSessionSide::RtspSessionSide(FakeReceiver *rx, quint16 port) : m_rx(rx)
{
    m_server = new QTcpServer(this);
    m_listening = m_server->listen(QHostAddress(rx->address()), port);
    // Asked back from the server, so that port 0 yields the port really taken. startListening()
    // uses this number again.
    m_port = m_server->serverPort();
    connect(m_server, &QTcpServer::newConnection, this, &RtspSessionSide::onNewConnection);
}

RtspSessionSide::~RtspSessionSide() = default;

QByteArray RtspSessionSide::okReply(int cseq, const QByteArray &body)
{
    return "RTSP/1.0 200 OK\r\nCSeq: " + QByteArray::number(cseq) + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray RtspSessionSide::lyingReply(int cseq, const QByteArray &body, const QByteArray &lengthText, bool noLength)
{
    return "RTSP/1.0 200 OK\r\nCSeq: " + QByteArray::number(cseq) + "\r\n"
        + (noLength ? QByteArray() : "Content-Length: " + lengthText + "\r\n") + "\r\n" + body;
}

QByteArray RtspSessionSide::videoSetupBody(const QByteArray &width, const QByteArray &height,
                                           const QByteArray &frameRate, const QByteArray &feature,
                                           int paddingBytes)
{
    plist_t root = plist_new_dict();
    if (paddingBytes > 0)
        plist_dict_set_item(root, "padding", plist_new_string(QByteArray(paddingBytes, 'p').constData()));
    // Tests for null, not for empty: QByteArray() leaves the key out, while QByteArray("") writes
    // it with an empty string.
    auto put = [root](const char *key, const QByteArray &v) {
        if (!v.isNull())
            plist_dict_set_item(root, key, plist_new_string(v.constData()));
    };
    put("casting_win_width", width);
    put("casting_win_height", height);
    put("Framerate", frameRate);
    put("feature", feature);
    return toBin(root);
}

QByteArray RtspSessionSide::audioSetupBody(int dataPort, int controlPort, int mousePort)
{
    plist_t root = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t s = plist_new_dict();
    plist_dict_set_item(s, "type", plist_new_uint(96));
    if (dataPort >= 0)
        plist_dict_set_item(s, "dataPort", plist_new_uint(uint64_t(dataPort)));
    if (controlPort >= 0)
        plist_dict_set_item(s, "controlPort", plist_new_uint(uint64_t(controlPort)));
    if (mousePort >= 0)
        plist_dict_set_item(s, "mousePort", plist_new_uint(uint64_t(mousePort)));
    // Adding a node hands it to its parent, so freeing root in toBin() releases the stream entry
    // too.
    plist_array_append_item(streams, s);
    plist_dict_set_item(root, "streams", streams);
    return toBin(root);
}

// answer() copies the script under the same mutex, so a new reply holds from the next SETUP it
// looks up; one already being written is unchanged.
void RtspSessionSide::setVideoSetupReply(const Reply &reply)
{
    QMutexLocker lock(&m_scriptMutex);
    m_videoSetup = reply;
}

void RtspSessionSide::setAudioSetupReply(const Reply &reply)
{
    QMutexLocker lock(&m_scriptMutex);
    m_audioSetup = reply;
}

void RtspSessionSide::setOptionsReply(const Reply &reply)
{
    QMutexLocker lock(&m_scriptMutex);
    m_options = reply;
}

void RtspSessionSide::queueOptionsReply(const Reply &reply)
{
    QMutexLocker lock(&m_scriptMutex);
    m_optionsQueue.append(reply);
}

void RtspSessionSide::setSetParameterReply(const Reply &reply)
{
    QMutexLocker lock(&m_scriptMutex);
    m_setParameter = reply;
}

// An empty method selects every request. The recorded bytes are parsed anew at each call, so the
// results are copies the test may keep.
QList<RtspRequest> RtspSessionSide::parsedRequests(const QString &method) const
{
    QList<RtspRequest> out;
    for (const Record &r : requests.all())
        if (method.isEmpty() || r.what == method)
            out.append(parseRtspRequest(r.bytes));
    return out;
}

QList<qint64> RtspSessionSide::arrivalTimes(const QString &method) const
{
    QList<qint64> out;
    for (const Record &r : requests.all())
        if (r.what == method)
            out.append(r.atMs);
    return out;
}

void RtspSessionSide::onNewConnection()
{
    acceptClients(
        m_server, this, m_rx, events, [this](QTcpSocket *s) { m_clients.append(s); },
        [this](QTcpSocket *s) { onReadyRead(s); },
        [this](QTcpSocket *s) {
            // Forgets what was kept for this socket. onReadyRead() takes the missing buffer as the
            // sign that the connection is gone.
            m_clients.removeAll(s);
            m_buffers.remove(s);
            m_setups.remove(s);
        });
}

void RtspSessionSide::onReadyRead(QTcpSocket *s)
{
    QByteArray &buf = m_buffers[s];
    buf.append(s->readAll());
    // One read may bring several requests or part of one, so this goes on until no whole request
    // is left; the rest waits for more data.
    for (;;) {
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buf.size() > kMaxRequest)
                buf.clear();
            return;
        }
        const RtspRequest head = parseRtspRequest(buf.left(end + 4));
        // A missing, unreadable or negative length counts as 0, and a larger one than the limit is
        // cut to it.
        const int length = qBound(0, head.header("Content-Length").toInt(), kMaxRequest);
        // With the empty line at 56 and a length of 20 the request is 80 bytes long; at 70
        // buffered bytes it still has to wait.
        const int total = end + 4 + length;
        if (buf.size() < total)
            return;
        const QByteArray whole = buf.left(total);
        // Taken out before answering, so that the buffer already starts at the next request when
        // the loop goes on.
        buf.remove(0, total);
        requests.add({QString::fromLatin1(head.method), whole, s->peerAddress().toString(), s->peerPort(),
                      m_rx->elapsedMs()});
        answer(s, parseRtspRequest(whole));
        // Must come before buf is used again: if the answer closed the connection, the entry buf
        // refers to has been removed.
        if (!m_buffers.contains(s))
            return; // closed while answering
    }
}

void RtspSessionSide::answer(QTcpSocket *s, const RtspRequest &request)
{
    Reply reply;
    {
        // The reply is copied under the lock and written after its release, so setters need not
        // wait for the socket.
        QMutexLocker lock(&m_scriptMutex);
        if (request.method == "SETUP") {
            const int type = streamType(request.body);
            const int nth = m_setups[s]++;
            // Type 110 gets the video reply and any other readable type the audio one. Without a
            // readable type the place decides: the first SETUP of a connection is video, later
            // ones audio. The count includes SETUPs with a type.
            reply = (type == 110 || (type < 0 && nth == 0)) ? m_videoSetup : m_audioSetup;
        } else if (request.method == "OPTIONS") {
            // A queued reply is used up by one request, whichever client sent it; the standing
            // reply serves once the queue is empty.
            reply = m_optionsQueue.isEmpty() ? m_options : m_optionsQueue.takeFirst();
        } else if (request.method == "SET_PARAMETER") {
            reply = m_setParameter;
        } else {
            return; // TEARDOWN and anything else: no answer
        }
    }
    // Recorded ahead of the silent check, so an OPTIONS left without a reply shows up here too.
    if (request.method == "OPTIONS")
        answers.add({reply.tag, QByteArray::number(request.cseq()), s->peerAddress().toString(), s->peerPort(),
                     m_rx->elapsedMs()});
    if (reply.silent)
        return;
    // Raw pieces replace the built reply entirely: before, body, lengthText and noLength then have
    // no effect.
    QList<QByteArray> pieces = reply.raw;
    if (pieces.isEmpty()) {
        const bool lies = !reply.lengthText.isEmpty() || reply.noLength;
        pieces << reply.before
                + (lies ? lyingReply(request.cseq(), reply.body, reply.lengthText, reply.noLength)
                        : okReply(request.cseq(), reply.body));
    }
    // Applies to raw pieces as well, which are joined and cut afresh. 250 bytes with pieceBytes
    // 100 go out as 100, 100 and 50.
    if (reply.pieceBytes > 0) {
        const QByteArray whole = pieces.join();
        pieces.clear();
        for (int at = 0; at < whole.size(); at += reply.pieceBytes)
            pieces << whole.mid(at, reply.pieceBytes);
    }
    writePieces(this, s, pieces, reply.delayMs, reply.closeAfter);
}

// Connections already accepted stay open; closeClients() is what ends those.
void RtspSessionSide::stopListening()
{
    m_rx->runOnThread([this] { m_server->close(); });
}

bool RtspSessionSide::startListening()
{
    bool ok = false;
    // The lambda writes to a local variable, so this counts on runOnThread returning after the
    // lambda has run.
    m_rx->runOnThread([this, &ok] { ok = m_server->listen(QHostAddress(m_rx->address()), m_port); });
    return ok;
}

void RtspSessionSide::closeClients()
{
    m_rx->runOnThread([this] { disconnectAll(m_clients); });
}

} // namespace fake
