/*
 * Drives a Media SDK H.264 encoder, with an optional VPP stage in front that converts and scales
 * BGRA. The constructor probes for a session and records route and version; Init reopens that
 * route, settles the input format, allocates surface pools and stores SPS and PPS. Each frame is
 * written to a free surface, passed through VPP if used, and ends in encodeSurface, which waits
 * for the result and copies it out. Surfaces, allocator, session and device depend on each other,
 * so Close takes them down in a set order.
 */
#include "encoder/core/QSVEncoderImpl.h"

#include "encoder/core/IScreenEncoder.h"
#include "encoder/core/sysmem_allocator.h"
#include "encoder/core/vaapi_allocator.h"
#include "kits/logger.h"
#include "platform/osversion.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>
#include <QThread>

#include <cstring>

namespace {
const char kFile[] = "encoder/core/QSVEncoderImpl";

// Media SDK routes on this system: the VA-API one, and whichever the
// dispatcher finds (the second try).
constexpr mfxIMPL kImplViaVaapi = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_VAAPI;
constexpr mfxIMPL kImplAnyRoute = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_ANY;

QMutex g_backendsMutex;
QsvBackends g_backends;

// Returns a copy in which each hook left empty has its real default. An encoder keeps its copy for
// life, so a later setQsvBackends affects only objects made afterwards.
QsvBackends currentBackends()
{
    QMutexLocker lock(&g_backendsMutex);
    QsvBackends b = g_backends;
    if (!b.makeSession)
        b.makeSession = [] { return new MFXVideoSession; };
    if (!b.makeEncoder)
        b.makeEncoder = [](mfxSession s) { return new MFXVideoENCODE(s); };
    if (!b.makeVpp)
        b.makeVpp = [](mfxSession s) { return new MFXVideoVPP(s); };
    if (!b.createDevice)
        b.createDevice = createVADevice;
    if (!b.releaseDevices)
        b.releaseDevices = releaseDevices;
    return b;
}

// Rounds up to a multiple: 1080 to 16 gives 1088, 1366 to 64 gives 1408, and 1920 stays 1920.
mfxU16 alignTo(int value, int to) { return mfxU16((value + to - 1) / to * to); }

bool isVersion(const mfxVersion &v, int major, int minor) { return v.Major == major && v.Minor == minor; }

QString versionText(const mfxVersion &v) { return QStringLiteral("%1.%2").arg(v.Major).arg(v.Minor); }

// Media SDK recognises an extension buffer by the id and size in its header. The zeroed fields
// leave the remaining choices to the library.
template <typename T> void initExtBuffer(T *buffer, mfxU32 id)
{
    std::memset(buffer, 0, sizeof *buffer);
    buffer->Header.BufferId = id;
    buffer->Header.BufferSz = sizeof *buffer;
}

// Annex B needs a start code before each parameter set.
int appendParameterSet(const mfxU8 *set, int length, mfxU8 *out, int at, int capacity)
{
    static const mfxU8 startCode[4] = {0, 0, 0, 1};
    // Both the three-byte and the four-byte start code count, so a set that already has one is
    // copied as it is.
    const bool hasStart = length >= 4 && ((set[0] == 0 && set[1] == 0 && set[2] == 1)
                                          || (set[0] == 0 && set[1] == 0 && set[2] == 0 && set[3] == 1));
    const int need = length + (hasStart ? 0 : 4);
    // A set that does not fit is left out whole and the position stays the same. Otherwise 20
    // bytes without a start code at position 0 return 24.
    if (at + need > capacity)
        return at;
    if (!hasStart) {
        std::memcpy(out + at, startCode, 4);
        at += 4;
    }
    std::memcpy(out + at, set, size_t(length));
    return at + length;
}
} // namespace

void setQsvBackends(const QsvBackends &backends)
{
    QMutexLocker lock(&g_backendsMutex);
    g_backends = backends;
}

