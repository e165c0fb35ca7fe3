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
// The value of the first "Content-Length: " header anywhere in the text, or -1.
long long announcedLength(const QByteArray &reply, int end)
{
    const int at = reply.indexOf("Content-Length: ");
    if (at < 0 || at >= end)
        return -1;
    return leadingDecimal(reply.mid(at + 16, 16));
}
} // namespace

QList<QByteArray> takeHeartbeatReplies(QByteArray *text, bool)
{
    QList<QByteArray> out;
    for (;;) {
        const int end = text->indexOf("\r\n\r\n");
        if (end < 0)
            break;
        const long long length = announcedLength(*text, end);
        const long long whole = end + 4 + (length > 0 ? length : 0);
        if (text->size() < whole)
            break;
        out.append(text->left(int(whole)));
        text->remove(0, int(whole));
    }
    return out;
}

DeviceHeartbeatInput::DeviceHeartbeatInput(QIODevice *device) : m_device(device) {}

QByteArray DeviceHeartbeatInput::take(int max)
{
    return m_device->bytesAvailable() > 0 ? m_device->read(max) : QByteArray();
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
    // Gather the reply until it is whole (it may come in several segments) or
    // the second is up. One that missed its second comes before this one's,
    // maybe in the same read: each whole reply is read on its own, in order.
    HeartbeatAnswer answer;
    QList<QByteArray> replies;
    const qint64 deadline = input->nowMs() + timeoutMs;
    while (replies.isEmpty() && m_text.size() < kMaxText) {
        QByteArray got = input->take(kMaxText - m_text.size());
        if (got.isEmpty()) {
            const qint64 left = deadline - input->nowMs();
            if (left <= 0 || !input->wait(int(left)))
                break;
            got = input->take(kMaxText - m_text.size());
        }
        answer.heard = answer.heard || !got.isEmpty();
        m_text += got;
        replies = takeHeartbeatReplies(&m_text);
    }
    // A reply that never ends is not waited for again.
    if (m_text.size() >= kMaxText)
        m_text.clear();
    for (const QByteArray &reply : replies)
        addTo(&answer, reply);
    return answer;
}

HeartbeatReply readHeartbeatReply(const QByteArray &reply)
{
    HeartbeatReply out;
    const int end = reply.indexOf("\r\n\r\n");
    if (end < 0)
        return out;
    if (announcedLength(reply, end) <= 0)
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
