#pragma once
// A decoded picture: a cheap, copyable handle on a reference-counted
// FFmpeg frame (copies share the pixels), with its size, pixel format and
// planes, and conversion to another format and size through libswscale.
// Usable as a signal argument (registered by registerMetaType()).

#include <QImage>
#include <QMetaType>

#include <memory>

extern "C" {
#include <libavutil/pixfmt.h>
}

struct AVFrame;

namespace avkit {

class VideoFrame {
public:
    VideoFrame() = default;
    // A new reference to frame (its pixels are shared, not copied).
    static VideoFrame fromAVFrame(const AVFrame *frame);
    // A frame of its own with room for the pixels (contents undefined).
    static VideoFrame allocate(AVPixelFormat format, int width, int height);
    // A BGRA copy of the picture.
    static VideoFrame fromImage(const QImage &image);

    bool isValid() const;
    int width() const;
    int height() const;
    AVPixelFormat pixelFormat() const;
    int planeCount() const;
    const uchar *constBits(int plane) const;
    uchar *bits(int plane); // for frames of one's own (allocate)
    int bytesPerLine(int plane) const;

    // This picture in another format and size; invalid when it cannot be
    // converted (e.g. a size of 0).
    VideoFrame to(AVPixelFormat format, int width, int height) const;
    // A BGRA (or BGR0) frame as an RGB32 image sharing its pixels; null for
    // any other format.
    QImage toImage() const;

    static void registerMetaType();

private:
    std::shared_ptr<AVFrame> m_frame;
};

} // namespace avkit

Q_DECLARE_METATYPE(avkit::VideoFrame)
