// A heart-beat reply of arbitrary text: the reader takes only a whole JSON
// object with the four keys, and never yields a frame rate below 1.
#include "mirror/stream/rtspbodies.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const rtsp::HeartbeatReply r = rtsp::readHeartbeatReply(input);
    if (r.valid && r.frameRate < 1)
        abort();
    if (!r.valid && (r.width || r.height || r.frameRate || r.feature || r.bitRate || r.idrRequest))
        abort();
    // Taken apart, the replies use up the text in order, each one whole.
    QByteArray text = input;
    int taken = 0;
    for (const QByteArray &reply : rtsp::takeHeartbeatReplies(&text)) {
        if (reply.isEmpty() || input.mid(taken, reply.size()) != reply)
            abort();
        taken += reply.size();
        (void)rtsp::readHeartbeatReply(reply);
    }
    if (input.mid(taken) != text)
        abort();
    (void)rtsp::leadingDecimal(input);
    return 0;
}
