#include "mirror/stream/rtspbodies.h"

#include "kits/httpreply.h"
#include "kits/jsonreader.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <plist/plist.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace rtsp {

namespace {

struct PlistFree {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

QByteArray toBinary(plist_t root)
{
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    QByteArray out;
    if (bin) {
        out = QByteArray(bin, int(length));
        plist_to_bin_free(bin);
    }
    return out;
}

PlistPtr fromBinary(const QByteArray &body)
{
    plist_t root = nullptr;
    if (!body.isEmpty())
        plist_from_bin(body.constData(), uint32_t(body.size()), &root);
    return PlistPtr(root);
}

plist_t dictItem(plist_t dict, const char *key)
{
    if (!dict || plist_get_node_type(dict) != PLIST_DICT)
        return nullptr;
    return plist_dict_get_item(dict, key);
}

plist_t streamsItem(plist_t root)
{
    plist_t streams = dictItem(root, "streams");
    if (!streams || plist_get_node_type(streams) != PLIST_ARRAY || plist_array_get_size(streams) < 1)
        return nullptr;
    plist_t first = plist_array_get_item(streams, 0);
    if (!first || plist_get_node_type(first) != PLIST_DICT)
        return nullptr;
    return first;
}

int stringNumber(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return 0;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    if (!text)
        return 0;
    return leadingDecimal(QByteArray(text, int(qMin<uint64_t>(length, 64))));
}

int portNumber(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return 0;
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return value <= 65535 ? int(value) : 0;
}

// A number to the nearest integer, a text read as a decimal number, else 0.
int jsonInt(const QJsonValue &v)
{
    if (v.isDouble()) {
        const double d = std::round(v.toDouble());
        if (!(d > double(INT_MIN)))
            return d < 0 ? INT_MIN : 0;
        if (d >= double(INT_MAX))
            return INT_MAX;
        return int(d);
    }
    if (v.isString())
        return leadingDecimal(v.toString().left(64).toLatin1());
    return 0;
}

QByteArray head(const QString &text) { return text.toLatin1(); }

} // namespace

QByteArray videoStreamBody(const MachineInfo &info)
{
    plist_t root = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t s = plist_new_dict();
    plist_dict_set_item(s, "type", plist_new_uint(110));
    plist_dict_set_item(s, "windowStream", plist_new_bool(1));
    if (info.windows8up)
        plist_dict_set_item(s, "window8upVersion", plist_new_bool(1));
    if (info.extendScreen)
        plist_dict_set_item(s, "extend_screen", plist_new_bool(1));
    plist_dict_set_item(s, "machine_name", plist_new_data(info.name.constData(), uint64_t(info.name.size())));
    plist_dict_set_item(s, "machine_ip", plist_new_data(info.ip.constData(), uint64_t(info.ip.size())));
    plist_dict_set_item(s, "machine_mac_address", plist_new_data(info.mac.constData(), uint64_t(info.mac.size())));
    plist_dict_set_item(s, "showKeyboardMenu", plist_new_bool(1));
    plist_dict_set_item(s, "allkeyboard", plist_new_bool(1));
    plist_array_append_item(streams, s);
    plist_dict_set_item(root, "streams", streams);
    const QByteArray out = toBinary(root);
    plist_free(root);
    return out;
}

QByteArray audioStreamBody()
{
    plist_t root = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t s = plist_new_dict();
    plist_dict_set_item(s, "type", plist_new_uint(96));
    plist_dict_set_item(s, "audioFormat", plist_new_uint(0x1000000));
    plist_array_append_item(streams, s);
    plist_dict_set_item(root, "streams", streams);
    const QByteArray out = toBinary(root);
    plist_free(root);
    return out;
}

QByteArray videoSetupHead(const QString &address, int cseq, int aspectRatio, int bodyLength)
{
    return head(QStringLiteral("SETUP rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\n"
                               "AspectRatio: %3\r\nContent-Length: %4\r\n\r\n")
                    .arg(address)
                    .arg(cseq)
                    .arg(aspectRatio)
                    .arg(bodyLength));
}

QByteArray audioSetupHead(const QString &address, int cseq, int bodyLength)
{
    return head(QStringLiteral("SETUP rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\n"
                               "Content-Length: %3\r\n\r\n")
                    .arg(address)
                    .arg(cseq)
                    .arg(bodyLength));
}

QByteArray optionsRequest(const QString &address, int cseq, bool slideShow, bool windowHidden)
{
    return head(QStringLiteral("OPTIONS rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\n"
                               "PPTSlideShow: %3\r\nWindowSharePause: %4\r\nContent-Length: %5\r\n\r\n")
                    .arg(address)
                    .arg(cseq)
                    .arg(slideShow ? 1 : 0)
                    .arg(windowHidden ? 1 : 0)
                    .arg(0));
}

QByteArray setParameterRequest(const QString &address, int cseq, int aspectRatio)
{
    return head(QStringLiteral("SET_PARAMETER rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\n"
                               "Content-Length: %3\r\nAspectRatio: %4\r\n\r\n")
                    .arg(address)
                    .arg(cseq)
                    .arg(0)
                    .arg(aspectRatio));
}

QByteArray teardownHead(const QString &address, int cseq, int bodyLength)
{
    return head(QStringLiteral("TEARDOWN rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\nUser-Agent: Vimbly (Vimbly 1.0)\r\n"
                               "Content-Length: %3\r\n\r\n")
                    .arg(address)
                    .arg(cseq)
                    .arg(bodyLength));
}

int leadingDecimal(const QByteArray &text)
{
    int i = 0;
    const int n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) {
            value = INT_MAX;
            break;
        }
    }
    return int(negative ? -value : value);
}

