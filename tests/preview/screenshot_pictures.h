#pragma once
// Pictures for the screenshot tests, made here: a smooth background with a
// grid of coloured blocks chosen by a seed, so that two pictures are told
// apart on screen even after JPEG coding and scaling.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace shots {

inline QImage picture(int width, int height, int seed)
{
    QImage img(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / qMax(1, width - 1), y * 255 / qMax(1, height - 1), 128);
    }
    // 4 x 3 blocks, each of one of four colours.
    static const QRgb colours[] = {qRgb(230, 30, 30), qRgb(30, 200, 40), qRgb(20, 40, 220), qRgb(250, 250, 250)};
    const int bw = width / 4, bh = height / 3;
    for (int b = 0; b < 12; ++b) {
        const QRgb c = colours[(seed * 7 + b * 3 + (seed >> 2) * b) % 4];
        const int x0 = (b % 4) * bw + bw / 4, y0 = (b / 4) * bh + bh / 4;
        for (int y = y0; y < y0 + bh / 2; ++y)
            for (int x = x0; x < x0 + bw / 2; ++x)
                img.setPixel(x, y, c);
    }
    return img;
}

inline QByteArray encode(const QImage &img, const char *format, int quality = 85)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, format, quality);
    return bytes;
}

inline QByteArray jpeg(int width, int height, int seed, int quality = 85)
{
    return encode(picture(width, height, seed), "JPEG", quality);
}

// A flat picture of one colour, small enough for one fragment.
inline QByteArray flatPng(int width, int height, QRgb colour)
{
    // One palette entry: a byte a pixel before compression.
    QImage img(width, height, QImage::Format_Indexed8);
    img.setColorTable({colour});
    img.fill(0);
    return encode(img, "PNG", 0); // the strongest compression
}

} // namespace shots
