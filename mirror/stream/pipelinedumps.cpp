/*
 * Writes raw pictures and encoded video to files for inspection. Each picture becomes a new
 * numbered bitmap with a hand-built header, while video bytes gather in one growing file.
 */
#include "mirror/stream/pipelinedumps.h"

#include "kits/logger.h"

#include <atomic>
#include <cstdio>

namespace {
// Atomic, so calls from several threads get different file names.
std::atomic<int> g_bmpCounter{0};

// BMP fields are little-endian; writing byte by byte gives that order on any processor.
void put16(unsigned char *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(unsigned char *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
} // namespace

void dumpBmp(const uint8_t *pixels, int, int rows, int bytesPerRow)
{
    char name[100];
    std::snprintf(name, sizeof name, "img/surf%d.bmp", g_bmpCounter.fetch_add(1));
    // A message box here could come up on the capture thread; the log says it instead.
    FILE *f = std::fopen(name, "wb");
    if (!f) {
        LOG_ERROR() << "open file failed" << name;
        return;
    }
    const uint32_t imageBytes = uint32_t(rows) * uint32_t(bytesPerRow);
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    // For 1080 rows of 7680 bytes the image is 8294400 bytes, the file 8294454, and the width
    // 1920.
    put32(header + 2, imageBytes + 54);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, uint32_t(bytesPerRow / 4));
    put32(header + 22, uint32_t(-rows)); // negative height: rows top-down
    put16(header + 26, 1);
    put16(header + 28, 32);
    put32(header + 34, imageBytes);
    std::fwrite(header, 1, sizeof header, f);
    if (pixels && imageBytes > 0)
        std::fwrite(pixels, 1, imageBytes, f);
    std::fflush(f);
    std::fclose(f);
}

void dumpH264(const uint8_t *bytes, int length)
{
    // Append mode joins the pieces in call order, and continues a file left by an earlier run.
    FILE *f = std::fopen("dump.h264", "ab");
    if (!f)
        return;
    if (bytes && length > 0)
        std::fwrite(bytes, 1, size_t(length), f);
    std::fclose(f);
}
