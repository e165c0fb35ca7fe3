#pragma once
// The preview's H.264 decoder: the kit's "FFmpeg" decoder opened for
// low-delay decoding on every logical processor. Open, decode and close
// may come from different threads: one mutex serialises them, and frame()
// hands out a handle of its own, so a reopen on another thread never frees
// a picture that is still being read.

#include "kits/av/packet.h"
#include "kits/av/videodecoder.h"

#include <QMutex>
#include <QObject>

#include <memory>

class H264Decoder : public QObject {
    Q_OBJECT
public:
    H264Decoder();
    ~H264Decoder() override;

    // (Re)opens the decoder with these codec-configuration bytes as its
    // extradata (length may be 0: the stream's own parameter sets apply).
    bool openWithCodecData(const char *data, int length);
    // False when the decoder is not open or the packet made no picture.
    bool decodePacket(const avkit::Packet &packet);
    bool decodeData(const char *data, int length, double pts);
    // The last decoded picture.
    avkit::VideoFrame frame() const;
    void close();

private:
    std::unique_ptr<avkit::VideoDecoder> m_decoder;
    avkit::VideoFrame m_frame;
    mutable QMutex m_mutex;
};
