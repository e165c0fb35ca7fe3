/*
 * Answers Media SDK calls from a shared Script and records the calls there. A test fills in the
 * script, passes it to install(), runs the encoder, then reads the records back through script().
 * Session must be given the frame allocator before frames are encoded, because Encode reads each
 * recorded surface through it. Encode::Init must come before GetVideoParam, which hands back the
 * stored parameters. The work is done inside the calls themselves, so sync points are mere tokens.
 */
#pragma once
// A scripted Media SDK for the Quick Sync encoder's tests: session, encoder
// and VPP objects that answer as the script says and record what they were
// given. The hardware this needs is missing on most test machines.

#include "encoder/core/QSVEncoderImpl.h"

#include <mfxvideo++.h>

#include <QByteArray>
#include <QList>
#include <QMap>

#include <cstring>
#include <vector>

namespace fakemfx {

struct Step {
    mfxStatus status = MFX_ERR_NONE;
    bool sync = true;  // hands out a sync point
};

struct Script {
    // Session Init results by implementation; missing: MFX_ERR_UNSUPPORTED.
    QMap<mfxIMPL, mfxStatus> initResults;
    // Minor comes first in mfxVersion, so this is API 1.35.
    mfxVersion version{{35, 1}};
    bool rejectRgb4 = false;
    // Used up from the front, one per EncodeFrameAsync call: with two steps, the third call gets
    // the default.
    QList<Step> encodeSteps;  // then MFX_ERR_NONE with a sync point
    mfxU16 bufferSizeInKB = 4000;
    // The length is given because the data starts with zero bytes; without it QByteArray would
    // stop at the first one and be empty.
    QByteArray frame = QByteArray("\x00\x00\x00\x01\x65\x88\x84\x00", 8);
    QByteArray sps = QByteArray("\x00\x00\x00\x01\x67\x42\xc0\x28", 8);
    QByteArray pps = QByteArray("\x00\x00\x00\x01\x68\xce\x3c\x80", 8);

