// A heart-beat reply of arbitrary text: the reader takes only a whole JSON
// object with the four keys, and never yields a frame rate below 1. Taken
// apart, the replies use up the text in order; read over heart-beats as it
// arrives in pieces, no read outlasts its second, leaves bytes unread before
// it, or keeps more than the bound.
#include "mirror/stream/rtspbodies.h"
#include "tests/support/heartbeatscript.h"

#include <cstdint>
#include <cstdlib>

namespace {
void takenApartInOrder(const QByteArray &input, bool asItStands)
{
    QByteArray text = input;
    int taken = 0;
    for (const QByteArray &reply : rtsp::takeHeartbeatReplies(&text, asItStands)) {
        if (reply.isEmpty() || input.mid(taken, reply.size()) != reply)
            abort();
        taken += reply.size();
        const rtsp::HeartbeatReply r = rtsp::readHeartbeatReply(reply);
        if (r.valid && r.frameRate < 1)
            abort();
    }
    if (input.mid(taken) != text)
        abort();
    // Read as it stands, only a head without its blank line is left.
    if (asItStands && text.contains("\r\n\r\n"))
        abort();
}

// The text in pieces, each at a time after the one before; the sizes and
// gaps come from the text's own bytes.
void readOverHeartbeats(const QByteArray &input)
{
    fake::ScriptedHeartbeatInput in;
    quint32 seed = 2166136261u;
    for (char c : input.left(16))
        seed = (seed ^ uchar(c)) * 16777619u;
    qint64 at = 0;
    for (int from = 0; from < input.size();) {
        seed = seed * 1103515245u + 12345u;
        const int n = 1 + int((seed >> 8) % 700);
        at += int((seed >> 20) % 400);
        in.arrive(at, input.mid(from, n));
        from += n;
    }
    rtsp::HeartbeatReader reader;
    for (int beat = 0; beat < 12; ++beat) {
        const qint64 sent = in.nowMs();
        const rtsp::HeartbeatAnswer a = reader.read(&in, 1000);
        const qint64 done = in.nowMs();
        if (done - sent > 1000 || (in.untaken() > 0 && done - sent < 1000))
            abort();
        if (reader.pending().size() > rtsp::HeartbeatReader::kMaxText || reader.pending().contains("\r\n\r\n"))
            abort();
        if (a.hasStream && a.frameRate < 1)
            abort();
        if (!a.heard && a.replies > 0)
            abort();
        in.advanceTo(done + 1020);
    }
    if (in.largestTake() > rtsp::HeartbeatReader::kMaxText)
        abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const rtsp::HeartbeatReply r = rtsp::readHeartbeatReply(input);
    if (r.valid && r.frameRate < 1)
        abort();
    if (!r.valid && (r.width || r.height || r.frameRate || r.feature || r.bitRate || r.idrRequest))
        abort();
    takenApartInOrder(input, false);
    takenApartInOrder(input, true);
    readOverHeartbeats(input);
    (void)rtsp::leadingDecimal(input);
    return 0;
}
