/*
 * Gives the SDK frames that are VA surfaces on m_display. Alloc creates all surfaces of a request
 * at once and wraps each in a VAFrameId, whose address serves as the memory id. Lock maps the
 * surface and keeps the mapping in that id, where Unlock finds it again; GetHDL lends out the
 * surface id without mapping. The arrays in m_allocated belong to this object until Free or the
 * destructor passes them to release(), so the display has to be set before Alloc and stay open
 * until the last release.
 */
#include "encoder/core/vaapi_allocator.h"

#include <vector>

using platform::vaapi::SurfaceFormat;

namespace {
bool formatOf(mfxU32 fourcc, SurfaceFormat *format)
{
    switch (fourcc) {
    case MFX_FOURCC_NV12:
        *format = SurfaceFormat::NV12;
        return true;
    case MFX_FOURCC_RGB4:
        *format = SurfaceFormat::RGB4;
        return true;
    case MFX_FOURCC_YUY2:
        *format = SurfaceFormat::YUY2;
        return true;
    default:
        return false;
    }
}
} // namespace

VAAPIFrameAllocator::~VAAPIFrameAllocator()
{
    // No response is at hand here to give the count, so the entries are counted up to the closing
    // null.
    for (mfxMemId *mids : m_allocated) {
        int n = 0;
        while (mids[n])
            ++n;
        release(mids, n);
    }
}

mfxStatus VAAPIFrameAllocator::Alloc(mfxFrameAllocRequest *request, mfxFrameAllocResponse *response)
{
    if (!request || !response)
        return MFX_ERR_NULL_PTR;
    if (request->Type & MFX_MEMTYPE_SYSTEM_MEMORY)
        return MFX_ERR_UNSUPPORTED;
    SurfaceFormat format;
    // The encoder's own bitstream buffers (P8) are left to the SDK.
    if (!formatOf(request->Info.FourCC, &format))
        return MFX_ERR_UNSUPPORTED;
    const int count = request->NumFrameSuggested;
    if (count <= 0)
        return MFX_ERR_UNKNOWN;
    const int width = request->Info.Width;
    const int height = request->Info.Height;
    std::vector<uint32_t> surfaces(static_cast<size_t>(count));
    // The surfaces come before the ids and their array, so a failure here has none of those to
    // undo.
    if (!platform::vaapi::createSurfaces(m_display, format, width, height, count, surfaces.data()))
        return MFX_ERR_MEMORY_ALLOC;
    // One more entry, null, marks the end of the array for release().
    auto *mids = new mfxMemId[size_t(count) + 1];
    for (int i = 0; i < count; ++i) {
        auto *id = new VAFrameId;
        id->surface = surfaces[size_t(i)];
        id->format = format;
        id->width = width;
        id->height = height;
        id->access = request->Type & 0xf000;
        mids[i] = id;
    }
    mids[count] = nullptr;
    m_allocated.insert(mids);
    response->mids = mids;
    response->NumFrameActual = mfxU16(count);
    return MFX_ERR_NONE;
}

mfxStatus VAAPIFrameAllocator::Lock(mfxMemId mid, mfxFrameData *data)
{
    auto *id = static_cast<VAFrameId *>(mid);
    if (!id || !data)
        return MFX_ERR_INVALID_HANDLE;
    const bool write = (id->access & 0x2000) != 0;
    // Access 0x2000 maps for writing only, 0x3000 for both, and a request with neither bit falls
    // back to reading.
    const bool read = (id->access & 0x1000) != 0 || !write;
    if (!platform::vaapi::mapSurface(m_display, id->surface, id->format, id->width, id->height, read,
                                     write, &id->mapping))
        return MFX_ERR_LOCK_MEMORY;
    unsigned char *base = id->mapping.data;
    // mfxFrameData carries a single pitch, so that of plane 0 stands for the NV12 chroma as well;
    // where the chroma starts comes from its own offset.
    const uint32_t pitch = id->mapping.pitch[0];
    data->PitchHigh = mfxU16(pitch >> 16);
    data->PitchLow = mfxU16(pitch & 0xffff);
    switch (id->format) {
    case SurfaceFormat::RGB4:
        // Pixels lie in memory as B, G, R, A, so the four pointers are one byte apart and step by
        // four.
        data->B = base + id->mapping.offset[0];
        data->G = data->B + 1;
        data->R = data->B + 2;
        data->A = data->B + 3;
        break;
    case SurfaceFormat::NV12:
        data->Y = base + id->mapping.offset[0];
        data->UV = base + id->mapping.offset[1];
        data->V = data->UV + 1;
        break;
    case SurfaceFormat::YUY2:
        data->Y = base + id->mapping.offset[0];
        data->U = data->Y + 1;
        data->V = data->Y + 3;
        break;
    }
    return MFX_ERR_NONE;
}

mfxStatus VAAPIFrameAllocator::Unlock(mfxMemId mid, mfxFrameData *data)
{
    auto *id = static_cast<VAFrameId *>(mid);
    if (!id)
        return MFX_ERR_INVALID_HANDLE;
    platform::vaapi::unmapSurface(m_display, id->surface, id->width, id->height, &id->mapping);
    clearFrameData(data);
    return MFX_ERR_NONE;
}

// The returned pointer leads into the VAFrameId itself, so it holds only until Free deletes that
// frame.
mfxStatus VAAPIFrameAllocator::GetHDL(mfxMemId mid, mfxHDL *handle)
{
    auto *id = static_cast<VAFrameId *>(mid);
    if (!handle || !id)
        return MFX_ERR_INVALID_HANDLE;
    *handle = &id->surface;
    return MFX_ERR_NONE;
}

mfxStatus VAAPIFrameAllocator::Free(mfxFrameAllocResponse *response)
{
    if (!response)
        return MFX_ERR_NULL_PTR;
    auto it = m_allocated.find(response->mids);
    if (it == m_allocated.end())
        return MFX_ERR_NONE;  // already freed, or never ours
    m_allocated.erase(it);
    // The count is taken from the response, so NumFrameActual must still be what Alloc stored
    // there.
    release(response->mids, response->NumFrameActual);
    response->mids = nullptr;
    response->NumFrameActual = 0;
    return MFX_ERR_NONE;
}

void VAAPIFrameAllocator::release(mfxMemId *mids, int count)
{
    std::vector<uint32_t> surfaces;
    for (int i = 0; i < count; ++i) {
        auto *id = static_cast<VAFrameId *>(mids[i]);
        if (!id)
            continue;
        // A frame freed while still locked has to lose its mapping before its surface is destroyed
        // below.
        if (id->mapping.data)
            platform::vaapi::unmapSurface(m_display, id->surface, id->width, id->height, &id->mapping);
        surfaces.push_back(id->surface);
        delete id;
    }
    platform::vaapi::destroySurfaces(m_display, surfaces.data(), int(surfaces.size()));
    delete[] mids;
}
