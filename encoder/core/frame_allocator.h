#pragma once
// The Media SDK's frame allocator (Alloc, Lock, Unlock, GetHDL, Free) as a
// C++ object: callbacks() is what the session and the encoder's surface
// pools are given; pthis is the object itself.
//
// Two kinds: VAAPIFrameAllocator (video memory, VA surfaces) and
// SysMemFrameAllocator (system memory). Each refuses the other's requests
// with MFX_ERR_UNSUPPORTED, so the SDK makes those frames itself.

#include <mfxvideo++.h>

class FrameAllocator {
public:
    FrameAllocator();
    virtual ~FrameAllocator() = default;
    FrameAllocator(const FrameAllocator &) = delete;
    FrameAllocator &operator=(const FrameAllocator &) = delete;

    mfxFrameAllocator *callbacks() { return &m_callbacks; }

    virtual mfxStatus Alloc(mfxFrameAllocRequest *request, mfxFrameAllocResponse *response) = 0;
    virtual mfxStatus Lock(mfxMemId mid, mfxFrameData *data) = 0;
    virtual mfxStatus Unlock(mfxMemId mid, mfxFrameData *data) = 0;
    virtual mfxStatus GetHDL(mfxMemId mid, mfxHDL *handle) = 0;
    // Freeing a response twice releases its frames once.
    virtual mfxStatus Free(mfxFrameAllocResponse *response) = 0;
    // The device handle the session was given (the VADisplay).
    virtual void setDeviceHandle(mfxHDL handle) { (void)handle; }

private:
    mfxFrameAllocator m_callbacks;
};

// Clears the pitch and the plane pointers after an unlock.
void clearFrameData(mfxFrameData *data);
