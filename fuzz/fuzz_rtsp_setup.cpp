// A SETUP reply of arbitrary bytes, read from a device as the session reads
// it and fed at once: both give the same body, never more than the limit,
// and the body's readers take whatever it holds.
#include "kits/httpreply.h"
#include "mirror/stream/rtspbodies.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QByteArray copy = input;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    HttpReply parsed;
    const QByteArray fromDevice = rtsp::readSetupReply(&device, 0, &parsed);
    const QByteArray atOnce = rtsp::setupReplyBody(input);
    if (fromDevice != atOnce)
        abort();
    if (fromDevice.size() > HttpReply::kDefaultMaxSize)
        abort();
    if (!fromDevice.isEmpty() && fromDevice.size() != parsed.contentLength())
        abort();

    int w = -1, h = -1, fps = -1, feature = -1;
    if (!rtsp::readVideoSetupReply(fromDevice, &w, &h, &fps, &feature) && (w != -1 || h != -1 || fps != -1 || feature != -1))
        abort();
    const rtsp::AudioSetupReply ports = rtsp::readAudioSetupReply(fromDevice);
    if (ports.dataPort < 0 || ports.dataPort > 65535 || ports.controlPort < 0 || ports.controlPort > 65535
        || ports.mousePort < 0 || ports.mousePort > 65535)
        abort();
    return 0;
}