// Probing happens here, so isUsable and probeFailure have their answer as soon as the object
// exists.
QSVEncoderImpl::QSVEncoderImpl() : m_backends(currentBackends())
{
    m_useVideoMemory = m_backends.videoMemory.value_or(true);
    probe();
}

QSVEncoderImpl::~QSVEncoderImpl() { Close(); }

// Tries up to two routes and keeps the first that opens. A second route is tried only when the
// first gave no session, not when its version was refused: a first session reporting 1.25 ends the
// search as unusable.
void QSVEncoderImpl::probe()
{
    m_windows8 = platform::isWindows8OrLater();
    QStringList failures;
    // One try: Init, then QueryVersion and Close, so no session stays open.
    auto attempt = [&](mfxIMPL impl) {
        std::unique_ptr<MFXVideoSession> session(m_backends.makeSession());
        // 1.0 is the lowest version asked for; QueryVersion then replaces it with the one the
        // session really has.
        mfxVersion ver{};
        ver.Major = 1;
        ver.Minor = 0;
        const mfxStatus st = session->Init(impl, &ver);
        if (st != MFX_ERR_NONE) {
            // Every failed route is noted, so that the final reason can name them all.
            failures << QStringLiteral("impl 0x%1: %2 %3").arg(impl, 0, 16).arg(int(st)).arg(mfxStatusText(st));
            return false;
        }
        session->QueryVersion(&ver);
        session->Close();
        m_impl = impl;
        m_version = ver;
        return true;
    };

    bool found = false;
    QString refused;
    if (m_windows8) {
        if (attempt(kImplViaVaapi)) {
            found = true;
            m_usable = !isVersion(m_version, 1, 25);
            LOG_DEBUG().noquote() << QStringLiteral("dx1: %1").arg(versionText(m_version));
        }
    } else if (attempt(kImplAnyRoute)) {
        found = true;
        m_usable = !(isVersion(m_version, 1, 8) || isVersion(m_version, 1, 11) || isVersion(m_version, 1, 17)
                     || isVersion(m_version, 1, 25));
        LOG_DEBUG().noquote() << QStringLiteral("dx2: %1").arg(versionText(m_version));
    }
    if (!found && attempt(kImplAnyRoute)) {
        found = true;
        m_usable = !isVersion(m_version, 1, 25);
        LOG_DEBUG().noquote() << QStringLiteral("dx3: %1").arg(versionText(m_version));
    }
    // A session that never opened and a runtime version that was refused give different reasons.
    if (!found)
        m_probeFailure = QStringLiteral("no hardware session (%1)").arg(failures.join(QStringLiteral("; ")));
    else if (!m_usable)
        m_probeFailure = QStringLiteral("Media SDK runtime %1 is not supported").arg(versionText(m_version));
}

// Describes a low-delay stream. It clears the structure first, so it can be called again with
// another format, as Init does when falling back to NV12.
void QSVEncoderImpl::fillEncoderParams(const QSVEncodeParams &p, bool videoMemory, mfxVideoParam *v)
{
    std::memset(v, 0, sizeof *v);
    const bool rgb4 = p.fourCC == MFX_FOURCC_RGB4;
    v->mfx.CodecId = MFX_CODEC_AVC;
    v->mfx.TargetUsage = p.targetUsage;
    v->mfx.TargetKbps = p.targetKbps;
    v->mfx.RateControlMethod = MFX_RATECONTROL_VBR;
    // A distance of 1 between reference frames means no B-frames, so no frame waits for a later
    // one.
    v->mfx.GopRefDist = 1;
    v->mfx.GopOptFlag = MFX_GOP_STRICT;
    v->mfx.NumSlice = 1;
    v->mfx.NumRefFrame = 1;
    mfxFrameInfo &fi = v->mfx.FrameInfo;
    fi.FrameRateExtN = p.frameRateN;
    fi.FrameRateExtD = p.frameRateD;
    fi.FourCC = p.fourCC;
    fi.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    fi.ChromaFormat = rgb4 ? MFX_CHROMAFORMAT_YUV444 : MFX_CHROMAFORMAT_YUV420;
    fi.CropX = 0;
    fi.CropY = 0;
    // The visible width is the output width; only the surface is aligned.
    fi.CropW = p.width;
    fi.CropH = p.height;
    // An output 1366 wide gets a surface of 1376 as RGB4 and 1408 as NV12, while the crop keeps
    // 1366 visible.
    fi.Width = rgb4 ? alignTo(p.width, 16) : alignTo(p.width, 64);
    fi.Height = alignTo(p.height, 16);
    // One operation in flight at a time, which fits encodeSurface waiting for each frame.
    v->AsyncDepth = 1;
    // Must agree with the allocator chosen in Init, since the pools' surfaces come from there.
    v->IOPattern = videoMemory ? MFX_IOPATTERN_IN_VIDEO_MEMORY : MFX_IOPATTERN_IN_SYSTEM_MEMORY;
}

