#pragma once
// An older, self-contained software H.264 encoder over libx264: BGRA in,
// one packet out per call. The capture loop uses IScreenEncoder instead.
//
//   X264WrapperConfig c;  c.srcWidth = 2560; ...
//   X264Wrapper *w = createX264Wrapper(c);          // null when it cannot open
//   int size = capacity;  x264WrapperEncode(w, bgra, out, &size);  // size 0: nothing
//   freeX264Wrapper(w);

#include <cstdint>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct X264WrapperConfig {
    int srcWidth = 0;
    int srcHeight = 0;
    int outWidth = 0;   // used when the source has at most 1920 x 1080 pixels
    int outHeight = 0;
    int bitRate = 0;
    int frameRate = 0;
    int keyFrameDistance = 0;
    int spare = 0;          // kept, not used
    float rateControlA = 0; // kept, not used
    float rateControlB = 0; // kept, not used
    float maxRateFactor = 0; // maximum rate = bit rate x this
    float bufferFactor = 0;  // buffer size = bit rate x this
};

struct X264Wrapper {
    X264WrapperConfig config;
    int outWidth = 0;
    int outHeight = 0;
    AVCodecContext *context = nullptr;
    AVFrame *frame = nullptr;
    uint8_t *frameBuffer = nullptr;
    SwsContext *scaler = nullptr;
    AVPacket *packet = nullptr;
    uint8_t *outputBuffer = nullptr; // 1 MiB
};

// The output size: a source of more than 1920 x 1080 pixels is fitted into
// 1920 x 1080 (landscape) or 1080 x 1920 (portrait), its aspect kept; any
// other source gets the given size. Both sides rounded up to even.
void x264WrapperOutputSize(int srcWidth, int srcHeight, int givenWidth, int givenHeight, int *outWidth,
                           int *outHeight);

X264Wrapper *createX264Wrapper(const X264WrapperConfig &config);
// bgra has the source size, rows srcWidth x 4 bytes apart. *size holds the
// capacity of out and becomes the packet's size, or 0 when no packet came
// out or it did not fit. Returns *size.
int x264WrapperEncode(X264Wrapper *wrapper, const uint8_t *bgra, uint8_t *out, int *size);
void freeX264Wrapper(X264Wrapper *wrapper);
