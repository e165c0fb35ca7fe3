#pragma once
// One hexadecimal digit's value, for the parsers of network text.

// 0..15, or -1 when c is no hexadecimal digit.
constexpr int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