// Input is BGRA at source size and output is NV12 at encoded size; the difference between the two
// crops is what makes VPP scale.
void QSVEncoderImpl::fillVppParams(const QSVEncodeParams &p, bool videoMemory, mfxVideoParam *v)
{
    std::memset(v, 0, sizeof *v);
    v->AsyncDepth = 1;
    mfxFrameInfo &in = v->vpp.In;
    in.FourCC = MFX_FOURCC_RGB4;
    in.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    in.CropW = p.srcWidth;
    in.CropH = p.srcHeight;
    in.Width = alignTo(p.srcWidth, 64);
    in.Height = alignTo(p.srcHeight, 16);
    // Input and output rates are equal, so VPP does no frame rate conversion and neither drops nor
    // repeats frames.
    in.FrameRateExtN = 60;
    in.FrameRateExtD = 1;
    in.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    mfxFrameInfo &out = v->vpp.Out;
    out.FourCC = MFX_FOURCC_NV12;
    out.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
    out.CropW = p.width;
    out.CropH = p.height;
    out.Width = alignTo(p.width, 64);
    out.Height = alignTo(p.height, 16);
    out.FrameRateExtN = 60;
    out.FrameRateExtD = 1;
    out.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    v->IOPattern = videoMemory ? MFX_IOPATTERN_IN_VIDEO_MEMORY | MFX_IOPATTERN_OUT_VIDEO_MEMORY
                               : MFX_IOPATTERN_IN_SYSTEM_MEMORY | MFX_IOPATTERN_OUT_SYSTEM_MEMORY;
}

