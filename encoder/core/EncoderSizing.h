#pragma once
// Size and bit-rate rules shared by the screen encoders.

// The encoded size for a source and a limit. Only a source whose area exceeds
// the limit's is scaled, by the larger of the two ratios, with the limit turned
// like the source (portrait and square sources use maxHeight x maxWidth).
// roundEven rounds both results up to an even number.
void computeOutputSize(int srcWidth, int srcHeight, int maxWidth, int maxHeight, bool roundEven,
                       int *outWidth, int *outHeight);

// The bit rate (bit/s) chosen when none is given, from the source's pixel count.
int automaticBitrate(int srcWidth, int srcHeight);
