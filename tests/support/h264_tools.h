#pragma once
// H.264 helpers for tests: NAL unit types of an Annex B stream, a libavcodec
// decoder giving BGRA pictures, and PSNR between two BGRA pictures.

#include <QByteArray>
#include <QImage>
#include <QList>

#include <memory>

namespace fake {

// Types (low 5 bits) of every NAL unit behind a 3- or 4-byte start code.
QList<int> nalUnitTypes(const QByteArray &annexB);
bool containsNal(const QByteArray &annexB, int type);
// Width and height from the first SPS (0 when none can be read).
bool spsSize(const QByteArray &annexB, int *width, int *height);

class H264Decoder {
public:
    H264Decoder();
    ~H264Decoder();
    H264Decoder(const H264Decoder &) = delete;
    H264Decoder &operator=(const H264Decoder &) = delete;

    // Feeds one access unit (codec configuration or frame); any pictures that
    // come out are appended to the list returned by pictures().
    bool decode(const QByteArray &annexB);
    // Drains what the decoder still holds.
    void flush();
    // Decoded pictures as QImage::Format_RGB32 (B, G, R, X bytes in memory).
    QList<QImage> takePictures();
    int errors() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// The receiver's encoder for the reverse stream: a test pattern that shows
// its frame number in large blocks (so a decoded picture can be identified
// after lossy coding), coded with libx264 with the parameter sets apart
// (config(), sent as the codec-configuration packet) and no B-frames.
class PatternEncoder {
public:
    PatternEncoder(int width, int height);
    ~PatternEncoder();
    PatternEncoder(const PatternEncoder &) = delete;
    PatternEncoder &operator=(const PatternEncoder &) = delete;

    bool isValid() const;
    // The SPS and PPS (Annex B).
    QByteArray config() const;
    // The access unit of frame n (Annex B); frames must come in order from 0.
    QByteArray frame(int n);

    // Frame n's picture; the number is 8 bits, one block per bit in the middle band.
    static QImage pattern(int width, int height, int n);
    // The number a picture of the pattern shows (any size), -1 when it shows none.
    static int identify(const QImage &picture);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// PSNR in dB over the R, G and B channels; both pictures must be RGB32 of one size.
double psnr(const QImage &a, const QImage &b);
// A BGRA buffer (rows width * 4 apart) wrapped as a deep-copied RGB32 image.
QImage imageFromBgra(const unsigned char *bgra, int width, int height);

} // namespace fake
