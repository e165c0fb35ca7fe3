/*
 * Gives the SDK frames that live in ordinary heap memory. Alloc works out one layout for the whole
 * request, builds a SysMemFrameId per frame and hands their addresses out as memory ids in a
 * null-terminated array. Lock turns such an id into plane pointers; Unlock only clears them, as
 * there is no mapping to undo. m_allocated holds the arrays still owned here: Free takes one out,
 * and the destructor releases what is left.
 */
#include "encoder/core/sysmem_allocator.h"

namespace {
// Rounds up to the next multiple: 1366 bytes with 64 give 1429 / 64 = 22, times 64 = 1408.
int aligned(int bytes, int to) { return (bytes + to - 1) / to * to; }

// Row pitch and total size of one frame; false for an unknown format.
bool layoutOf(mfxU32 fourcc, int width, int height, int *pitch, size_t *size)
{
    const int a = SysMemFrameAllocator::kRowAlignment;
    switch (fourcc) {
    // The half-height chroma plane follows the luma, its rows rounded up for odd heights: 1920 x
    // 1080 takes 1920 * (1080 + 540) = 3110400 bytes.
    case MFX_FOURCC_NV12:
        *pitch = aligned(width, a);
        *size = size_t(*pitch) * size_t(height + (height + 1) / 2);
        return true;
    case MFX_FOURCC_RGB4:
        *pitch = aligned(width * 4, a);
        *size = size_t(*pitch) * size_t(height);
        return true;
    case MFX_FOURCC_YUY2:
        *pitch = aligned(width * 2, a);
        *size = size_t(*pitch) * size_t(height);
        return true;
    case MFX_FOURCC_P8:
        *pitch = width;
        *size = size_t(width) * size_t(height);
        return true;
    default:
        return false;
    }
}
} // namespace

SysMemFrameAllocator::~SysMemFrameAllocator()
{
    for (mfxMemId *mids : m_allocated)
        release(mids);
}

mfxStatus SysMemFrameAllocator::Alloc(mfxFrameAllocRequest *request, mfxFrameAllocResponse *response)
{
    if (!request || !response)
        return MFX_ERR_NULL_PTR;
    if (!(request->Type & MFX_MEMTYPE_SYSTEM_MEMORY))
        return MFX_ERR_UNSUPPORTED;
    const int count = request->NumFrameSuggested;
    if (count <= 0)
        return MFX_ERR_UNKNOWN;
    // A P8 request describes a plain buffer, with BufferSize in the storage of Width and Height,
    // so it is laid out as a single row of that many bytes.
    const bool buffer = request->Info.FourCC == MFX_FOURCC_P8;
    const int width = buffer ? int(request->Info.BufferSize) : request->Info.Width;
    const int height = buffer ? 1 : request->Info.Height;
    int pitch = 0;
    size_t size = 0;
    if (!layoutOf(request->Info.FourCC, width, height, &pitch, &size))
        return MFX_ERR_UNSUPPORTED;
    auto *mids = new mfxMemId[size_t(count) + 1];
    for (int i = 0; i < count; ++i) {
        auto *id = new SysMemFrameId;
        id->fourcc = request->Info.FourCC;
        id->width = width;
        id->height = height;
        id->pitch = pitch;
        id->bytes.assign(size, 0);
        mids[i] = id;
    }
    mids[count] = nullptr;
    m_allocated.insert(mids);
    response->mids = mids;
    response->NumFrameActual = mfxU16(count);
    return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::Lock(mfxMemId mid, mfxFrameData *data)
{
    auto *id = static_cast<SysMemFrameId *>(mid);
    if (!id || !data)
        return MFX_ERR_INVALID_HANDLE;
    unsigned char *base = id->bytes.data();
    // The pitch travels as two 16-bit halves: a P8 row of 1000000 bytes gives 15 high and 16960
    // low.
    data->PitchHigh = mfxU16(unsigned(id->pitch) >> 16);
    data->PitchLow = mfxU16(unsigned(id->pitch) & 0xffff);
    switch (id->fourcc) {
    case MFX_FOURCC_NV12:
        data->Y = base;
        data->UV = base + size_t(id->pitch) * size_t(id->height);
        data->V = data->UV + 1;
        break;
    case MFX_FOURCC_RGB4:
        data->B = base;
        data->G = base + 1;
        data->R = base + 2;
        data->A = base + 3;
        break;
    case MFX_FOURCC_YUY2:
        data->Y = base;
        data->U = base + 1;
        data->V = base + 3;
        break;
    case MFX_FOURCC_P8:
        data->Y = base;
        data->U = nullptr;
        data->V = nullptr;
        break;
    default:
        return MFX_ERR_LOCK_MEMORY;
    }
    return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::Unlock(mfxMemId mid, mfxFrameData *data)
{
    if (!mid)
        return MFX_ERR_INVALID_HANDLE;
    clearFrameData(data);
    return MFX_ERR_NONE;
}

mfxStatus SysMemFrameAllocator::GetHDL(mfxMemId mid, mfxHDL *handle)
{
    (void)mid;
    (void)handle;
    return MFX_ERR_UNSUPPORTED;
}

mfxStatus SysMemFrameAllocator::Free(mfxFrameAllocResponse *response)
{
    if (!response)
        return MFX_ERR_NULL_PTR;
    // Looked up by array address, so a response whose array is not held here is left untouched and
    // still reported as success.
    auto it = m_allocated.find(response->mids);
    if (it == m_allocated.end())
        return MFX_ERR_NONE;
    m_allocated.erase(it);
    release(response->mids);
    response->mids = nullptr;
    response->NumFrameActual = 0;
    return MFX_ERR_NONE;
}

void SysMemFrameAllocator::release(mfxMemId *mids)
{
    // The null entry written by Alloc ends the loop, so no count is needed.
    for (int i = 0; mids[i]; ++i)
        delete static_cast<SysMemFrameId *>(mids[i]);
    delete[] mids;
}
