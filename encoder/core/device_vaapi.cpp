/*
 * Holds at most one open display: Init opens it, GetHandle lends out its native handle, and Close,
 * which the destructor also calls, gives it up.
 */
#include "encoder/core/device_vaapi.h"

#include "platform/vaapi.h"

mfxStatus CVADevice::Init(mfxHDL window, mfxU16 views, mfxU32 adapter)
{
    (void)window;
    if (views > 2)
        return MFX_ERR_UNSUPPORTED;
    // Runs after the views check, so a refused call keeps the display already open, while an
    // accepted one drops it before opening another.
    Close();
    m_display = platform::vaapi::openDisplay(int(adapter), &m_failure);
    return m_display ? MFX_ERR_NONE : MFX_ERR_DEVICE_FAILED;
}

mfxStatus CVADevice::Reset() { return m_display ? MFX_ERR_NONE : MFX_ERR_NOT_INITIALIZED; }

mfxStatus CVADevice::GetHandle(mfxHandleType type, mfxHDL *handle)
{
    if (!handle)
        return MFX_ERR_NULL_PTR;
    if (type != MFX_HANDLE_VA_DISPLAY)
        return MFX_ERR_UNSUPPORTED;
    if (!m_display)
        return MFX_ERR_NOT_INITIALIZED;
    *handle = platform::vaapi::nativeDisplay(m_display);
    return MFX_ERR_NONE;
}

mfxStatus CVADevice::SetHandle(mfxHandleType type, mfxHDL handle)
{
    (void)type;
    (void)handle;
    return MFX_ERR_UNSUPPORTED;
}

mfxStatus CVADevice::RenderFrame(mfxFrameSurface1 *surface, mfxFrameAllocator *allocator)
{
    (void)surface;
    (void)allocator;
    return MFX_ERR_UNSUPPORTED;
}

void CVADevice::Close()
{
    platform::vaapi::closeDisplay(m_display);
    // Makes Reset and GetHandle report MFX_ERR_NOT_INITIALIZED until an Init succeeds again.
    m_display = nullptr;
}
