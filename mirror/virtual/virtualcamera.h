#pragma once
// Client of the virtual camera: the eight plain functions the program
// exports, which list the video devices, bind the one that takes pictures
// and hand it 1280 x 720 frames. The devices come from platform's camera
// provider (V4L2 nodes; a v4l2loopback node is the virtual camera).
//
// State is process-wide. Lines said to be printed go to standard output.

#define NV_EXPORT extern "C" __attribute__((visibility("default")))

// At most this many devices are listed.
constexpr int kMaxCameraDevices = 32;

// 0 when devices were found (the frame buffer is then allocated); -1 when
// there are none ("EnumerateDevicePaths failed!!!").
NV_EXPORT int CameraInit();
// Releases the active device and the frame buffer; 1.
NV_EXPORT int CameraUnInit();
NV_EXPORT int GetNumDevices();
// 1, or -1 for an index outside 0 .. count - 1 (or a buffer too small for
// the text, which then holds an empty string). An empty entry leaves out as it is.
NV_EXPORT int GetDevicePath(int index, char *out, int size);
NV_EXPORT int GetDeviceFriendlyName(int index, char *out, int size);
// Binds the device whose path equals path (its first length bytes; a
// negative length: up to the terminating zero) and that takes pictures:
// 1, else 0 with nothing bound. Any device bound before is released first.
NV_EXPORT int SetDevice(const char *path, int length = -1);
// Hands one 1280 x 720 frame to the active device: planar (I420, 1,382,400
// bytes, stride unused) or packed (720 rows of 3,840 bytes, rows stride
// bytes apart). 1, or -1 with a printed line when nothing is bound or the
// size is another.
NV_EXPORT int SetBuffer(const void *source, int stride, int width, int height, bool planar);
NV_EXPORT void DestroyDevice();

#undef NV_EXPORT
