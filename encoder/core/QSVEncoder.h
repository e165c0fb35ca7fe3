#pragma once
// Hardware H.264 encoder on Intel Quick Sync through the Media SDK
// dispatcher (libmfx) and a VA-API device. Frames of the output size go to
// the hardware as BGRA where it takes them; otherwise libswscale converts
// (and scales) them to I420 first, and outputs above 4,096,000 pixels are
// converted and scaled by the hardware's VPP.
//
// The capture loop uses it only when isQuickSyncSupported() is 1; an Init
// result other than 0, or a negative Encode result, sends it back to the
// software encoder. Results are Media SDK statuses.

#include "encoder/core/IScreenEncoder.h"

#include <QString>

#include <memory>

class QSVEncoderImpl;
struct AVFrame;
struct SwsContext;

class QSVEncoder : public IScreenEncoder {
public:
    static constexpr int kHeaderCapacity = 1024;

    // Probes the hardware (QSVEncoderImpl).
    QSVEncoder();
    ~QSVEncoder() override;

    int Init(int srcWidth, int srcHeight, int strictRate, int fps, int bitrate, int maxWidth,
             int maxHeight) override;
    int GetHeader(unsigned char *buf, int *len) override;
    int Encode(const unsigned char *bgra, unsigned char *out, int *outLen, bool requestKeyFrame) override;
    int GetSourceWidth() override { return srcWidth; }
    int GetSourceHeight() override { return srcHeight; }
    int GetOutputWidth() override { return outWidth; }
    int GetOutputHeight() override { return outHeight; }
    int Close() override;

    // 1: frames go to the hardware as BGRA; 0: through I420.
    int directInputMode() const { return directInput; }
    QSVEncoderImpl *impl() const { return m_impl.get(); }

    // The bit rate (bit/s) chosen when none is given.
    static int automaticBitrate(int srcWidth, int srcHeight, int outWidth, int outHeight, int fps);

private:
    std::unique_ptr<QSVEncoderImpl> m_impl;
    AVFrame *picture = nullptr;
    unsigned char *pictureBuffer = nullptr;
    int srcWidth = 0;
    int srcHeight = 0;
    int outWidth = 0;
    int outHeight = 0;
    unsigned char *header = nullptr;
    int headerLength = 0;
    int directInput = 0;
    SwsContext *scaler = nullptr;
    bool ready = false;
};

// Whether Quick Sync can be used here: 1 or 0. The first call opens (and
// closes) a hardware session once; later calls return the cached answer.
int isQuickSyncSupported();
// The same answer as a bool.
bool isQuickSyncAvailable();
// Why the answer is 0 (empty while it is 1 or not yet known).
QString quickSyncUnavailableReason();