// Opens everything in order of dependence: allocator, session, encoder query, optional VPP,
// surface pools, encoder, headers, bitstream buffer. A failure returns at once and leaves what was
// opened, so Close must follow. params and *directInput are also outputs: the format may change to
// NV12 and the input mode is rewritten.
mfxStatus QSVEncoderImpl::Init(QSVEncodeParams *params, int *directInput)
{
    if (!params || !directInput)
        return MFX_ERR_NULL_PTR;
    if (m_sessionOpen)
        return MFX_ERR_UNDEFINED_BEHAVIOR;
    if (!m_usable)
        return MFX_ERR_UNSUPPORTED;
    // Video memory needs the VA-API allocator and system memory the plain one; the same flag
    // selects the IO patterns.
    if (m_useVideoMemory)
        m_allocator.reset(new VAAPIFrameAllocator);
    else
        m_allocator.reset(new SysMemFrameAllocator);
    m_session.reset(m_backends.makeSession());
    // A copy is passed, so the version found by the probe stays as it was.
    mfxVersion ver = m_version;
    mfxStatus st = initSession(m_impl, &ver, m_session.get(), m_allocator->callbacks(), &m_deviceHandle,
                               m_backends.createDevice);
    if (st != MFX_ERR_NONE)
        return st;
    m_sessionOpen = true;
    // The handle is known only after initSession, and the allocator needs it before the pools are
    // allocated.
    m_allocator->setDeviceHandle(m_deviceHandle);

    m_encoder.reset(m_backends.makeEncoder(*m_session));
    fillEncoderParams(*params, m_useVideoMemory, &m_encParams);
    // Query writes corrected values back into the same structure, so those are what the later
    // calls use.
    st = m_encoder->Query(&m_encParams, &m_encParams);
    // Incompatible parameters that Query has corrected are accepted. Any other status, warnings
    // such as partial acceleration included, leads to NV12; the second Query fails only on errors.
    if (st != MFX_ERR_NONE && st != MFX_WRN_INCOMPATIBLE_VIDEO_PARAM) {
        LOG_DEBUG() << " switch to nv12";
        params->fourCC = MFX_FOURCC_NV12;
        fillEncoderParams(*params, m_useVideoMemory, &m_encParams);
        st = m_encoder->Query(&m_encParams, &m_encParams);
        if (st < MFX_ERR_NONE) {
            printMfxStatus(st, kFile, __LINE__);
            return st;
        }
    }

    // Measured on the output: 1920 x 1080 is 2,073,600 pixels and takes I420 from the caller,
    // while 3840 x 2160 is 8,294,400 and goes through VPP.
    const long long pixels = (long long)params->width * params->height;
    if (params->fourCC == MFX_FOURCC_RGB4) {
        *directInput = 1;
        m_vppUsed = false;
    } else if (pixels <= kLargestDirectNv12) {
        *directInput = 0;
        m_vppUsed = false;
    } else {
        *directInput = 1;
        // VPP takes BGRA at source size, so the caller is told to send frames directly although
        // the encoder itself reads NV12.
        m_vppUsed = true;
    }

    if (m_vppUsed) {
        m_vpp.reset(m_backends.makeVpp(*m_session));
        fillVppParams(*params, m_useVideoMemory, &m_vppParams);
        // Names the optional filters VPP must leave out, so that it only converts and scales.
        initExtBuffer(&m_vppDoNotUse, MFX_EXTBUFF_VPP_DONOTUSE);
        m_doNotUse[0] = MFX_EXTBUFF_VPP_DENOISE;
        m_doNotUse[1] = MFX_EXTBUFF_VPP_SCENE_ANALYSIS;
        m_doNotUse[2] = MFX_EXTBUFF_VPP_DETAIL;
        m_doNotUse[3] = MFX_EXTBUFF_VPP_PROCAMP;
        m_vppDoNotUse.NumAlg = 4;
        // The parameters keep pointers to this list and its header, so both are members and
        // outlive Init.
        m_vppDoNotUse.AlgList = m_doNotUse;
        m_vppExt[0] = &m_vppDoNotUse.Header;
        m_vppParams.ExtParam = m_vppExt;
        m_vppParams.NumExtParam = 1;
        st = m_vpp->Init(&m_vppParams);
        if (st < MFX_ERR_NONE) {
            printMfxStatus(st, kFile, __LINE__);
            return st;
        }
        st = allocateVppPools();
    } else {
        st = allocateEncoderPool();
    }
    if (st < MFX_ERR_NONE)
        return st;

    // Turns off optional SEI, VUI and delimiter data to keep the stream small. The buffers are
    // attached only now, after Query and the pool requests have used the plain parameters.
    initExtBuffer(&m_codingOption, MFX_EXTBUFF_CODING_OPTION);
    m_codingOption.RecoveryPointSEI = MFX_CODINGOPTION_OFF;
    m_codingOption.VuiVclHrdParameters = MFX_CODINGOPTION_OFF;
    m_codingOption.RefPicMarkRep = MFX_CODINGOPTION_OFF;
    m_codingOption.AUDelimiter = MFX_CODINGOPTION_OFF;
    m_codingOption.PicTimingSEI = MFX_CODINGOPTION_OFF;
    m_codingOption.VuiNalHrdParameters = MFX_CODINGOPTION_OFF;
    m_codingOption.SingleSeiNalUnit = MFX_CODINGOPTION_ON;
    initExtBuffer(&m_codingOption2, MFX_EXTBUFF_CODING_OPTION2);
    // The PPS is not repeated in the stream, so a receiver depends on the one handed out through
    // params->header.
    m_codingOption2.RepeatPPS = MFX_CODINGOPTION_OFF;
    m_encExt[0] = &m_codingOption.Header;
    m_encExt[1] = &m_codingOption2.Header;
    m_encParams.ExtParam = m_encExt;
    m_encParams.NumExtParam = 2;
    st = m_encoder->Init(&m_encParams);
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }

    mfxExtCodingOptionSPSPPS spspps;
    initExtBuffer(&spspps, MFX_EXTBUFF_CODING_OPTION_SPSPPS);
    // GetVideoParam fills these arrays and replaces the two sizes with the real lengths.
    spspps.SPSBuffer = m_sps;
    spspps.SPSBufSize = sizeof m_sps;
    spspps.PPSBuffer = m_pps;
    spspps.PPSBufSize = sizeof m_pps;
    mfxExtBuffer *queryExt[1] = {&spspps.Header};
    std::memset(&m_queryParams, 0, sizeof m_queryParams);
    m_queryParams.ExtParam = queryExt;
    m_queryParams.NumExtParam = 1;
    st = m_encoder->GetVideoParam(&m_queryParams);
    // queryExt and spspps are locals, so the member must not keep pointing at them after Init
    // returns.
    m_queryParams.ExtParam = nullptr;
    m_queryParams.NumExtParam = 0;
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    // Limits the reported length to the array, because it sets how many bytes are copied below.
    m_spsLength = qMin<mfxU16>(spspps.SPSBufSize, sizeof m_sps);
    m_ppsLength = qMin<mfxU16>(spspps.PPSBufSize, sizeof m_pps);
    if (m_spsLength && m_ppsLength && params->header && params->headerLength) {
        // The limit equals QSVEncoder::kHeaderCapacity, so params->header has to point to at least
        // 1024 bytes. The PPS goes right behind the SPS.
        int at = appendParameterSet(m_sps, m_spsLength, params->header, 0, 1024);
        at = appendParameterSet(m_pps, m_ppsLength, params->header, at, 1024);
        *params->headerLength = at;
    }

    std::memset(&m_bitstream, 0, sizeof m_bitstream);
    // The multiplier scales the 16-bit size field, and 0 counts as 1. A size of 1250 with
    // multiplier 2 gives 2,500,000 bytes.
    const size_t multiplier = m_queryParams.mfx.BRCParamMultiplier ? m_queryParams.mfx.BRCParamMultiplier : 1;
    const size_t capacity = size_t(m_queryParams.mfx.BufferSizeInKB) * multiplier * 1000;
    try {
        // Running out of memory becomes a status, so the caller can handle it like any other Init
        // failure.
        m_bitstreamBuffer.assign(capacity, 0);
    } catch (const std::bad_alloc &) {
        printMfxStatus(MFX_ERR_MEMORY_ALLOC, kFile, __LINE__);
        return MFX_ERR_MEMORY_ALLOC;
    }
    m_bitstream.Data = m_bitstreamBuffer.data();
    m_bitstream.MaxLength = mfxU32(capacity);
    // Set last, and tested by both encode methods, so it marks the whole Init as complete.
    m_bitstreamAllocated = true;
    return MFX_ERR_NONE;
}