    // What happened.
    QList<mfxIMPL> initCalls;
    int deviceCreations = 0;
    int deviceReleases = 0;
    mfxFrameAllocator *allocator = nullptr;
    // These parameter copies are shallow: ExtParam still points at the caller's buffers, which may
    // be gone when a test looks.
    QList<mfxVideoParam> queried;
    mfxVideoParam initialised{};
    mfxVideoParam vppInitialised{};
    bool vppCreated = false;
    int encodeCalls = 0;
    QList<mfxU16> frameTypes;       // the control's FrameType per call (0: none)
    QList<QByteArray> surfacesSeen; // the visible area of each encoded surface, row after row
    QList<mfxU32> fourccsSeen;
    int vppRuns = 0;
};

Script &script();

// Reads the visible area of a surface through the session's allocator.
QByteArray visibleBytes(mfxFrameSurface1 *surface);

class Session : public MFXVideoSession {
public:
    mfxStatus Init(mfxIMPL impl, mfxVersion *ver) override
    {
        script().initCalls.append(impl);
        // An implementation absent from the map is refused, so a test lists just those that should
        // work. The attempt is recorded either way, which shows the order of fallbacks.
        const mfxStatus st = script().initResults.value(impl, MFX_ERR_UNSUPPORTED);
        if (st == MFX_ERR_NONE) {
            m_impl = impl;
            if (ver)
                *ver = script().version;
        }
        return st;
    }
    mfxStatus Close() override { return MFX_ERR_NONE; }
    mfxStatus QueryIMPL(mfxIMPL *impl) override
    {
        *impl = m_impl;
        return MFX_ERR_NONE;
    }
    mfxStatus QueryVersion(mfxVersion *v) override
    {
        *v = script().version;
        return MFX_ERR_NONE;
    }
    mfxStatus SetHandle(mfxHandleType, mfxHDL) override { return MFX_ERR_NONE; }
    mfxStatus SetFrameAllocator(mfxFrameAllocator *allocator) override
    {
        // visibleBytes() locks surfaces with this allocator; while it is null, recorded surfaces
        // come out as empty arrays.
        script().allocator = allocator;
        return MFX_ERR_NONE;
    }
    // Nothing to wait for: EncodeFrameAsync has already filled the bitstream.
    mfxStatus SyncOperation(mfxSyncPoint, mfxU32) override { return MFX_ERR_NONE; }

private:
    mfxIMPL m_impl = 0;
};

class Encode : public MFXVideoENCODE {
public:
    explicit Encode(mfxSession s) : MFXVideoENCODE(s) {}
    mfxStatus Query(mfxVideoParam *in, mfxVideoParam *out) override
    {
        // Recorded before the RGB4 check, so refused queries are in the list too.
        script().queried.append(*in);
        if (script().rejectRgb4 && in->mfx.FrameInfo.FourCC == MFX_FOURCC_RGB4)
            return MFX_ERR_INVALID_VIDEO_PARAM;
        // Callers may pass the same struct as input and output.
        if (out != in)
            *out = *in;
        return MFX_ERR_NONE;
    }
    mfxStatus QueryIOSurf(mfxVideoParam *par, mfxFrameAllocRequest *request) override
    {
        std::memset(request, 0, sizeof *request);
        request->Info = par->mfx.FrameInfo;
        request->Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_ENCODE
            | (par->IOPattern & MFX_IOPATTERN_IN_VIDEO_MEMORY ? MFX_MEMTYPE_VIDEO_MEMORY_ENCODER_TARGET
                                                               : MFX_MEMTYPE_SYSTEM_MEMORY);
        request->NumFrameMin = 1;
        request->NumFrameSuggested = 2;
        return MFX_ERR_NONE;
    }
    mfxStatus Init(mfxVideoParam *par) override
    {
        script().initialised = *par;
        return MFX_ERR_NONE;
    }
    mfxStatus Close() override { return MFX_ERR_NONE; }
    mfxStatus GetVideoParam(mfxVideoParam *par) override
    {
        // Returns what Init stored, with only the buffer size replaced by the script's.
        par->mfx = script().initialised.mfx;
        par->mfx.BufferSizeInKB = script().bufferSizeInKB;
        for (int i = 0; i < par->NumExtParam; ++i) {
            if (par->ExtParam[i]->BufferId != MFX_EXTBUFF_CODING_OPTION_SPSPPS)
                continue;
            // SPSBuffer and PPSBuffer must already point to enough room for the scripted sets, 8
            // bytes each by default. The size fields are then overwritten with the lengths
            // written.
            auto *h = reinterpret_cast<mfxExtCodingOptionSPSPPS *>(par->ExtParam[i]);
            std::memcpy(h->SPSBuffer, script().sps.constData(), size_t(script().sps.size()));
            h->SPSBufSize = mfxU16(script().sps.size());
            std::memcpy(h->PPSBuffer, script().pps.constData(), size_t(script().pps.size()));
            h->PPSBufSize = mfxU16(script().pps.size());
        }
        return MFX_ERR_NONE;
    }
    mfxStatus EncodeFrameAsync(mfxEncodeCtrl *ctrl, mfxFrameSurface1 *surface, mfxBitstream *bs,
                               mfxSyncPoint *syncp) override
    {
        Script &s = script();
        ++s.encodeCalls;
        const Step step = s.encodeSteps.isEmpty() ? Step() : s.encodeSteps.takeFirst();
        // A step with sync false and a status other than MFX_ERR_NONE, such as a busy device,
        // leaves no record, so a retried frame is listed once. An error step with sync left true
        // is recorded although no output follows. Recording reads the surface, so a call with a
        // null surface needs a step of the first kind.
        if (step.status == MFX_ERR_NONE || step.sync) {
            s.frameTypes.append(ctrl ? ctrl->FrameType : 0);
            s.fourccsSeen.append(surface->Info.FourCC);
            s.surfacesSeen.append(visibleBytes(surface));
        }
        // Warnings are positive and errors negative, so a warning with a sync point still delivers
        // a frame and is returned at the end.
        if (step.status < MFX_ERR_NONE || !step.sync)
            return step.status;
        *syncp = reinterpret_cast<mfxSyncPoint>(this);
        // With the default 8-byte frame and DataOffset 0, a MaxLength of 8 takes the data and 7
        // does not.
        if (bs->MaxLength >= bs->DataOffset + mfxU32(s.frame.size())) {
            std::memcpy(bs->Data + bs->DataOffset, s.frame.constData(), size_t(s.frame.size()));
            bs->DataLength = mfxU32(s.frame.size());
        } else {
            // A frame larger than the buffer the encoder was given: report its size only.
            bs->DataLength = mfxU32(s.frame.size());
        }
        return step.status;
    }
};

class Vpp : public MFXVideoVPP {
public:
    explicit Vpp(mfxSession s) : MFXVideoVPP(s) { script().vppCreated = true; }
    mfxStatus QueryIOSurf(mfxVideoParam *par, mfxFrameAllocRequest request[2]) override
    {
        // The array parameter is really a pointer, so sizeof *request covers one element and has
        // to be doubled.
        std::memset(request, 0, 2 * sizeof *request);
        // The input side of IOPattern decides the memory type of both requests.
        const bool video = par->IOPattern & MFX_IOPATTERN_IN_VIDEO_MEMORY;
        request[0].Info = par->vpp.In;
        request[0].Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPIN
            | (video ? MFX_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET : MFX_MEMTYPE_SYSTEM_MEMORY);
        request[0].NumFrameSuggested = 2;
        request[1].Info = par->vpp.Out;
        request[1].Type = MFX_MEMTYPE_EXTERNAL_FRAME | MFX_MEMTYPE_FROM_VPPOUT
            | (video ? MFX_MEMTYPE_VIDEO_MEMORY_PROCESSOR_TARGET : MFX_MEMTYPE_SYSTEM_MEMORY);
        request[1].NumFrameSuggested = 2;
        return MFX_ERR_NONE;
    }
    mfxStatus Init(mfxVideoParam *par) override
    {
        script().vppInitialised = *par;
        return MFX_ERR_NONE;
    }
    mfxStatus Close() override { return MFX_ERR_NONE; }
    // No pixels are converted and the output surface is left untouched, so tests can count runs
    // but not check the converted picture.
    mfxStatus RunFrameVPPAsync(mfxFrameSurface1 *, mfxFrameSurface1 *, mfxExtVppAuxData *,
                               mfxSyncPoint *syncp) override
    {
        ++script().vppRuns;
        *syncp = reinterpret_cast<mfxSyncPoint>(this);
        return MFX_ERR_NONE;
    }
};

// Installs the fake back ends with surfaces in system memory and a fresh script.
void install(const Script &s = Script());
void uninstall();

} // namespace fakemfx
