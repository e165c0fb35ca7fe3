#pragma once
// Dumps for looking at what the pipeline handles, written below the working
// directory. Nothing in the cast calls them.

#include <cstdint>

// Writes a top-down 32-bit picture to "img/surf<n>.bmp", n counting calls
// from 0. The second argument is not used; the width is bytesPerRow / 4.
// The folder "img" must exist; when the file cannot be opened the error is
// logged and nothing is written.
void dumpBmp(const uint8_t *pixels, int unused, int rows, int bytesPerRow);
// Appends the bytes to "dump.h264"; nothing when it cannot be opened.
void dumpH264(const uint8_t *bytes, int length);
