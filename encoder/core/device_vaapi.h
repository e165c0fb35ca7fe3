#pragma once
// The hardware device behind a Quick Sync session. CHWDevice is the shape a
// device has for the encoder; CVADevice is the VA-API display on a DRM
// render node.

#include <mfxvideo++.h>

#include <QString>

namespace platform {
namespace vaapi {
struct Display;
}
} // namespace platform

class CHWDevice {
public:
    virtual ~CHWDevice() = default;
    // window is unused here (no presentation); views above 2 are refused.
    virtual mfxStatus Init(mfxHDL window, mfxU16 views, mfxU32 adapter) = 0;
    virtual mfxStatus Reset() = 0;
    virtual mfxStatus GetHandle(mfxHandleType type, mfxHDL *handle) = 0;
    virtual mfxStatus SetHandle(mfxHandleType type, mfxHDL handle) = 0;
    virtual mfxStatus RenderFrame(mfxFrameSurface1 *surface, mfxFrameAllocator *allocator) = 0;
    virtual void Close() = 0;
};

class CVADevice : public CHWDevice {
public:
    CVADevice() = default;
    ~CVADevice() override { Close(); }

    // Opens the render node of the adapter; MFX_ERR_DEVICE_FAILED when it
    // cannot (failure() says why).
    mfxStatus Init(mfxHDL window, mfxU16 views, mfxU32 adapter) override;
    mfxStatus Reset() override;
    // MFX_HANDLE_VA_DISPLAY gives the display; anything else is unsupported.
    mfxStatus GetHandle(mfxHandleType type, mfxHDL *handle) override;
    mfxStatus SetHandle(mfxHandleType type, mfxHDL handle) override;
    // The encoder shows nothing.
    mfxStatus RenderFrame(mfxFrameSurface1 *surface, mfxFrameAllocator *allocator) override;
    void Close() override;

    platform::vaapi::Display *display() const { return m_display; }
    QString failure() const { return m_failure; }

private:
    platform::vaapi::Display *m_display = nullptr;
    QString m_failure;
};
