#pragma once
// Packed I420 pictures (Y plane, then U, then V, each without padding; the
// chroma planes are width / 2 by height / 2) for the virtual camera.

#include "kits/av/videoframe.h"

// Y bytes 0, U and V bytes 128: black.
void fillBlackI420(unsigned char *buffer, int width, int height);

// Copies the source into a target of the same height, centred horizontally:
// Y rows at x = (target - source) / 2, chroma rows at that offset less
// (target - source) / 4. The target's other bytes stay as they were. A
// source wider than the target or of another height copies nothing.
void copyI420Letterbox(const unsigned char *source, int sourceWidth, int sourceHeight, unsigned char *target,
                       int targetWidth, int targetHeight);

// The planes of a YUV 4:2:0 frame copied into a packed I420 picture (rows
// without their padding); false when the frame is of another format or the
// picture does not fit in capacity bytes.
bool packI420(const avkit::VideoFrame &frame, unsigned char *out, int capacity);

// Bytes of a packed I420 picture of that size.
inline int i420Bytes(int width, int height) { return width * height + 2 * ((width / 2) * (height / 2)); }

// The virtual camera's picture (1280 x 720 I420, packed into output) made
// from a decoded camera frame: an upright frame is scaled to 720 rows and
// centred between black bars (through work), any other is stretched over
// the whole picture. Both buffers hold capacity bytes. False when the frame
// cannot be converted (then output may be partly written).
bool fitCameraFrame(const avkit::VideoFrame &frame, unsigned char *output, unsigned char *work, int capacity);
