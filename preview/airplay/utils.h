#pragma once
// Small helpers of the receiver library.

// Reads a whole file into *out (malloc'ed, with a terminating zero byte the
// size does not count; free with free()). Returns its size, or -1 when the
// file does not open, -2 when it is larger than 1 MiB or memory runs out, -3
// when fewer bytes were read than its size.
int file_read_all(char **out, const char *path);

// Bytes as lower-case hexadecimal pairs joined by ':' ("0a:1b"), or as
// upper-case pairs without separator ("0A1B"); cut to fit capacity.
void utils_hex_colon(const unsigned char *bytes, int length, char *out, int capacity);
void utils_hex_upper(const unsigned char *bytes, int length, char *out, int capacity);
