/*
 * Builds packed I420 pictures in buffers the caller owns. fitCameraFrame drives the rest: it has
 * the frame converted and scaled, packs the planes without row padding and, for upright frames,
 * blackens the output before copying the picture into its middle. The fill and letterbox helpers
 * take no capacity, so their callers must size the buffers first.
 */
#include "preview/i420.h"

#include <cstring>

void fillBlackI420(unsigned char *buffer, int width, int height)
{
    if (!buffer || width <= 0 || height <= 0)
        return;
    // Widening before multiplying keeps large sizes from overflowing int. For 1280 x 720, luma is
    // 921600 bytes and each chroma plane 230400.
    const size_t luma = size_t(width) * size_t(height);
    const size_t chroma = size_t(width / 2) * size_t(height / 2);
    std::memset(buffer, 0, luma);
    std::memset(buffer + luma, 128, 2 * chroma);
}

void copyI420Letterbox(const unsigned char *source, int sourceWidth, int sourceHeight, unsigned char *target,
                       int targetWidth, int targetHeight)
{
    if (!source || !target || sourceWidth <= 0 || sourceHeight <= 0 || sourceWidth > targetWidth
        || sourceHeight != targetHeight)
        return;
    const int margin = targetWidth - sourceWidth;
    const int lumaX = margin / 2;
    // A 405-wide source in 1280 leaves a margin of 875: luma starts at 437, chroma at 437 - 218 =
    // 219, about half the luma offset, as chroma has half the resolution.
    const int chromaX = margin / 2 - margin / 4;
    const int srcChromaW = sourceWidth / 2, dstChromaW = targetWidth / 2;
    const int chromaH = sourceHeight / 2;
    // A chroma row must stay inside its row of the target.
    if (chromaX + srcChromaW > dstChromaW)
        return;

    for (int y = 0; y < sourceHeight; ++y)
        std::memcpy(target + size_t(y) * targetWidth + lumaX, source + size_t(y) * sourceWidth, size_t(sourceWidth));
    const unsigned char *srcU = source + size_t(sourceWidth) * sourceHeight;
    const unsigned char *srcV = srcU + size_t(srcChromaW) * chromaH;
    unsigned char *dstU = target + size_t(targetWidth) * targetHeight;
    unsigned char *dstV = dstU + size_t(dstChromaW) * (targetHeight / 2);
    for (int y = 0; y < chromaH; ++y) {
        std::memcpy(dstU + size_t(y) * dstChromaW + chromaX, srcU + size_t(y) * srcChromaW, size_t(srcChromaW));
        std::memcpy(dstV + size_t(y) * dstChromaW + chromaX, srcV + size_t(y) * srcChromaW, size_t(srcChromaW));
    }
}

bool packI420(const avkit::VideoFrame &frame, unsigned char *out, int capacity)
{
    if (!frame.isValid() || frame.pixelFormat() != AV_PIX_FMT_YUV420P || !out)
        return false;
    const int w = frame.width(), h = frame.height();
    if (i420Bytes(w, h) > capacity)
        return false;
    unsigned char *p = out;
    // The source steps by bytesPerLine, which may include padding, while p advances by the bare
    // width.
    for (int y = 0; y < h; ++y, p += w)
        std::memcpy(p, frame.constBits(0) + size_t(y) * frame.bytesPerLine(0), size_t(w));
    for (int plane = 1; plane <= 2; ++plane)
        for (int y = 0; y < h / 2; ++y, p += w / 2)
            std::memcpy(p, frame.constBits(plane) + size_t(y) * frame.bytesPerLine(plane), size_t(w / 2));
    return true;
}

bool fitCameraFrame(const avkit::VideoFrame &frame, unsigned char *output, unsigned char *work, int capacity)
{
    const int w = frame.width(), h = frame.height();
    if (w <= 0 || h <= 0 || capacity < i420Bytes(1280, 720))
        return false;
    // Square frames are not upright and take the stretching path below.
    if (w < h) {
        // 1080 x 1920 gives 405. The result stays below 720 because w < h, so it fits the 1280
        // target; qint64 guards the product.
        const int width = int(qint64(w) * 720 / h);
        if (!packI420(frame.to(AV_PIX_FMT_YUV420P, width, 720), work, capacity))
            return false;
        // Must precede the copy, which leaves the side bars untouched. It also overwrites output,
        // so work has to be a separate buffer.
        fillBlackI420(output, 1280, 720);
        copyI420Letterbox(work, width, 720, output, 1280, 720);
        return true;
    }
    return packI420(frame.to(AV_PIX_FMT_YUV420P, 1280, 720), output, capacity);
}
