/*
 * Bridges the SDK's C function table to virtual methods: each callback turns pthis back into the
 * object and calls the method there, or returns MFX_ERR_NULL_PTR when pthis is null.
 */
#include "encoder/core/frame_allocator.h"

#include <cstring>

namespace {
FrameAllocator *self(mfxHDL pthis) { return static_cast<FrameAllocator *>(pthis); }

mfxStatus MFX_CDECL allocCb(mfxHDL pthis, mfxFrameAllocRequest *request, mfxFrameAllocResponse *response)
{
    return pthis ? self(pthis)->Alloc(request, response) : MFX_ERR_NULL_PTR;
}
mfxStatus MFX_CDECL lockCb(mfxHDL pthis, mfxMemId mid, mfxFrameData *data)
{
    return pthis ? self(pthis)->Lock(mid, data) : MFX_ERR_NULL_PTR;
}
mfxStatus MFX_CDECL unlockCb(mfxHDL pthis, mfxMemId mid, mfxFrameData *data)
{
    return pthis ? self(pthis)->Unlock(mid, data) : MFX_ERR_NULL_PTR;
}
mfxStatus MFX_CDECL getHdlCb(mfxHDL pthis, mfxMemId mid, mfxHDL *handle)
{
    return pthis ? self(pthis)->GetHDL(mid, handle) : MFX_ERR_NULL_PTR;
}
mfxStatus MFX_CDECL freeCb(mfxHDL pthis, mfxFrameAllocResponse *response)
{
    return pthis ? self(pthis)->Free(response) : MFX_ERR_NULL_PTR;
}
} // namespace

FrameAllocator::FrameAllocator()
{
    std::memset(&m_callbacks, 0, sizeof m_callbacks);
    // The table points back at this object, so the object must outlive whatever uses the table.
    m_callbacks.pthis = this;
    m_callbacks.Alloc = allocCb;
    m_callbacks.Lock = lockCb;
    m_callbacks.Unlock = unlockCb;
    m_callbacks.GetHDL = getHdlCb;
    m_callbacks.Free = freeCb;
}

void clearFrameData(mfxFrameData *data)
{
    if (!data)
        return;
    // Pitch shares its storage with PitchLow, and Y, U and V share theirs with R, G and B, so this
    // clears RGB frames too.
    data->Pitch = 0;
    data->PitchHigh = 0;
    data->Y = nullptr;
    data->U = nullptr;
    data->V = nullptr;
    data->A = nullptr;
}
