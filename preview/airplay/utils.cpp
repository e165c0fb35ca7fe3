/*
 * Reads small files whole into zero-terminated memory and writes bytes as hexadecimal text, with
 * both public hex functions sharing one bounded writer.
 */
#include "preview/airplay/utils.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

int file_read_all(char **out, const char *path)
{
    if (!out || !path)
        return -1;
    *out = nullptr;
    FILE *f = std::fopen(path, "rbe");
    if (!f)
        return -1;
    struct stat st{};
    // Asks the opened file, not the path, so the size belongs to what is read below. Directories
    // and devices are turned away.
    if (::fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return -1;
    }
    // A key or settings file; anything this large is not one.
    if (st.st_size > 1024 * 1024) {
        std::fclose(f);
        return -2;
    }
    const size_t size = size_t(st.st_size);
    char *text = static_cast<char *>(std::malloc(size + 1));
    if (!text) {
        std::fclose(f);
        return -2;
    }
    // An empty file gives 0 here and succeeds with an empty string; one that shrank since fstat
    // ends in -3.
    const size_t got = std::fread(text, 1, size, f);
    std::fclose(f);
    if (got != size) {
        std::free(text);
        return -3;
    }
    text[size] = '\0';
    *out = text;
    return int(size);
}

namespace {
void hexInto(const unsigned char *bytes, int length, char *out, int capacity, const char *digits, bool colon)
{
    if (!out || capacity <= 0)
        return;
    int at = 0;
    for (int i = 0; bytes && i < length; ++i) {
        const int need = (colon && i > 0) ? 3 : 2;
        // Only whole pairs are written, and one byte stays free for the zero. "0a:1b" needs
        // capacity 6; with 5, the second step finds 2 + 3 >= 5 and leaves "0a".
        if (at + need >= capacity)
            break;
        if (colon && i > 0)
            out[at++] = ':';
        out[at++] = digits[bytes[i] >> 4];
        out[at++] = digits[bytes[i] & 15];
    }
    out[at] = '\0';
}
} // namespace

void utils_hex_colon(const unsigned char *bytes, int length, char *out, int capacity)
{
    hexInto(bytes, length, out, capacity, "0123456789abcdef", true);
}

void utils_hex_upper(const unsigned char *bytes, int length, char *out, int capacity)
{
    hexInto(bytes, length, out, capacity, "0123456789ABCDEF", false);
}