mfxStatus QSVEncoderImpl::allocateEncoderPool()
{
    mfxFrameAllocRequest request;
    std::memset(&request, 0, sizeof request);
    mfxStatus st = m_encoder->QueryIOSurf(&m_encParams, &request);
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    request.Type |= 0x2000;  // the application writes the frames
    // Adds AsyncDepth, normally 1, to the suggestion: 3 becomes 4. The extra surface leaves one to
    // fill while the encoder still holds others.
    request.NumFrameSuggested = mfxU16(request.NumFrameSuggested + m_encParams.AsyncDepth);
    st = m_allocator->Alloc(&request, &m_encResponse);
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    m_allocatorFramesAllocated = true;
    for (int i = 0; i < m_encResponse.NumFrameActual; ++i) {
        // The pool owns this descriptor, while the pixels belong to the allocator and are found
        // through MemId. Data pointers stay null until Lock.
        auto *s = new mfxFrameSurface1;
        std::memset(s, 0, sizeof *s);
        s->Info = m_encParams.mfx.FrameInfo;
        s->Data.MemId = m_encResponse.mids[i];
        m_encPool.push_back(s);
    }
    return MFX_ERR_NONE;
}

// Sets up two pools: one that the CPU fills with BGRA for VPP, and one that VPP writes and the
// encoder reads.
mfxStatus QSVEncoderImpl::allocateVppPools()
{
    mfxFrameAllocRequest encRequest;
    std::memset(&encRequest, 0, sizeof encRequest);
    mfxStatus st = m_encoder->QueryIOSurf(&m_encParams, &encRequest);
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    mfxFrameAllocRequest vppRequest[2];
    std::memset(vppRequest, 0, sizeof vppRequest);
    st = m_vpp->QueryIOSurf(&m_vppParams, vppRequest);
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    encRequest.Type |= MFX_MEMTYPE_FROM_VPPOUT;
    // VPP output and encoder input share these surfaces, so both needs are added: 3 for the
    // encoder and 2 for VPP ask for 5.
    encRequest.NumFrameSuggested = mfxU16(encRequest.NumFrameSuggested + vppRequest[1].NumFrameSuggested);
    vppRequest[0].Type |= 0x2000;
    st = m_allocator->Alloc(&vppRequest[0], &m_vppInResponse);
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    st = m_allocator->Alloc(&encRequest, &m_encResponse);
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    m_allocatorFramesAllocated = true;
    for (int i = 0; i < m_vppInResponse.NumFrameActual; ++i) {
        auto *s = new mfxFrameSurface1;
        std::memset(s, 0, sizeof *s);
        s->Info = m_vppParams.vpp.In;
        s->Data.MemId = m_vppInResponse.mids[i];
        m_vppInPool.push_back(s);
    }
    for (int i = 0; i < m_encResponse.NumFrameActual; ++i) {
        auto *s = new mfxFrameSurface1;
        std::memset(s, 0, sizeof *s);
        // These surfaces carry VPP's output description, NV12 at encoded size, which is what the
        // encoder reads.
        s->Info = m_vppParams.vpp.Out;
        s->Data.MemId = m_encResponse.mids[i];
        m_encPool.push_back(s);
    }
    return MFX_ERR_NONE;
}

