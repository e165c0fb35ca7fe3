#pragma once
// Frames in video memory: one VA surface per frame, mapped for the CPU while
// locked. Requests for system memory, and for formats other than NV12, RGB4
// and YUY2, are MFX_ERR_UNSUPPORTED (the SDK then makes those frames itself).

#include "encoder/core/frame_allocator.h"
#include "platform/vaapi.h"

#include <set>

// The memory id of one frame.
struct VAFrameId {
    uint32_t surface = 0xffffffffu;
    platform::vaapi::SurfaceFormat format = platform::vaapi::SurfaceFormat::NV12;
    int width = 0;
    int height = 0;
    mfxU16 access = 0;  // the request's read/write bits (0x1000 reads, 0x2000 writes)
    platform::vaapi::Mapping mapping;
};

class VAAPIFrameAllocator : public FrameAllocator {
public:
    // display: the VADisplay the session was given (set later when null).
    explicit VAAPIFrameAllocator(void *display = nullptr) : m_display(display) {}
    ~VAAPIFrameAllocator() override;

    mfxStatus Alloc(mfxFrameAllocRequest *request, mfxFrameAllocResponse *response) override;
    mfxStatus Lock(mfxMemId mid, mfxFrameData *data) override;
    mfxStatus Unlock(mfxMemId mid, mfxFrameData *data) override;
    // The VASurfaceID of the frame, as the SDK takes it (a pointer to the id).
    mfxStatus GetHDL(mfxMemId mid, mfxHDL *handle) override;
    mfxStatus Free(mfxFrameAllocResponse *response) override;
    void setDeviceHandle(mfxHDL handle) override { m_display = handle; }

private:
    void release(mfxMemId *mids, int count);

    void *m_display;
    std::set<mfxMemId *> m_allocated;  // frames given to the encoder and the VPP
};
