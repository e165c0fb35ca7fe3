#pragma once
// The AAC encoder of the system-audio stream: captured PCM of any rate and
// channel count in, 44100 Hz stereo access units out, with the "/other/volume"
// gain applied. AAC-ELD (480-sample frames) when FFmpeg has "libfdk_aac",
// otherwise FFmpeg's own AAC-LC (1024-sample frames).

#include "platform/audio.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

struct AacEncoderState;

AacEncoderState *createAacEncoder();
void freeAacEncoder(AacEncoderState *state);

// Encodes what the input completes; every access unit that comes out is
// appended to output (at most outputCapacity bytes in all; one that does not
// fit is dropped with a log line) and its size to unitSizes when given.
// Returns 0, or -1 when the input format cannot be taken (logged, nothing read).
int encodeAac(AacEncoderState *state, const uint8_t *pcm, int byteCount, uint8_t *output,
              int outputCapacity, int *outputLength, int sampleRate, int channels,
              platform::audio::SampleFormat format, std::vector<int> *unitSizes = nullptr);

// The AudioSpecificConfig a decoder needs for the units.
QByteArray aacEncoderConfig(const AacEncoderState *state);
bool aacEncoderIsEld(const AacEncoderState *state);
int aacFrameSamples(const AacEncoderState *state);

// The factor applied to every sample for a "/other/volume" value.
float aacVolumeFactor(int volume);