bool readVideoSetupReply(const QByteArray &body, int *width, int *height, int *frameRate, int *feature)
{
    PlistPtr root = fromBinary(body);
    plist_t r = static_cast<plist_t>(root.get());
    plist_t w = dictItem(r, "casting_win_width");
    plist_t h = dictItem(r, "casting_win_height");
    plist_t f = dictItem(r, "Framerate");
    plist_t ft = dictItem(r, "feature");
    if (!w || !h || !f || !ft)
        return false;
    *width = stringNumber(w);
    *height = stringNumber(h);
    *frameRate = stringNumber(f);
    *feature = stringNumber(ft);
    return true;
}

AudioSetupReply readAudioSetupReply(const QByteArray &body)
{
    AudioSetupReply out;
    PlistPtr root = fromBinary(body);
    plist_t s = streamsItem(static_cast<plist_t>(root.get()));
    if (!s)
        return out;
    out.dataPort = portNumber(plist_dict_get_item(s, "dataPort"));
    out.controlPort = portNumber(plist_dict_get_item(s, "controlPort"));
    if (plist_t m = plist_dict_get_item(s, "mousePort")) {
        out.hasMousePort = true;
        out.mousePort = portNumber(m);
    }
    return out;
}

namespace {
const char kReplyStart[] = "RTSP/";
const int kReplyStartBytes = 5;
// A body shorter than its length is awaited while bytes keep coming: until
// none has come for this long.
const int kQuietMs = 100;

// The first needle in text[from, to), or -1.
int findIn(const QByteArray &text, const char *needle, int from, int to)
{
    const int n = int(qstrlen(needle));
    const char *begin = text.constData() + from;
    const char *end = text.constData() + to;
    const char *at = std::search(begin, end, needle, needle + n);
    return at == end ? -1 : int(at - text.constData());
}

// The number after the first "Content-Length: " in the head text[from, to),
// 0 when there is none (as when it says 0).
long long announcedLength(const QByteArray &text, int from, int to)
{
    const int at = findIn(text, "Content-Length: ", from, to);
    return at < 0 ? 0 : leadingDecimal(text.mid(at + 16, 32));
}

// Whether text[at, end) is the beginning of "RTSP/": all of it, or all that has come.
bool beginsReply(const QByteArray &text, int at)
{
    const int n = qMin(kReplyStartBytes, text.size() - at);
    return n > 0 && qstrncmp(text.constData() + at, kReplyStart, uint(n)) == 0;
}

// Where a reply after from begins: the first "RTSP/", or the start of one
// that ends what has come; -1 when none.
int nextReplyStart(const QByteArray &text, int from)
{
    const int at = text.indexOf(kReplyStart, from);
    if (at >= 0)
        return at;
    for (int n = kReplyStartBytes - 1; n > 0; --n)
        if (text.size() - n >= from && beginsReply(text, text.size() - n))
            return text.size() - n;
    return -1;
}
} // namespace

