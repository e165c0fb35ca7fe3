#pragma once
// The pictures of the screenshot preview: decoding what a receiver sent and
// fitting it to the window. Only JPEG and PNG are decoded, recognised by
// their first bytes and read by that format's reader alone, and a picture
// larger than kMaxSide either way is refused before it is decoded, so bytes
// from the network reach no other image reader and cannot make us allocate
// without bound. No widgets here: the window shows what these return.

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace screenshot {

constexpr int kMaxSide = 4096;

enum class Format { Unknown, Jpeg, Png };

Format formatOf(const QByteArray &bytes);

// The decoded picture, or a null image when the bytes are not a JPEG or PNG,
// are damaged, or the picture is too large.
QImage decode(const QByteArray &bytes);

// A picture wider than the window's picture size is scaled to exactly that
// size, smoothly (the window already has the receiver's shape); a narrower
// one is returned as it is, for the label to stretch.
QImage fitToWindow(const QImage &picture, const QSize &pictureSize);

} // namespace screenshot
