#pragma once
// What the Quick Sync encoder shares with its video device and allocators:
// session set-up, the Media SDK's status texts, the free-surface search and
// the loaders that copy a picture into a locked surface.

#include <mfxvideo++.h>

#include <QString>

#include <functional>

// Prints the status's text, with file and line, to standard output.
void printMfxStatus(mfxStatus status, const char *file, int line);
// The same text as one line without the surrounding line breaks (for the log).
QString mfxStatusText(mfxStatus status);

// The first surface whose Data.Locked is 0; MFX_ERR_NOT_FOUND when the pool
// is null or every surface is in use.
int findFreeSurface(mfxFrameSurface1 **pool, int count);

// The adapter an implementation runs on: HARDWARE 0, HARDWARE2 1,
// HARDWARE3 2, HARDWARE4 3, anything else 0. The adapter is the render
// node /dev/dri/renderD(128 + index).
int adapterIndexOf(mfxIMPL impl);
// The same for the implementation the session reports.
int selectAdapter(MFXVideoSession *session);

// Opens the video device for a session: the handle the session is given.
using DeviceCreator = std::function<mfxStatus(MFXVideoSession *session, mfxHDL *handle)>;

// Session Init; with an allocator also the video device (created when the
// slot is empty, through create), SetHandle(MFX_HANDLE_VA_DISPLAY) and
// SetFrameAllocator. A failing step prints its status and returns it.
mfxStatus initSession(mfxIMPL impl, mfxVersion *version, MFXVideoSession *session,
                      mfxFrameAllocator *allocator, mfxHDL *deviceHandle, const DeviceCreator &create);

// The VA-API display on the session's adapter: MFX_ERR_DEVICE_FAILED when
// there is none. It lives until releaseDevices.
mfxStatus createVADevice(MFXVideoSession *session, mfxHDL *handle);
// Closes what createVADevice opened.
void releaseDevices();
// The device createVADevice opened (null when none).
class CVADevice;
CVADevice *currentVADevice();

// Loaders. Rows are copied one by one, pitch apart, so a surface wider than
// the picture keeps its rows straight. The visible area is CropW x CropH
// (Width x Height when either crop is 0).
//
// RGB4 surface from packed BGRA rows srcStride bytes apart.
void loadBgraSurface(const unsigned char *bgra, int srcStride, mfxFrameSurface1 *surface);
// NV12 surface from the three planes of an I420 picture.
void loadI420Surface(const unsigned char *const planes[3], const int strides[3],
                     mfxFrameSurface1 *surface);