QList<QByteArray> takeHeartbeatReplies(QByteArray *text, bool asItStands)
{
    QList<QByteArray> out;
    const int size = text->size();
    int start = 0;
    while (start < size) {
        const int blank = findIn(*text, "\r\n\r\n", start, size);
        if (blank < 0)
            break; // its head is still coming
        const int bodyStart = blank + 4;
        const long long length = announcedLength(*text, start, blank);
        const long long announcedEnd = bodyStart + (length > 0 ? length : 0);
        // The next reply begins at the announced end when one begins there,
        // otherwise at the first one after the blank line.
        int next = -1;
        if (length > 0 && announcedEnd <= size && (announcedEnd == size || beginsReply(*text, int(announcedEnd))))
            next = int(announcedEnd);
        else
            next = text->indexOf(kReplyStart, bodyStart);
        if (next < 0) {
            // The body runs to the end of what has come. Shorter than its
            // length, it is awaited when it can still come whole within what
            // a heart-beat gathers.
            const bool canCome = length > 0 && announcedEnd > size
                && announcedEnd - start <= HeartbeatReader::kMaxText;
            if (canCome && !asItStands)
                break;
            // A reply that has just begun after it stays for the next read.
            next = nextReplyStart(*text, bodyStart);
            if (next < 0)
                next = size;
        }
        out.append(text->mid(start, next - start));
        start = next;
    }
    text->remove(0, start);
    return out;
}

DeviceHeartbeatInput::DeviceHeartbeatInput(QIODevice *device) : m_device(device) {}

QByteArray DeviceHeartbeatInput::take(int max)
{
    // A socket's buffer holds what it last fetched: ask it, without waiting,
    // for what has arrived since.
    if (m_device->bytesAvailable() <= 0 && !m_device->waitForReadyRead(0))
        return QByteArray();
    return m_device->read(max);
}

bool DeviceHeartbeatInput::wait(int ms)
{
    return m_device->waitForReadyRead(ms);
}

qint64 DeviceHeartbeatInput::nowMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

namespace {
void addTo(HeartbeatAnswer *answer, const QByteArray &reply)
{
    ++answer->replies;
    const HeartbeatReply r = readHeartbeatReply(reply);
    if (!r.valid || !(r.feature & 1))
        return;
    answer->hasStream = true;
    answer->width = r.width;
    answer->height = r.height;
    answer->frameRate = r.frameRate;
    answer->bitRate = r.bitRate;
    if (r.hasIdrInterval) {
        answer->hasIdrInterval = true;
        answer->idrInterval = r.idrInterval;
    }
    if (r.idrRequest > 0)
        answer->idrRequest = true;
}
} // namespace

