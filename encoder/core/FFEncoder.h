#pragma once
// Software H.264 encoder: libavcodec's "libx264" behind a BGRA -> YUV 4:2:0
// conversion (libyuv when the size stays, libswscale's fast bilinear scaler
// when it changes), tuned for latency. At one size the converted picture is
// kept between frames and only the rows named by SetChangedRows are
// converted again.

#include "encoder/core/I420Converter.h"
#include "encoder/core/IScreenEncoder.h"

#include <memory>

struct AVBufferRef;
struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class FFEncoder : public IScreenEncoder {
public:
    FFEncoder();
    // Releases nothing: the owner calls Close first.
    ~FFEncoder() override = default;

    // Non-zero when libx264 is missing or refuses the settings; the encoder
    // is then unusable and must be closed and deleted.
    int Init(int srcWidth, int srcHeight, int strictRate, int fps, int bitrate, int maxWidth,
             int maxHeight) override;
    int GetHeader(unsigned char *buf, int *len) override;
    // Returns 0; errors are logged and leave *outLen untouched.
    int Encode(const unsigned char *bgra, unsigned char *out, int *outLen,
               bool requestKeyFrame) override;
    void SetChangedRows(const ChangedRows &rows) override;
    int GetSourceWidth() override { return srcWidth; }
    int GetSourceHeight() override { return srcHeight; }
    int GetOutputWidth() override { return outWidth; }
    int GetOutputHeight() override { return outHeight; }
    int Close() override;

    // The opened codec context (null before Init and after Close).
    const AVCodecContext *codecContext() const { return context; }
    // The picture the last Encode handed to libx264 (YUV 4:2:0).
    const AVFrame *convertedPicture() const { return picture; }

    // Copies one encoded packet to out at offset *outLen when the frame still
    // fits in kScreenEncoderOutputCapacity; otherwise logs and drops it.
    static bool deliverPacket(const unsigned char *data, int size, unsigned char *out, int *outLen);

private:
    const AVCodec *codec = nullptr;
    AVCodecContext *context = nullptr;
    // Reference-counted, so that libavcodec takes it without a copy.
    AVFrame *picture = nullptr;
    AVPacket *packet = nullptr;
    int srcWidth = 0;
    int srcHeight = 0;
    int outWidth = 0;
    int outHeight = 0;
    SwsContext *scaler = nullptr;
    bool convertDirectly = false; // same size in and out: colour conversion only
    std::unique_ptr<I420Converter> converter;
    ChangedRows changedRows;      // for the next Encode
    bool pictureHeld = false;     // picture holds the previous frame, converted
    // The encoded packets' buffer, kept between frames: each packet is
    // copied out and let go before the next, so one buffer serves them all.
    AVBufferRef *packetBuffer = nullptr;
    static int keptPacketBuffer(AVCodecContext *context, AVPacket *packet, int flags);
};
