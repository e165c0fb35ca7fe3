/*
 * Works out the encoded picture size from a limit, and a bitrate from the source's pixel count.
 */
#include "encoder/core/EncoderSizing.h"

void computeOutputSize(int srcWidth, int srcHeight, int maxWidth, int maxHeight, bool roundEven,
                       int *outWidth, int *outHeight)
{
    int w = srcWidth;
    int h = srcHeight;
    // Pixel counts are compared, in 64 bits so that the products cannot overflow; a limit of 0 or
    // less turns scaling off.
    if (static_cast<long long>(srcWidth) * srcHeight
        > static_cast<long long>(maxWidth) * maxHeight && maxWidth > 0 && maxHeight > 0) {
        float rW, rH;
        // A source no wider than it is high is held against the limit turned on its side: 1080 x
        // 2400 with a limit of 1920 x 1080 gives ratios 1 and 1.25, and the larger one yields 864
        // x 1920.
        if (srcWidth > srcHeight) {
            rW = static_cast<float>(srcWidth) / static_cast<float>(maxWidth);
            rH = static_cast<float>(srcHeight) / static_cast<float>(maxHeight);
        } else {
            rW = static_cast<float>(srcWidth) / static_cast<float>(maxHeight);
            rH = static_cast<float>(srcHeight) / static_cast<float>(maxWidth);
        }
        const float r = rW > rH ? rW : rH;
        w = static_cast<int>(static_cast<float>(srcWidth) / r);
        h = static_cast<int>(static_cast<float>(srcHeight) / r);
    }
    if (roundEven) {
        w = (w + 1) & ~1;
        h = (h + 1) & ~1;
    }
    *outWidth = w;
    *outHeight = h;
}

int automaticBitrate(int srcWidth, int srcHeight)
{
    const long long pixels = static_cast<long long>(srcWidth) * srcHeight;
    // 1280 x 720 gives 5068800; 1920 x 1080 falls in the middle step, and 3840 x 2160, exactly
    // 8294400 pixels, in the top one.
    if (pixels <= 1296000)
        return static_cast<int>(static_cast<float>(srcWidth) * 5.5f * static_cast<float>(srcHeight));
    if (pixels < 8294400)
        return 5242880;
    return 8388608;
}
