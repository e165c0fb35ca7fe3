#pragma once
// An H.264 encoder fed with 32-bit BGRA frames; output in Annex B form.

class IScreenEncoder {
public:
    virtual ~IScreenEncoder() = default;
    // 0 when the encoder is ready. reserved is always 0.
    virtual int Init(int sourceWidth, int sourceHeight, int reserved, int frameRate, int bitRate,
                     int maxWidth, int maxHeight) = 0;
    // The codec configuration: SPS and PPS, each behind 00 00 00 01.
    virtual void GetHeader(unsigned char *buffer, int *length) = 0;
    // Negative on failure. *outputSize is set to 0 by the caller and stays 0
    // when nothing is ready yet.
    virtual int Encode(const unsigned char *bgraFrame, unsigned char *output, int *outputSize,
                       bool keyFrame) = 0;
    virtual int GetSourceWidth() = 0;
    virtual int GetSourceHeight() = 0;
    virtual int GetOutputWidth() = 0;
    virtual int GetOutputHeight() = 0;
    virtual void Close() = 0;
};
