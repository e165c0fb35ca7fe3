#pragma once
// The pointer for the cursor channel: where it is on the 1920 x 1080
// reference picture and what it looks like, as a small PNG.

#include "platform/screencast.h"

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include <vector>

namespace platform {
class CursorReader;
}

// The cursor sender's reusable pixel area: starts at 524288 bytes and only grows.
struct PointerImageBuffer {
    static constexpr int kInitialSize = 524288;
    PointerImageBuffer() : bytes(kInitialSize) {}
    std::vector<unsigned char> bytes;
    // Makes room for at least size bytes (a fresh area of exactly that size).
    void reserveFor(size_t size);
};

// Pointer position on the reference picture: the top-left corner of the
// pointer's picture (position less hot spot), scaled; 0, 0, 0 when no pointer shows.
void getCursorState(int *x, int *y, int *visible);
// PNG bytes of the current pointer shape; empty when there is none.
QByteArray getCursorImage(PointerImageBuffer *buffer);

// Variants on an open reader, for the sender thread that keeps one.
void getCursorState(platform::CursorReader *reader, int *x, int *y, int *visible);
QByteArray getCursorImage(platform::CursorReader *reader, PointerImageBuffer *buffer);

// The scaling step alone: p on an axis of extent pixels onto ref reference pixels
// (float product plus 0.5, truncated toward zero).
int scaleToReference(int p, int extent, int ref);

// PNG of width x height pixels (0xAARRGGBB, premultiplied) held in buffer;
// replaced by a picture fitting 16 x 16 when the first PNG exceeds 1350 bytes.
QByteArray encodeCursorPng(const unsigned char *pixels, int width, int height);

// Pointer shapes given as masks (the forms some systems hand out).
// One bit of a mask read as a continuous bit stream, most significant bit of
// each byte first: 0 or 255.
int maskBit(const unsigned char *mask, int index);
// A colour shape whose alpha bytes are all 0 takes its transparency from the
// AND mask: bit 1 -> alpha 0, bit 0 -> alpha 255. Pixels: width * height B,G,R,A.
void applyMaskAlpha(unsigned char *bgra, int pixelCount, const unsigned char *andMask);
// A monochrome shape: AND mask above XOR mask in one bitmap of width x
// (2 * height), rowBytes bytes a row. Out: width * height 32-bit pixels.
// Where the screen would be inverted the pixel is opaque black.
void monochromeToArgb(const unsigned char *maskBits, int width, int height, int rowBytes, quint32 *out);

// The pointer of a Wayland desktop's screen cast, for the cursor channel:
// with cursor metadata its position on the reference picture (the stream's
// size scaled to 1920 x 1080) and its shape, encoded anew only when it
// changes; with the pointer in the picture (or none at all) it is hidden.
class CastCursor {
public:
    void update(const platform::ScreenCastStream &stream);
    void state(int *x, int *y, int *visible) const;
    // The PNG of the current shape (empty when none).
    const QByteArray &png() const { return m_png; }

private:
    platform::ScreenCastPointer m_pointer;
    QSize m_size;
    bool m_metadata = false;
    quint64 m_encodedShape = 0;
    QByteArray m_png;
};
// The state part alone: the pointer's picture's top-left corner on the reference.
void castCursorState(const platform::ScreenCastPointer &pointer, const QSize &streamSize, int *x, int *y,
                     int *visible);