// Returns an unused surface with its memory mapped, or null with the reason in *st. The caller
// must unlock it before giving it to VPP or the encoder.
mfxFrameSurface1 *QSVEncoderImpl::lockFreeSurface(std::vector<mfxFrameSurface1 *> &pool, mfxStatus *st)
{
    const int index = findFreeSurface(pool.data(), int(pool.size()));
    if (index < 0) {
        *st = MFX_ERR_MEMORY_ALLOC;
        printMfxStatus(*st, kFile, __LINE__);
        return nullptr;
    }
    mfxFrameSurface1 *s = pool[size_t(index)];
    *st = m_allocator->Lock(s->Data.MemId, &s->Data);
    if (*st != MFX_ERR_NONE) {
        printMfxStatus(*st, kFile, __LINE__);
        return nullptr;
    }
    return s;
}

mfxStatus QSVEncoderImpl::EncodeBGRA(const mfxU8 *bgra, mfxU8 *out, int *outLen, bool requestKeyFrame)
{
    if (!m_bitstreamAllocated || !bgra)
        return MFX_ERR_NOT_INITIALIZED;
    // Source rows are packed at the visible width, not the aligned one: 1366 pixels give 5464
    // bytes.
    const int srcStride = (m_vppUsed ? m_vppParams.vpp.In.CropW : m_encParams.mfx.FrameInfo.CropW) * 4;
    mfxStatus st = MFX_ERR_NONE;
    if (!m_vppUsed) {
        mfxFrameSurface1 *s = lockFreeSurface(m_encPool, &st);
        if (!s)
            return st;
        loadBgraSurface(bgra, srcStride, s);
        // Unmapped before encoding, since the device must not work on a surface that the CPU still
        // has mapped.
        m_allocator->Unlock(s->Data.MemId, &s->Data);
        return encodeSurface(s, requestKeyFrame, out, outLen);
    }
    mfxFrameSurface1 *in = lockFreeSurface(m_vppInPool, &st);
    if (!in)
        return st;
    loadBgraSurface(bgra, srcStride, in);
    m_allocator->Unlock(in->Data.MemId, &in->Data);
    // Not locked, because VPP writes this surface and the CPU never touches it.
    const int outIndex = findFreeSurface(m_encPool.data(), int(m_encPool.size()));
    if (outIndex < 0) {
        printMfxStatus(MFX_ERR_MEMORY_ALLOC, kFile, __LINE__);
        return MFX_ERR_MEMORY_ALLOC;
    }
    mfxFrameSurface1 *vppOut = m_encPool[size_t(outIndex)];
    mfxSyncPoint vppSync = nullptr;
    for (;;) {
        // A busy device is retried after a millisecond. vppSync is not waited for: within one
        // session Media SDK makes the encoder wait for the VPP output it depends on.
        st = m_vpp->RunFrameVPPAsync(in, vppOut, nullptr, &vppSync);
        if (st != MFX_WRN_DEVICE_BUSY)
            break;
        QThread::msleep(1);
    }
    // VPP took the frame but has no output yet. That is not an error, and *outLen keeps the
    // caller's value.
    if (st == MFX_ERR_MORE_DATA)
        return MFX_ERR_NONE;
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    // Key-frame requests hold here as well: a receiver that lost packets needs one.
    return encodeSurface(vppOut, requestKeyFrame, out, outLen);
}