HeartbeatAnswer HeartbeatReader::read(HeartbeatInput *input, int timeoutMs)
{
    // All that has arrived is read, in pieces, the replies taken apart as
    // they come: a late one comes beside the next, a burst many at a time.
    // A reply still coming is waited for while bytes keep coming, within
    // the second; then what stands is read as it stands.
    HeartbeatAnswer answer;
    const qint64 deadline = input->nowMs() + timeoutMs;
    qint64 lastByte = input->nowMs();
    for (;;) {
        const QByteArray got = input->take(kMaxText);
        if (!got.isEmpty()) {
            answer.heard = true;
            lastByte = input->nowMs();
            m_text += got;
            for (const QByteArray &reply : takeHeartbeatReplies(&m_text))
                addTo(&answer, reply);
            keepBounded();
            if (input->nowMs() >= deadline)
                break;
            continue;
        }
        qint64 until = deadline;
        if (answer.heard) {
            if (m_text.isEmpty())
                break;
            until = qMin(deadline, lastByte + kQuietMs);
        }
        const qint64 left = until - input->nowMs();
        if (left <= 0 || !input->wait(int(left)))
            break;
    }
    // Only a head still without its blank line is kept for the next heart-beat.
    for (const QByteArray &reply : takeHeartbeatReplies(&m_text, true))
        addTo(&answer, reply);
    keepBounded();
    return answer;
}

void HeartbeatReader::keepBounded()
{
    // What is left is a reply still coming; a head past the bound cannot be
    // one, but a reply may have begun in it.
    if (m_text.size() <= kMaxText)
        return;
    const int at = m_text.lastIndexOf(kReplyStart);
    if (at > 0 && m_text.size() - at <= kMaxText)
        m_text.remove(0, at);
    else
        m_text.clear();
}

HeartbeatReply readHeartbeatReply(const QByteArray &reply)
{
    HeartbeatReply out;
    // The body, all that follows the first blank line, is read when the
    // head announces a length that is not 0 (a negative one too).
    const int end = reply.indexOf("\r\n\r\n");
    if (end < 0)
        return out;
    if (announcedLength(reply, 0, end) == 0)
        return out;
    const QJsonDocument doc = nvjson::parse(reply.mid(end + 4));
    if (!doc.isObject())
        return out;
    const QJsonObject o = doc.object();
    static const char *const required[] = {"casting_win_width", "casting_win_height", "Framerate", "feature"};
    for (const char *k : required)
        if (!o.contains(QLatin1String(k)))
            return out;
    out.valid = true;
    out.width = jsonInt(o.value(QLatin1String("casting_win_width")));
    out.height = jsonInt(o.value(QLatin1String("casting_win_height")));
    out.frameRate = jsonInt(o.value(QLatin1String("Framerate")));
    if (out.frameRate < 1)
        out.frameRate = 20;
    out.feature = jsonInt(o.value(QLatin1String("feature")));
    out.bitRate = o.contains(QLatin1String("bitrate")) ? jsonInt(o.value(QLatin1String("bitrate"))) : 0;
    if (o.contains(QLatin1String("i-interval"))) {
        out.hasIdrInterval = true;
        out.idrInterval = jsonInt(o.value(QLatin1String("i-interval")));
    }
    if (o.contains(QLatin1String("idr_req")))
        out.idrRequest = jsonInt(o.value(QLatin1String("idr_req")));
    return out;
}

QByteArray readSetupReply(QIODevice *device, int timeoutMs, HttpReply *parsed)
{
    HttpReply local;
    HttpReply *reply = parsed ? parsed : &local;
    QDeadlineTimer deadline(timeoutMs);
    if (device->bytesAvailable() <= 0 && !device->waitForReadyRead(int(deadline.remainingTime())))
        return QByteArray();
    while (!reply->isDone()) {
        if (device->bytesAvailable() > 0) {
            reply->readFrom(device);
            continue;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !device->waitForReadyRead(int(left)))
            break;
    }
    if (reply->state() == HttpReply::Aborted) {
        // What is left of a refused reply must not be taken for the next one.
        device->readAll();
        return QByteArray();
    }
    if (reply->state() != HttpReply::Complete)
        return QByteArray();
    return reply->body();
}

QByteArray setupReplyBody(const QByteArray &data, HttpReply *parsed)
{
    HttpReply local;
    HttpReply *reply = parsed ? parsed : &local;
    reply->feed(data);
    return reply->state() == HttpReply::Complete ? reply->body() : QByteArray();
}

} // namespace rtsp
