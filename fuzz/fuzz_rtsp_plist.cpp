// Arbitrary bytes as a SETUP reply body: libplist parses what it can, and the
// readers check every node's type before reading it.
#include "mirror/stream/rtspbodies.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), int(size));
    int w = 0, h = 0, fps = 0, feature = 0;
    rtsp::readVideoSetupReply(body, &w, &h, &fps, &feature);
    const rtsp::AudioSetupReply ports = rtsp::readAudioSetupReply(body);
    if (ports.dataPort < 0 || ports.dataPort > 65535 || ports.controlPort < 0 || ports.controlPort > 65535
        || ports.mousePort < 0 || ports.mousePort > 65535 || (!ports.hasMousePort && ports.mousePort))
        abort();
    return 0;
}