// Used when Init set *directInput to 0. The planes must already have the output size, as they go
// into an encoder surface with no scaling.
mfxStatus QSVEncoderImpl::EncodeI420(const mfxU8 *const planes[3], const int strides[3], mfxU8 *out,
                                     int *outLen, bool requestKeyFrame)
{
    if (!m_bitstreamAllocated || !planes)
        return MFX_ERR_NOT_INITIALIZED;
    mfxStatus st = MFX_ERR_NONE;
    mfxFrameSurface1 *s = lockFreeSurface(m_encPool, &st);
    if (!s)
        return st;
    loadI420Surface(planes, strides, s);
    m_allocator->Unlock(s->Data.MemId, &s->Data);
    return encodeSurface(s, requestKeyFrame, out, outLen);
}

// Submits one surface, waits for its bitstream and copies that to out. Success without data is
// possible, so the caller must look at *outLen as well as the status.
mfxStatus QSVEncoderImpl::encodeSurface(mfxFrameSurface1 *surface, bool requestKeyFrame, mfxU8 *out, int *outLen)
{
    mfxEncodeCtrl keyFrame;
    std::memset(&keyFrame, 0, sizeof keyFrame);
    keyFrame.FrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_IDR;
    // A null control lets the encoder choose the frame type. keyFrame is a local, which is enough
    // because the wait for the result happens in this same method.
    mfxEncodeCtrl *control = requestKeyFrame ? &keyFrame : nullptr;
    if (requestKeyFrame) {
        LOG_DEBUG() << "requestKeyFrame !!!";
    }

    m_syncPoint = nullptr;
    mfxStatus st = MFX_ERR_NONE;
    QElapsedTimer waiting;
    waiting.start();
    for (;;) {
        st = m_encoder->EncodeFrameAsync(control, surface, &m_bitstream, &m_syncPoint);
        // A warning without a sync point means that the frame was not accepted, so it is sent
        // again. A warning with one was accepted, and errors are negative; both leave the loop.
        if (st > MFX_ERR_NONE && !m_syncPoint) {
            // A device that stays busy must not hold the capture loop for ever.
            if (waiting.elapsed() > qint64(kSyncWaitMs)) {
                st = MFX_ERR_DEVICE_FAILED;
                printMfxStatus(st, kFile, __LINE__);
                return st;
            }
            if (st == MFX_WRN_DEVICE_BUSY)
                QThread::msleep(1);
            continue;
        }
        break;
    }
    // The encoder kept the frame and wants more input, so there is nothing to wait for or copy.
    if (st == MFX_ERR_MORE_DATA)
        return MFX_ERR_NONE;
    if (st < MFX_ERR_NONE) {
        // Anything else is a failure: the capture loop then takes the software encoder.
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    st = m_session->SyncOperation(m_syncPoint, kSyncWaitMs);
    if (st < MFX_ERR_NONE) {
        printMfxStatus(st, kFile, __LINE__);
        return st;
    }
    const mfxU32 length = m_bitstream.DataLength;
    if (length) {
        // Two limits apply: the caller's buffer of 3,145,728 bytes, and the end of our own
        // bitstream buffer. A frame beyond either is logged and left out, and the status stays
        // MFX_ERR_NONE.
        if (length > mfxU32(kScreenEncoderOutputCapacity) || m_bitstream.DataOffset + length > m_bitstream.MaxLength) {
            LOG_ERROR().noquote() << QString::asprintf("Frame too large for buffer (size: %d needed: %u)",
                                                       kScreenEncoderOutputCapacity, unsigned(length));
        } else if (out && outLen) {
            std::memcpy(out, m_bitstream.Data + m_bitstream.DataOffset, length);
            *outLen = int(length);
        }
    }
    // The encoder appends after existing data, so without this reset the next frame would follow
    // the old one and the buffer would fill up. It also runs when the frame was not copied.
    m_bitstream.DataLength = 0;
    m_bitstream.DataOffset = 0;
    return MFX_ERR_NONE;
}

// Deletes the descriptors only; the memory behind MemId is given back by the allocator's Free.
void QSVEncoderImpl::freePool(std::vector<mfxFrameSurface1 *> &pool)
{
    for (mfxFrameSurface1 *s : pool)
        delete s;
    pool.clear();
}

// Encoder and VPP close first because they may still hold surfaces; then the surfaces are freed
// while allocator and device still exist. Every step tests its object, so this works after a
// partial Init, and the destructor can call it again.
void QSVEncoderImpl::Close()
{
    if (m_encoder) {
        m_encoder->Close();
        m_encoder.reset();
    }
    if (m_vpp) {
        m_vpp->Close();
        m_vpp.reset();
    }
    if (m_allocator) {
        // A null list means that Alloc never filled this response, as with the VPP input pool when
        // VPP is not used.
        if (m_vppInResponse.mids)
            m_allocator->Free(&m_vppInResponse);
        if (m_encResponse.mids)
            m_allocator->Free(&m_encResponse);
    }
    m_allocatorFramesAllocated = false;
    freePool(m_vppInPool);
    freePool(m_encPool);
    m_bitstreamBuffer.clear();
    m_bitstreamBuffer.shrink_to_fit();
    m_bitstreamAllocated = false;
    m_vppUsed = false;
    // The session goes before the device it runs on.
    if (m_session) {
        m_session->Close();
        m_session.reset();
    }
    m_allocator.reset();
    // Devices are released only if initSession handed one out. Clearing the handle afterwards
    // keeps a second Close from releasing them again.
    if (m_deviceHandle)
        m_backends.releaseDevices();
    m_deviceHandle = nullptr;
    m_sessionOpen = false;
}
