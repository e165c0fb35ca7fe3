#pragma once
// Frames in system memory: one heap buffer per frame, rows aligned to 64
// bytes. Requests for video memory, and for formats other than NV12, RGB4,
// YUY2 and P8, are MFX_ERR_UNSUPPORTED.

#include "encoder/core/frame_allocator.h"

#include <cstddef>
#include <set>
#include <vector>

struct SysMemFrameId {
    mfxU32 fourcc = 0;
    int width = 0;
    int height = 0;
    int pitch = 0;
    std::vector<unsigned char> bytes;
};

class SysMemFrameAllocator : public FrameAllocator {
public:
    static constexpr int kRowAlignment = 64;

    SysMemFrameAllocator() = default;
    ~SysMemFrameAllocator() override;

    mfxStatus Alloc(mfxFrameAllocRequest *request, mfxFrameAllocResponse *response) override;
    mfxStatus Lock(mfxMemId mid, mfxFrameData *data) override;
    mfxStatus Unlock(mfxMemId mid, mfxFrameData *data) override;
    // System memory has no device handle.
    mfxStatus GetHDL(mfxMemId mid, mfxHDL *handle) override;
    mfxStatus Free(mfxFrameAllocResponse *response) override;

private:
    static void release(mfxMemId *mids);
    std::set<mfxMemId *> m_allocated;
};
