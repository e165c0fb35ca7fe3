#pragma once
// The Media SDK side of the Quick Sync encoder: the session on the video
// device, the H.264 encoder, the optional video processing stage (VPP) that
// converts and scales large pictures, the surface pools and the bitstream.
// Constructing one probes the hardware (isUsable); Init opens the session.
//
// Every failing SDK call prints its status text with file and line
// (printMfxStatus) and returns the status unchanged.

#include "encoder/core/common_utils.h"

#include <mfxvideo++.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FrameAllocator;

// What QSVEncoder asks of the hardware encoder.
struct QSVEncodeParams {
    mfxU16 width = 0;   // output size
    mfxU16 height = 0;
    mfxU16 srcWidth = 0;
    mfxU16 srcHeight = 0;
    mfxU16 targetKbps = 0;
    mfxU16 frameRateN = 0;
    mfxU16 frameRateD = 1;
    mfxU16 targetUsage = MFX_TARGETUSAGE_BEST_SPEED;
    mfxU32 fourCC = MFX_FOURCC_NV12;  // RGB4: BGRA goes in as it is
    mfxU8 *header = nullptr;          // receives SPS then PPS
    int *headerLength = nullptr;
};

// The SDK pieces an encoder drives. Empty members keep the defaults: the
// dispatcher's own classes, the VA-API device, surfaces in video memory.
struct QsvBackends {
    std::function<MFXVideoSession *()> makeSession;
    std::function<MFXVideoENCODE *(mfxSession)> makeEncoder;
    std::function<MFXVideoVPP *(mfxSession)> makeVpp;
    DeviceCreator createDevice;
    std::function<void()> releaseDevices;
    // Surfaces in video memory (VA surfaces) or in system memory.
    std::optional<bool> videoMemory;
};
// For tests: the back ends of encoders constructed afterwards.
void setQsvBackends(const QsvBackends &backends);

class QSVEncoderImpl {
public:
    // Largest picture the encoder takes as NV12 itself; above it the VPP
    // converts and scales.
    static constexpr int kLargestDirectNv12 = 4096000;
    static constexpr mfxU32 kSyncWaitMs = 60000;

    QSVEncoderImpl();
    ~QSVEncoderImpl();
    QSVEncoderImpl(const QSVEncoderImpl &) = delete;
    QSVEncoderImpl &operator=(const QSVEncoderImpl &) = delete;

    // The probe's answer, and why it is no when it is.
    bool isUsable() const { return m_usable; }
    QString probeFailure() const { return m_probeFailure; }
    mfxIMPL implementation() const { return m_impl; }
    mfxVersion version() const { return m_version; }

    // Overwrites *directInput: 1 when BGRA frames go to EncodeBGRA, 0 when
    // they are converted to I420 for EncodeI420.
    mfxStatus Init(QSVEncodeParams *params, int *directInput);
    // srcWidth x srcHeight BGRA, rows srcWidth * 4 apart.
    mfxStatus EncodeBGRA(const mfxU8 *bgra, mfxU8 *out, int *outLen, bool requestKeyFrame);
    // The I420 picture at the output size.
    mfxStatus EncodeI420(const mfxU8 *const planes[3], const int strides[3], mfxU8 *out, int *outLen,
                         bool requestKeyFrame);
    void Close();

    bool vppUsed() const { return m_vppUsed; }
    const mfxVideoParam &encoderParams() const { return m_encParams; }
    int bitstreamCapacity() const { return int(m_bitstreamBuffer.size()); }

    // The parameters sent to Query and Init, and those of the VPP.
    static void fillEncoderParams(const QSVEncodeParams &p, bool videoMemory, mfxVideoParam *v);
    static void fillVppParams(const QSVEncodeParams &p, bool videoMemory, mfxVideoParam *v);

private:
    void probe();
    mfxStatus allocateEncoderPool();
    mfxStatus allocateVppPools();
    mfxStatus encodeSurface(mfxFrameSurface1 *surface, bool requestKeyFrame, mfxU8 *out, int *outLen);
    mfxFrameSurface1 *lockFreeSurface(std::vector<mfxFrameSurface1 *> &pool, mfxStatus *st);
    void freePool(std::vector<mfxFrameSurface1 *> &pool);

    QsvBackends m_backends;

    mfxIMPL m_impl = 0;
    mfxVersion m_version{};
    bool m_usable = false;
    bool m_windows8 = false;
    bool m_useVideoMemory = true;
    bool m_vppUsed = false;
    bool m_bitstreamAllocated = false;
    bool m_allocatorFramesAllocated = false;
    bool m_sessionOpen = false;
    QString m_probeFailure;

    std::unique_ptr<MFXVideoSession> m_session;
    std::unique_ptr<MFXVideoENCODE> m_encoder;
    std::unique_ptr<MFXVideoVPP> m_vpp;
    mfxVideoParam m_encParams{};
    mfxVideoParam m_vppParams{};
    mfxVideoParam m_queryParams{};
    std::unique_ptr<FrameAllocator> m_allocator;
    mfxHDL m_deviceHandle = nullptr;
    mfxFrameAllocResponse m_encResponse{};
    mfxFrameAllocResponse m_vppInResponse{};
    std::vector<mfxFrameSurface1 *> m_encPool;     // encoder input, or VPP output
    std::vector<mfxFrameSurface1 *> m_vppInPool;
    mfxBitstream m_bitstream{};
    std::vector<mfxU8> m_bitstreamBuffer;
    mfxSyncPoint m_syncPoint = nullptr;
    mfxU8 m_sps[100] = {};
    mfxU8 m_pps[100] = {};
    mfxU16 m_spsLength = 0;
    mfxU16 m_ppsLength = 0;
    mfxU32 m_doNotUse[4] = {};
    mfxExtVPPDoNotUse m_vppDoNotUse{};
    mfxExtBuffer *m_vppExt[1] = {};
    mfxExtCodingOption m_codingOption{};
    mfxExtCodingOption2 m_codingOption2{};
    mfxExtBuffer *m_encExt[2] = {};
};
